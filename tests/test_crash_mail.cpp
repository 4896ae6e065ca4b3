// Mail servers that fail in the middle, seen from the window: "Send Mail" to a
// server that refuses, cannot be trusted, never answers or drops the connection
// during DATA, and "Get Emails" from a server without STARTTLS. Each gives one
// message that names the server and what failed, reports nothing as sent that
// was not, and leaves the window as it was before the press: wait cursor off,
// signed off, the boxes kept, the next send working.
#include "app/Kestrane.h"
#include "app/PleaseWait.h"
#include "app/commands/RetrievalCommands.h"
#include "app/commands/SendCommands.h"
#include "app/pages/SendMailPage.h"
#include "app/pages/SystemPage.h"
#include "database/DataView.h"
#include "platform/mail/Profile.h"
#include "support/DovecotServer.h"
#include "support/SmtpServer.h"
#include "support/TestApp.h"
#include "support/uiscripts.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

using namespace pelnar;
namespace rt = pelnar::retrievaltexts;

namespace {

const QString kUser = QStringLiteral("me");
const QString kPassword = QStringLiteral("pw-good-4471");

// tests/crash/dropping_smtp.py: implicit TLS, drops the connection during DATA.
class DroppingSmtp {
  public:
    explicit DroppingSmtp(const QString& drop) {
        process_.start(QStringLiteral("/usr/bin/python3"),
                       {QStringLiteral(PELNAR_TEST_SERVERS "/../crash/dropping_smtp.py"),
                        QStringLiteral("--dir"), dir_.path(), QStringLiteral("--drop"), drop});
        if (process_.waitForStarted(10000) && process_.waitForReadyRead(30000)) {
            const QByteArray line = process_.readLine().trimmed();
            if (line.startsWith("ready "))
                port_ = line.mid(6).toInt();
        }
    }
    ~DroppingSmtp() {
        process_.kill(); // this process only, by its id
        process_.waitForFinished(10000);
    }
    int port() const { return port_; }
    QString url() const { return QStringLiteral("smtps://127.0.0.1:%1").arg(port_); }
    QString certificate() const { return dir_.path() + QStringLiteral("/cert.pem"); }

  private:
    QTemporaryDir dir_;
    QProcess process_;
    int port_ = 0;
};

void saveProfile(test::TestApp& app, const QString& outgoing, const QString& caFile,
                 const QString& password) {
    mail::Profile p;
    p.name = QStringLiteral("Work");
    p.incoming = QStringLiteral("maildir:") + app.home.file(QStringLiteral("Maildir"));
    p.outgoing = outgoing;
    p.user = kUser;
    p.from = QStringLiteral("me@example.org");
    p.passwordCommand = QStringLiteral("/bin/echo ") + password;
    p.caFile = caFile;
    p.isDefault = true;
    QVERIFY(mail::Profiles(app.home.configFolder()).save(p));
}

void fillSendPage(Kestrane& w, const QString& recipients) {
    w.sendMail()->Check9->setChecked(false);
    w.sendMail()->Text12->setPlainText(recipients);
    w.sendMail()->Text13->setText(QStringLiteral("Subject"));
    w.sendMail()->Text14->setPlainText(QStringLiteral("Body"));
}

} // namespace

class CrashMailTest : public QObject {
    Q_OBJECT
  private slots:
    void sendFailures_data();
    void sendFailures();
    void retrievalWithoutStartTls();
};

void CrashMailTest::sendFailures_data() {
    QTest::addColumn<QString>("server"); // which server stands behind the profile
    QTest::addColumn<QString>("has");    // a pattern the message must match
    QTest::newRow("recipient refused") << QStringLiteral("refusing") << QStringLiteral("bad@example\\.com");
    QTest::newRow("wrong password") << QStringLiteral("wrong password")
                                    << QStringLiteral("refused|535|login");
    QTest::newRow("untrusted certificate") << QStringLiteral("untrusted") << QStringLiteral("certificate");
    QTest::newRow("no STARTTLS offered")
        << QStringLiteral("no starttls") << QStringLiteral("STARTTLS|TLS|offer");
    QTest::newRow("server that never answers")
        << QStringLiteral("silent") << QStringLiteral("timed out|timeout|did not answer");
    QTest::newRow("dropped when DATA begins") << QStringLiteral("data-start") << QStringLiteral("broke off");
    QTest::newRow("dropped before the reply to DATA")
        << QStringLiteral("before-reply") << QStringLiteral("broke off");
}

void CrashMailTest::sendFailures() {
    QFETCH(QString, server);
    QFETCH(QString, has);
    test::TestApp app;
    app.mail.setTimeoutSeconds(server == QStringLiteral("silent") ? 2 : 10);

    test::SmtpServer::Options o;
    o.user = kUser;
    o.password = kPassword;
    if (server == QStringLiteral("refusing"))
        o.refuse = {QStringLiteral("bad@example.com")};
    if (server == QStringLiteral("no starttls"))
        o.noStartTls = true;
    test::SmtpServer smtp(o);
    QVERIFY2(smtp.start(), qPrintable(smtp.error()));
    test::SilentServer silent;
    std::unique_ptr<DroppingSmtp> dropping;
    QString url = smtp.smtpUrl();
    if (server == QStringLiteral("silent")) {
        url = QStringLiteral("smtp://127.0.0.1:%1").arg(silent.port());
    } else if (server == QStringLiteral("data-start") || server == QStringLiteral("before-reply")) {
        dropping = std::make_unique<DroppingSmtp>(server);
        QVERIFY(dropping->port() > 0);
        url = dropping->url();
    }
    const QString ca = dropping ? dropping->certificate()
                                : (server == QStringLiteral("untrusted") ? QString() : smtp.certificate());
    saveProfile(app, url, ca,
                server == QStringLiteral("wrong password") ? QStringLiteral("pw-wrong") : kPassword);

    Kestrane& w = app.window();
    const QString recipients = QStringLiteral("bad@example.com; ok@example.com");
    fillSendPage(w, recipients);
    app.ui.expectStartingWith(QString(), Buttons::Ok, Icon::Exclamation, Answer::Ok);
    w.sending()->Command13_Click();
    VERIFY_UI_DONE(app.ui);
    const QString shown = app.ui.shown().last();
    qInfo("%s", qPrintable(shown));
    QVERIFY2(shown.contains(QStringLiteral("127.0.0.1:%1").arg(QUrl(url).port())), qPrintable(shown));
    if (!has.isEmpty())
        QVERIFY2(shown.contains(QRegularExpression(has, QRegularExpression::CaseInsensitiveOption)),
                 qPrintable(shown));
    // Nobody has the message, and the text does not say anyone has.
    QCOMPARE(smtp.messages().size(), 0);
    QVERIFY2(!shown.contains(QRegularExpression(QStringLiteral("\\b(was|were|been) sent\\b"))) ||
                 shown.contains(QRegularExpression(QStringLiteral("(not|nothing|no message|none)[^.]*sent"),
                                                   QRegularExpression::CaseInsensitiveOption)),
             qPrintable(shown));
    QVERIFY2(!shown.contains(kPassword) && !shown.contains(QStringLiteral("pw-wrong")), qPrintable(shown));

    // The window is as before the press, and the next send works.
    QVERIFY(!app.ui.waitCursor());
    QCOMPARE(app.mail.sessionId(), qint64(0));
    QVERIFY(!w.pleaseWait()->isVisible());
    QCOMPARE(w.sendMail()->Text12->toPlainText(), recipients);
    test::SmtpServer good(test::SmtpServer::Options{kUser, kPassword, 0, {}, false, {}});
    QVERIFY2(good.start(), qPrintable(good.error()));
    saveProfile(app, good.smtpUrl(), good.certificate(), kPassword);
    app.mail.setTimeoutSeconds(10);
    w.sending()->Command13_Click();
    VERIFY_UI_DONE(app.ui);
    QCOMPARE(good.messages().size(), 1);
}

void CrashMailTest::retrievalWithoutStartTls() {
    test::DovecotServer plain(test::DovecotServer::Options{false, {}});
    QVERIFY2(plain.start(), qPrintable(plain.error()));
    QVERIFY(plain.fill(test::testMessages()));
    test::TestApp app;
    app.mail.setTimeoutSeconds(10);
    mail::Profile p;
    p.name = QStringLiteral("Server");
    p.incoming = plain.url(QStringLiteral("imap"));
    p.user = plain.user();
    p.passwordCommand = QStringLiteral("/bin/echo ") + plain.password();
    QVERIFY(mail::Profiles(app.home.configFolder()).save(p));
    QVERIFY(app.settings.write(keys::Profile, p.name));
    QVERIFY(app.settings.write(keys::WarningMessages, QStringLiteral("1")));
    Kestrane& w = app.window();
    test::expectFilterQuestions(app.ui);
    app.ui.expect(rt::askProfile(p.name), Buttons::OkCancel, Icon::Question, Answer::Ok);
    app.ui.expectStartingWith(QStringLiteral("The Inbox of %1 could not be read: ").arg(p.incoming),
                              Buttons::Ok, Icon::Exclamation, Answer::Ok);
    w.systemPage()->Command2->click();
    VERIFY_UI_DONE(app.ui);
    QVERIFY2(app.ui.shown().last().contains(QStringLiteral("does not offer")),
             qPrintable(app.ui.shown().last()));
    QCOMPARE(w.systemPage()->ProgressBar1->value(), 0);
    QVERIFY(!app.ui.waitCursor());
    QVERIFY(!w.pleaseWait()->isVisible());
    QCOMPARE(app.mail.sessionId(), qint64(0));
    QCOMPARE(w.Data1()->recordCount(), qint64(0));
    // Nothing went over the wire in the clear: Dovecot saw no login.
    QFile log(plain.log());
    if (log.open(QIODevice::ReadOnly))
        QVERIFY(!log.readAll().contains("Login: user=<"));
}

QTEST_MAIN(CrashMailTest)
#include "test_crash_mail.moc"
