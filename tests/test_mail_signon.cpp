// Profiles and sign-on: which profile a name means, the logon dialogue when no
// profile exists (the profile is stored, its password never), and where the
// password comes from (password-command without a shell, ~/.netrc, the prompt).
#include "platform/mail/MailSystem.h"
#include "support/DovecotServer.h"
#include "support/TestHome.h"
#include "support/files.h"
#include "support/mailboxfiles.h"

#include <QDir>
#include <QFile>
#include <QTest>

using namespace pelnar;
using namespace pelnar::test;
using mail::LogonPrompt;
using mail::Profile;

namespace {

// The logon dialogue, scripted: what it answers, and what it was asked.
class FakePrompt final : public LogonPrompt {
  public:
    std::optional<NewProfile> created;
    std::optional<QString> givenPassword;
    int createAsked = 0;
    int passwordAsked = 0;
    std::optional<NewProfile> createProfile() override {
        ++createAsked;
        return created;
    }
    std::optional<Secret> password(const Profile&) override {
        ++passwordAsked;
        if (!givenPassword)
            return std::nullopt;
        return Secret(*givenPassword);
    }
};

} // namespace

class MailSignOnTest : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void findProfile_data();
    void findProfile();
    void savedProfileReadsBack();
    void noProfileCreatesOneWithoutPassword();
    void cancelledLogonStoresNothing();
    void unknownProfileName();
    void passwordSources_data();
    void passwordSources();
    void sendingSignOnAsksOnlyForWhatItUses();

  private:
    Profile imapProfile() const;
    QString config() const { return home_->configFolder(); }

    std::unique_ptr<test::TestHome> home_;
    std::unique_ptr<test::DovecotServer> dovecot_;
};

void MailSignOnTest::initTestCase() {
    dovecot_ = std::make_unique<test::DovecotServer>();
    QVERIFY2(dovecot_->start(), qPrintable(dovecot_->error()));
    QVERIFY(dovecot_->fill(test::testMessages()));
}

void MailSignOnTest::cleanupTestCase() {
    dovecot_.reset();
    home_.reset();
}

void MailSignOnTest::init() {
    home_.reset();
    home_ = std::make_unique<test::TestHome>();
}

Profile MailSignOnTest::imapProfile() const {
    Profile p;
    p.name = QStringLiteral("Work");
    p.incoming = dovecot_->url(QStringLiteral("imap"));
    p.outgoing = QStringLiteral("smtp://127.0.0.1:1");
    p.user = dovecot_->user();
    p.from = QStringLiteral("\"Doe, Jane\" <jane@example.org>");
    p.caFile = dovecot_->caFile();
    return p;
}

void MailSignOnTest::findProfile_data() {
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("found"); // empty: none
    const QByteArray two = "[Home]\nincoming=maildir:/a\n\n[Work]\nincoming=maildir:/b\n";
    QTest::newRow("by name") << two << QStringLiteral("Work") << QStringLiteral("Work");
    QTest::newRow("letter case ignored") << two << QStringLiteral("wORK") << QStringLiteral("Work");
    QTest::newRow("unknown name") << two << QStringLiteral("Other") << QString();
    QTest::newRow("empty name, two, no default") << two << QString() << QString();
    QTest::newRow("empty name, the default")
        << QByteArray("[Home]\nincoming=maildir:/a\n[Work]\nincoming=maildir:/b\ndefault=true\n") << QString()
        << QStringLiteral("Work");
    QTest::newRow("empty name, the only one")
        << QByteArray("[Solo]\nincoming=mbox:/m\n") << QString() << QStringLiteral("Solo");
    QTest::newRow("blank name is empty")
        << QByteArray("[Solo]\nincoming=mbox:/m\n") << QStringLiteral("  ") << QStringLiteral("Solo");
    QTest::newRow("no file") << QByteArray() << QString() << QString();
}

void MailSignOnTest::findProfile() {
    QFETCH(QByteArray, ini);
    QFETCH(QString, name);
    QFETCH(QString, found);
    if (!ini.isEmpty())
        writeFile(config() + QStringLiteral("/profiles.ini"), ini);
    const std::optional<Profile> p = mail::Profiles(config()).find(name);
    QCOMPARE(p ? p->name : QString(), found);
}

void MailSignOnTest::savedProfileReadsBack() {
    mail::Profiles profiles(config());
    Profile a = imapProfile();
    a.passwordCommand = QStringLiteral("pass show \"mail/work account\"");
    a.isDefault = true;
    QVERIFY(profiles.save(a));
    Profile b;
    b.name = QStringLiteral("Home");
    b.incoming = QStringLiteral("maildir:/home/x/Maildir");
    b.isDefault = true; // the new default takes the mark from the old one
    QVERIFY(profiles.save(b));
    const std::optional<Profile> work = profiles.find(QStringLiteral("Work"));
    QVERIFY(work);
    QCOMPARE(work->incoming, a.incoming);
    QCOMPARE(work->outgoing, a.outgoing);
    QCOMPARE(work->user, a.user);
    QCOMPARE(work->from, a.from);
    QCOMPARE(work->passwordCommand, a.passwordCommand);
    QCOMPARE(work->caFile, a.caFile);
    QVERIFY(!work->isDefault);
    QCOMPARE(profiles.find(QString())->name, QStringLiteral("Home"));
    QVERIFY(profiles.remove(QStringLiteral("home")));
    QCOMPARE(profiles.all().size(), 1);
}

void MailSignOnTest::noProfileCreatesOneWithoutPassword() {
    FakePrompt prompt;
    Profile typed = imapProfile();
    typed.name.clear();
    prompt.created = LogonPrompt::NewProfile{typed, Secret(dovecot_->password())};
    {
        mail::MailSystem mail(config(), &prompt);
        QVERIFY(mail.signOn());
        QVERIFY(mail.sessionId() != 0);
        QCOMPARE(prompt.createAsked, 1);
        QCOMPARE(prompt.passwordAsked, 0);
        mail.setSessionId(mail.sessionId());
        const Status fetched = mail.fetch();
        QVERIFY2(fetched, qPrintable(fetched ? QString() : fetched.error().message()));
        QCOMPARE(mail.count(), qsizetype(test::testMessages().size()));
        mail.signOff();
        QCOMPARE(mail.sessionId(), 0);
    }
    const QByteArray ini = readFile(config() + QStringLiteral("/profiles.ini"));
    QVERIFY(ini.contains(typed.incoming.toUtf8()));
    QVERIFY2(!ini.contains(dovecot_->password().toUtf8()), ini.constData());
    const std::optional<Profile> stored = mail::Profiles(config()).find(QString());
    QVERIFY(stored && stored->isDefault);
    // The next session finds the profile and asks for the password only.
    prompt.givenPassword = dovecot_->password();
    mail::MailSystem again(config(), &prompt);
    QVERIFY(again.signOn());
    QCOMPARE(prompt.createAsked, 1);
    QCOMPARE(prompt.passwordAsked, 1);
    QVERIFY(again.fetch());
}

void MailSignOnTest::cancelledLogonStoresNothing() {
    FakePrompt prompt; // answers Cancel
    mail::MailSystem mail(config(), &prompt);
    const Status s = mail.signOn();
    QVERIFY(!s);
    QCOMPARE(mail.sessionId(), 0);
    QVERIFY(!mail.profile());
    QVERIFY(!QFile::exists(config() + QStringLiteral("/profiles.ini")));
    QVERIFY(!mail.fetch());
}

void MailSignOnTest::unknownProfileName() {
    QVERIFY(mail::Profiles(config()).save(imapProfile()));
    FakePrompt prompt;
    mail::MailSystem mail(config(), &prompt);
    mail.setUserName(QStringLiteral("Holiday"));
    const Status s = mail.signOn();
    QVERIFY(!s);
    QVERIFY2(s.error().message().contains(QStringLiteral("\"Holiday\"")), qPrintable(s.error().message()));
    QCOMPARE(prompt.createAsked, 0);
}

void MailSignOnTest::passwordSources_data() {
    QTest::addColumn<QString>("command");  // password-command of the profile
    QTest::addColumn<QByteArray>("netrc"); // ~/.netrc
    QTest::addColumn<bool>("promptAsked");
    QTest::addColumn<QString>("failure"); // empty: the fetch works; else part of the message
    QTest::newRow("password-command") << QStringLiteral("echo secret") << QByteArray() << false << QString();
    QTest::newRow("password-command, first line only")
        << QStringLiteral("printf \"secret\\nsecond line\\n\"") << QByteArray() << false << QString();
    QTest::newRow("netrc") << QString() << QByteArray("machine 127.0.0.1\n  login test\n  password secret\n")
                           << false << QString();
    QTest::newRow("netrc for another host, then the prompt")
        << QString() << QByteArray("machine mail.example.org login test password nope\n") << true
        << QString();
    QTest::newRow("prompt") << QString() << QByteArray() << true << QString();
    // No shell: ";" and "touch" are only arguments of echo, so the password is wrong and no file appears.
    QTest::newRow("no shell") << QStringLiteral("echo secret ; touch @HOME@/shell-ran") << QByteArray()
                              << false << QStringLiteral("refused the login");
    QTest::newRow("command fails") << QStringLiteral("false") << QByteArray() << false
                                   << QStringLiteral("password-command");
    QTest::newRow("command missing") << QStringLiteral("/nonexistent/pass") << QByteArray() << false
                                     << QStringLiteral("password-command");
}

void MailSignOnTest::passwordSources() {
    QFETCH(QString, command);
    QFETCH(QByteArray, netrc);
    QFETCH(bool, promptAsked);
    QFETCH(QString, failure);
    Profile p = imapProfile();
    p.passwordCommand = QString(command).replace(QStringLiteral("@HOME@"), home_->path());
    QVERIFY(mail::Profiles(config()).save(p));
    if (!netrc.isEmpty())
        writeFile(home_->file(QStringLiteral(".netrc")), netrc);
    FakePrompt prompt;
    prompt.givenPassword = dovecot_->password();
    mail::MailSystem mail(config(), &prompt);
    mail.setTimeoutSeconds(10);
    Status s = mail.signOn();
    if (s) {
        mail.setSessionId(mail.sessionId());
        s = mail.fetch();
    }
    QCOMPARE(prompt.passwordAsked, promptAsked ? 1 : 0);
    if (failure.isEmpty()) {
        QVERIFY2(s, qPrintable(s ? QString() : s.error().message()));
        QCOMPARE(mail.count(), qsizetype(test::testMessages().size()));
    } else {
        QVERIFY(!s);
        QVERIFY2(s.error().message().contains(failure), qPrintable(s.error().message()));
    }
    QVERIFY(!QFile::exists(home_->file(QStringLiteral("shell-ran"))));
}

// Sending signs on without downloading: a local outgoing program needs no
// password; a retrieval later in the same session asks for the incoming one then.
void MailSignOnTest::sendingSignOnAsksOnlyForWhatItUses() {
    Profile p = imapProfile();
    p.outgoing = QStringLiteral("sendmail:/usr/sbin/sendmail");
    QVERIFY(mail::Profiles(config()).save(p));
    FakePrompt prompt;
    prompt.givenPassword = dovecot_->password();
    mail::MailSystem mail(config(), &prompt);
    mail.setDownloadMail(false);
    QVERIFY(mail.signOn());
    QCOMPARE(prompt.passwordAsked, 0);
    QVERIFY(mail.fetch());
    QCOMPARE(prompt.passwordAsked, 1);
    QCOMPARE(mail.count(), qsizetype(test::testMessages().size()));
}

QTEST_GUILESS_MAIN(MailSignOnTest)
#include "test_mail_signon.moc"
