// The desktop logon dialogue: its boxes become the new profile and the session's
// password; OK waits for an incoming address the mail layer can read.
#include "app/LogonDialog.h"

#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using namespace pelnar;

class LogonDialogTest : public QObject {
    Q_OBJECT
  private slots:
    void okNeedsUsableIncoming_data();
    void okNeedsUsableIncoming();
    void boxesMakeTheProfile();
};

void LogonDialogTest::okNeedsUsableIncoming_data() {
    QTest::addColumn<QString>("incoming");
    QTest::addColumn<bool>("ok");
    QTest::newRow("empty") << QString() << false;
    QTest::newRow("imaps") << QStringLiteral("imaps://mail.example.org") << true;
    QTest::newRow("pop3 with port") << QStringLiteral("pop3://mail.example.org:110") << true;
    QTest::newRow("maildir") << QStringLiteral("maildir:/home/me/Maildir") << true;
    QTest::newRow("mbox") << QStringLiteral("mbox:/var/mail/me") << true;
    QTest::newRow("no host") << QStringLiteral("imap://") << false;
    QTest::newRow("other scheme") << QStringLiteral("http://mail.example.org") << false;
    QTest::newRow("bare host") << QStringLiteral("mail.example.org") << false;
}

void LogonDialogTest::okNeedsUsableIncoming() {
    QFETCH(QString, incoming);
    QFETCH(bool, ok);
    LogonDialog d;
    QTest::keyClicks(d.incoming, incoming);
    QCOMPARE(d.buttons->button(QDialogButtonBox::Ok)->isEnabled(), ok);
}

void LogonDialogTest::boxesMakeTheProfile() {
    LogonDialog d;
    QCOMPARE(d.password->echoMode(), QLineEdit::Password);
    QTest::keyClicks(d.incoming, QStringLiteral(" imaps://mail.example.org "));
    QTest::keyClicks(d.user, QStringLiteral("jane"));
    QTest::keyClicks(d.password, QStringLiteral(" pass word "));
    QTest::keyClicks(d.outgoing, QStringLiteral("smtps://mail.example.org:465"));
    QTest::keyClicks(d.from, QStringLiteral("Jane Doe <jane@example.org>"));
    const mail::LogonPrompt::NewProfile p = d.newProfile();
    QCOMPARE(p.profile.incoming, QStringLiteral("imaps://mail.example.org"));
    QCOMPARE(p.profile.user, QStringLiteral("jane"));
    QCOMPARE(p.profile.outgoing, QStringLiteral("smtps://mail.example.org:465"));
    QCOMPARE(p.profile.from, QStringLiteral("Jane Doe <jane@example.org>"));
    QCOMPARE(QByteArray(p.password.data()), QByteArray(" pass word ")); // a password is taken as typed
    QVERIFY(p.profile.passwordCommand.isEmpty());
}

QTEST_MAIN(LogonDialogTest)
#include "test_mail_logondialog.moc"
