// After a whole session (sign-on, "Get Emails" over IMAP with STARTTLS, "Send
// Mail" over SMTP with a login) the password is in no file the program wrote
// under its home (settings, profiles, logs, database) and in no message it showed,
// whether it came from the profile's password-command or from the logon dialogue.
#include "app/Kestrane.h"
#include "app/commands/RetrievalCommands.h"
#include "app/commands/SendCommands.h"
#include "app/pages/PropertiesPage.h"
#include "app/pages/SendMailPage.h"
#include "app/pages/SystemPage.h"
#include "database/DataView.h"
#include "platform/SettingsStorage.h"
#include "platform/mail/MailSystem.h"
#include "platform/mail/MailUrl.h"
#include "platform/mail/Profile.h"
#include "settings/SettingsStore.h"
#include "support/DovecotServer.h"
#include "support/Files.h"
#include "support/ScriptedUi.h"
#include "support/SmtpServer.h"
#include "support/TestApp.h"
#include "support/TestHome.h"

#include <QCheckBox>
#include <QDirIterator>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>
#include <sys/prctl.h>

using namespace pelnar;
namespace rt = pelnar::retrievaltexts;

namespace {

class FixedPrompt final : public mail::LogonPrompt {
  public:
    QString answer;
    int asked = 0;
    std::optional<NewProfile> createProfile() override { return std::nullopt; }
    std::optional<QString> password(const mail::Profile&) override {
        ++asked;
        return answer;
    }
};

} // namespace

class SecretsTest : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase();
    void cleanupTestCase();
    void passwordStaysInMemory_data();
    void passwordStaysInMemory();
    void addressShownWithoutUserInformation_data();
    void addressShownWithoutUserInformation();
    void unusableAddressToldWithoutPassword_data();
    void unusableAddressToldWithoutPassword();
    void noCoreDumpOnceAPasswordIsHeld();

  private:
    std::unique_ptr<test::DovecotServer> dovecot_;
    QTemporaryDir outside_; // the password command and the trusted certificates, not under the home
};

void SecretsTest::initTestCase() {
    dovecot_ = std::make_unique<test::DovecotServer>();
    QVERIFY2(dovecot_->start(), qPrintable(dovecot_->error()));
    QVERIFY(dovecot_->fill(test::testMessages()));
    QFile script(outside_.filePath(QStringLiteral("password")));
    QVERIFY(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\necho '" + dovecot_->password().toUtf8() + "'\n");
    script.close();
    QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    // The search finds a password where there is one.
    QCOMPARE(test::filesHolding(outside_.path(), dovecot_->password()), QStringList{script.fileName()});
}

void SecretsTest::cleanupTestCase() {
    dovecot_.reset();
}

void SecretsTest::passwordStaysInMemory_data() {
    QTest::addColumn<bool>("fromCommand");
    QTest::addColumn<QString>("typed"); // what the logon dialogue answers
    QTest::newRow("password-command") << true << QString();
    QTest::newRow("logon dialogue") << false << QStringLiteral("secret");
    QTest::newRow("wrong password typed") << false << QStringLiteral("wrong-Pw-7731");
}

void SecretsTest::passwordStaysInMemory() {
    QFETCH(bool, fromCommand);
    QFETCH(QString, typed);
    const QString password = typed.isEmpty() ? dovecot_->password() : typed;
    const bool good = password == dovecot_->password();

    test::SmtpServer::Options o;
    o.user = dovecot_->user();
    o.password = dovecot_->password();
    test::SmtpServer smtp(o);
    QVERIFY2(smtp.start(), qPrintable(smtp.error()));
    const QString trusted = outside_.filePath(QStringLiteral("trusted.pem"));
    {
        QFile out(trusted);
        QVERIFY(out.open(QIODevice::WriteOnly));
        for (const QString& pem : {dovecot_->caFile(), smtp.certificate()}) {
            QFile in(pem);
            QVERIFY(in.open(QIODevice::ReadOnly));
            out.write(in.readAll() + '\n');
        }
    }

    test::TestHome home;
    mail::Profile p;
    p.name = QStringLiteral("Work");
    p.incoming = dovecot_->url(QStringLiteral("imap"));
    p.outgoing = smtp.smtpUrl();
    p.user = dovecot_->user();
    p.from = QStringLiteral("me@example.org");
    p.caFile = trusted;
    if (fromCommand)
        p.passwordCommand = outside_.filePath(QStringLiteral("password"));
    QVERIFY(mail::Profiles(home.configFolder()).save(p));

    SettingsStorage storage(home.configFolder());
    SettingsStore settings(storage);
    QVERIFY(settings.write(keys::Profile, QStringLiteral("Work")));
    test::ScriptedUi ui;
    FixedPrompt prompt;
    prompt.answer = typed;
    mail::MailSystem mail(home.configFolder(), &prompt);
    mail.setTimeoutSeconds(20);
    test::FakeClock clock;
    {
        Kestrane w(Services{settings, ui, mail, clock});
        ui.expect(rt::AskIsp, Buttons::OkCancel, Icon::Question, Answer::Cancel);
        ui.expect(rt::AskSubject, Buttons::OkCancel, Icon::Question, Answer::Cancel);
        ui.expectTell(rt::databaseReminder(), Icon::Information);
        ui.expect(rt::AskImport, Buttons::OkCancel, Icon::Question, Answer::Ok);
        ui.expect(rt::askProfile(QStringLiteral("Work")), Buttons::OkCancel, Icon::Question, Answer::Ok);
        if (!good)
            ui.expectStartingWith(QStringLiteral("The mail server %1 refused the login").arg(p.incoming),
                                  Buttons::Ok, Icon::Exclamation, Answer::Ok);
        w.retrieval->Command2_Click();
        QVERIFY2(ui.done(), qPrintable(ui.failure()));
        QCOMPARE(w.Data1->recordCount(), good ? qint64(test::testMessages().size()) : 0);

        if (good) {
            w.sendMail->Check9->setChecked(false);
            w.sendMail->Text12->setPlainText(QStringLiteral("to@example.com"));
            w.sendMail->Text13->setText(QStringLiteral("Subject"));
            w.sendMail->Text14->setPlainText(QStringLiteral("Body"));
            w.sending->Command13_Click();
            QVERIFY2(ui.done(), qPrintable(ui.failure()));
            QCOMPARE(smtp.messages().size(), 1);
        }
    }
    QCOMPARE(prompt.asked > 0, !fromCommand);

    const QStringList holding = test::filesHolding(home.path(), password);
    QVERIFY2(holding.isEmpty(), qPrintable(holding.join(u' ')));
    for (const QString& shown : ui.shown())
        QVERIFY2(!shown.contains(password), qPrintable(shown));
}

void SecretsTest::addressShownWithoutUserInformation_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("shown");
    QTest::newRow("user and password") << "imap://ann:s3cret@mail.example:143/INBOX" << "imap://mail.example:143/INBOX";
    QTest::newRow("password with / and @") << "imaps://ann:pa/s@s@mail.example" << "imaps://mail.example";
    QTest::newRow("unusable port") << "imap://ann:s3cret@mail.example:notaport" << "imap://mail.example:notaport";
    QTest::newRow("password only") << "pop3://:s3cret@mail.example" << "pop3://mail.example";
    QTest::newRow("no user information") << "smtp://mail.example:587" << "smtp://mail.example:587";
    QTest::newRow("local path with @") << "maildir:/home/a@b/Mail" << "maildir:/home/a@b/Mail";
}

void SecretsTest::addressShownWithoutUserInformation() {
    QFETCH(QString, address);
    QFETCH(QString, shown);
    QCOMPARE(mail::withoutUserInformation(address), shown);
}

void SecretsTest::unusableAddressToldWithoutPassword_data() {
    QTest::addColumn<QString>("incoming");
    QTest::addColumn<QString>("outgoing");
    QTest::addColumn<bool>("sending");
    QTest::newRow("incoming with a bad port") << "imap://ann:Sup3rSecret@mail.example:notaport" << QString() << false;
    QTest::newRow("incoming of an unknown kind") << "imapx://ann:Sup3rSecret@mail.example" << QString() << false;
    QTest::newRow("outgoing of an unknown kind")
        << "maildir:/nonexistent" << "smtpx://ann:Sup3rSecret@mail.example" << true;
}

// The error box shows the address the user wrote, without its password.
void SecretsTest::unusableAddressToldWithoutPassword() {
    QFETCH(QString, incoming);
    QFETCH(QString, outgoing);
    QFETCH(bool, sending);
    test::TestHome home;
    mail::Profile p;
    p.name = QStringLiteral("Work");
    p.incoming = incoming;
    p.outgoing = outgoing;
    p.from = QStringLiteral("me@example.org");
    p.isDefault = true;
    QVERIFY(mail::Profiles(home.configFolder()).save(p));
    mail::MailSystem mail(home.configFolder(), nullptr);
    Status s;
    if (sending) {
        mail.setDownloadMail(false);
        QVERIFY(mail.signOn());
        QVERIFY(mail.select(-1));
        mail.addRecipient(mail::RecipientType::To, QStringLiteral("you@example.org"));
        s = mail.send(false);
    } else {
        s = mail.signOn();
    }
    QVERIFY(!s);
    for (const QString& text : {s.error().message(), s.error().detail, s.error().what})
        QVERIFY2(!text.contains(QStringLiteral("Sup3rSecret")), qPrintable(text));
    QVERIFY2(s.error().message().contains(QStringLiteral("mail.example")), qPrintable(s.error().message()));
}

void SecretsTest::noCoreDumpOnceAPasswordIsHeld() {
    test::TestHome home;
    mail::Profile p;
    p.name = QStringLiteral("Work");
    p.incoming = QStringLiteral("imap://127.0.0.1:1");
    p.user = QStringLiteral("ann");
    p.passwordCommand = outside_.filePath(QStringLiteral("password"));
    p.isDefault = true;
    QVERIFY(mail::Profiles(home.configFolder()).save(p));
    mail::MailSystem mail(home.configFolder(), nullptr);
    QVERIFY(mail.signOn());
    QCOMPARE(prctl(PR_GET_DUMPABLE, 0, 0, 0, 0), 0);
}

QTEST_MAIN(SecretsTest)
#include "test_secrets.moc"
