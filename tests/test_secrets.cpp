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
#include "support/ScriptedUi.h"
#include "support/SmtpServer.h"
#include "support/TestApp.h"
#include "support/TestHome.h"
#include "support/files.h"
#include "support/uiscripts.h"

#include <QCheckBox>
#include <QDirIterator>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <fcntl.h>
#include <sys/prctl.h>
#include <unistd.h>

using namespace pelnar;
namespace rt = pelnar::retrievaltexts;

namespace {

class FixedPrompt final : public mail::LogonPrompt {
  public:
    QString answer;
    int asked = 0;
    std::optional<NewProfile> createProfile() override { return std::nullopt; }
    std::optional<Secret> password(const mail::Profile&) override {
        ++asked;
        return Secret(answer);
    }
};

// The work profile over both test servers, trusting both certificates
// (written into trusted, a file outside the home).
mail::Profile workProfile(const test::DovecotServer& dovecot, const test::SmtpServer& smtp,
                          const QString& trusted) {
    QByteArray pems;
    for (const QString& pem : {dovecot.caFile(), smtp.certificate()})
        pems += test::readFile(pem) + '\n';
    test::writeFile(trusted, pems);
    mail::Profile p;
    p.name = QStringLiteral("Work");
    p.incoming = dovecot.url(QStringLiteral("imap"));
    p.outgoing = smtp.smtpUrl();
    p.user = dovecot.user();
    p.from = QStringLiteral("me@example.org");
    p.caFile = trusted;
    return p;
}

// A shell script the owner may run.
bool writeScript(const QString& path, const QByteArray& text) {
    QFile script(path);
    return script.open(QIODevice::WriteOnly) && script.write("#!/bin/sh\n" + text) > 0 &&
           script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// The memory test's child runs a whole mail session in the profiles of this
// configuration folder, then waits with its memory for the parent to search.
const char* kMemoryChild = "PELNAR_SECRETS_MEMORY_CHILD";
// A password found nowhere else: not in the program, not in its libraries.
const QString kMemoryPassword = QStringLiteral("Qx7-mem-Zr4k-pw-a long pass phrase of 61 characters-9Tq2");

// The places in the writable memory of process pid (heap, stacks, anonymous
// and data mappings) where one of the patterns stands; an error text when the
// memory cannot be read.
QStringList placesHolding(qint64 pid, const QList<QByteArray>& patterns, QString* error) {
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    if (!maps.open(QIODevice::ReadOnly)) {
        *error = maps.errorString();
        return {};
    }
    const int mem = ::open(qPrintable(QStringLiteral("/proc/%1/mem").arg(pid)), O_RDONLY);
    if (mem < 0) {
        *error = QString::fromLocal8Bit(strerror(errno));
        return {};
    }
    QStringList found;
    qsizetype longest = 0;
    for (const QByteArray& p : patterns)
        longest = std::max(longest, p.size());
    const QList<QByteArray> lines = maps.readAll().split('\n');
    for (const QByteArray& line : lines) {
        const QList<QByteArray> f = line.simplified().split(' ');
        if (f.size() < 5 || f[1].size() < 2 || f[1][1] != 'w' || f.value(5) == "[vvar]")
            continue;
        const QList<QByteArray> range = f[0].split('-');
        const quint64 begin = range[0].toULongLong(nullptr, 16), end = range[1].toULongLong(nullptr, 16);
        QByteArray chunk;
        for (quint64 at = begin; at < end;) {
            const quint64 n = std::min<quint64>(end - at, 1 << 20);
            QByteArray piece(qsizetype(n), Qt::Uninitialized);
            const ssize_t got = ::pread(mem, piece.data(), size_t(n), off_t(at));
            if (got <= 0)
                break;
            piece.truncate(got);
            // The tail of the last piece in front, so that no match is cut in two.
            const QByteArray carried = chunk.right(longest - 1);
            chunk = carried + piece;
            // Each match once: one within the carried tail was counted before.
            for (const QByteArray& p : patterns)
                for (qsizetype i = chunk.indexOf(p); i >= 0; i = chunk.indexOf(p, i + 1))
                    if (i + p.size() > carried.size())
                        found << QStringLiteral("%1 at %2 (%3)")
                                     .arg(QString::fromLatin1(f.value(5, "anonymous")))
                                     .arg(at + quint64(i) - quint64(carried.size()), 0, 16)
                                     .arg(QString::fromLatin1(p.toHex()));
            at += quint64(got);
        }
    }
    ::close(mem);
    return found;
}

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
    void noPasswordLeftInMemory_data();
    void noPasswordLeftInMemory();
    void memoryChild();

  private:
    std::unique_ptr<test::DovecotServer> dovecot_;
    QTemporaryDir outside_; // the password command and the trusted certificates, not under the home
};

void SecretsTest::initTestCase() {
    if (!qEnvironmentVariableIsEmpty(kMemoryChild))
        return; // the servers are the parent's
    dovecot_ = std::make_unique<test::DovecotServer>();
    QVERIFY2(dovecot_->start(), qPrintable(dovecot_->error()));
    QVERIFY(dovecot_->fill(test::testMessages()));
    const QString script = outside_.filePath(QStringLiteral("password"));
    QVERIFY(writeScript(script, "echo '" + dovecot_->password().toUtf8() + "'\n"));
    // The search finds a password where there is one.
    QCOMPARE(test::filesHolding(outside_.path(), dovecot_->password()), QStringList{script});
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
    test::TestHome home;
    mail::Profile p = workProfile(*dovecot_, smtp, outside_.filePath(QStringLiteral("trusted.pem")));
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
        test::expectFilterQuestions(ui);
        test::expectRetrievalStart(ui, QStringLiteral("Work"));
        if (!good)
            ui.expectStartingWith(QStringLiteral("The mail server %1 refused the login").arg(p.incoming),
                                  Buttons::Ok, Icon::Exclamation, Answer::Ok);
        w.retrieval()->Command2_Click();
        VERIFY_UI_DONE(ui);
        QCOMPARE(w.Data1()->recordCount(), good ? qint64(test::testMessages().size()) : 0);

        if (good) {
            w.sendMail()->Check9->setChecked(false);
            w.sendMail()->Text12->setPlainText(QStringLiteral("to@example.com"));
            w.sendMail()->Text13->setText(QStringLiteral("Subject"));
            w.sendMail()->Text14->setPlainText(QStringLiteral("Body"));
            w.sending()->Command13_Click();
            VERIFY_UI_DONE(ui);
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
    QTest::newRow("user and password") << "imap://ann:s3cret@mail.example:143/INBOX"
                                       << "imap://mail.example:143/INBOX";
    QTest::newRow("password with / and @") << "imaps://ann:pa/s@s@mail.example"
                                           << "imaps://mail.example";
    QTest::newRow("unusable port") << "imap://ann:s3cret@mail.example:notaport"
                                   << "imap://mail.example:notaport";
    QTest::newRow("password only") << "pop3://:s3cret@mail.example"
                                   << "pop3://mail.example";
    QTest::newRow("no user information") << "smtp://mail.example:587"
                                         << "smtp://mail.example:587";
    QTest::newRow("local path with @") << "maildir:/home/a@b/Mail"
                                       << "maildir:/home/a@b/Mail";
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
    QTest::newRow("incoming with a bad port")
        << "imap://ann:Sup3rSecret@mail.example:notaport" << QString() << false;
    QTest::newRow("incoming of an unknown kind")
        << "imapx://ann:Sup3rSecret@mail.example" << QString() << false;
    QTest::newRow("outgoing of an unknown kind") << "maildir:/nonexistent"
                                                 << "smtpx://ann:Sup3rSecret@mail.example" << true;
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

// After a session that signed on, read the whole Inbox over parallel IMAP
// connections and sent a message over SMTP with a login, and signed off, the
// password is nowhere in the process's memory: every copy on the road from its
// source to libcurl was wiped. A second process searches the first one's memory.
void SecretsTest::noPasswordLeftInMemory_data() {
    QTest::addColumn<bool>("fromCommand");
    QTest::newRow("password-command") << true;
    QTest::newRow("logon dialogue") << false;
}

void SecretsTest::noPasswordLeftInMemory() {
    QFETCH(bool, fromCommand);
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer keeps freed blocks as they were (its quarantine) and maps
    // terabytes of shadow memory: a search of its memory tells nothing.
    QSKIP("not under AddressSanitizer");
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    QSKIP("not under AddressSanitizer");
#endif
#endif
    test::DovecotServer::Options dovecotOptions;
    dovecotOptions.password = kMemoryPassword;
    test::DovecotServer dovecot(dovecotOptions);
    QVERIFY2(dovecot.start(), qPrintable(dovecot.error()));
    QVERIFY(dovecot.fill(test::testMessages()));
    test::SmtpServer::Options o;
    o.user = dovecot.user();
    o.password = kMemoryPassword;
    test::SmtpServer smtp(o);
    QVERIFY2(smtp.start(), qPrintable(smtp.error()));
    QTemporaryDir outside;
    // The password reaches the child through the command, or through the
    // dialogue's stand-in, which reads it from this file.
    const QString passwordFile = outside.filePath(QStringLiteral("typed"));
    test::writeFile(passwordFile, kMemoryPassword.toUtf8() + '\n');
    QVERIFY(
        writeScript(outside.filePath(QStringLiteral("password")), "cat '" + passwordFile.toUtf8() + "'\n"));
    test::TestHome home;
    mail::Profile p = workProfile(dovecot, smtp, outside.filePath(QStringLiteral("trusted.pem")));
    p.isDefault = true;
    if (fromCommand)
        p.passwordCommand = outside.filePath(QStringLiteral("password"));
    QVERIFY(mail::Profiles(home.configFolder()).save(p));

    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kMemoryChild), home.configFolder());
    env.insert(QStringLiteral("PELNAR_SECRETS_TYPED"), passwordFile);
    env.insert(QStringLiteral("HOME"), home.path());
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("memoryChild")});
    const QByteArray utf8 = kMemoryPassword.toUtf8();
    const QByteArray utf16(reinterpret_cast<const char*>(kMemoryPassword.utf16()),
                           kMemoryPassword.size() * 2);
    // AUTH PLAIN carries "\0user\0password" in base64 (RFC 4616).
    const QByteArray plain = (QByteArray(1, '\0') + dovecot.user().toUtf8() + '\0' + utf8).toBase64();
    QByteArray said;
    auto waitFor = [&](const QByteArray& line) {
        while (!said.contains(line) && child.waitForReadyRead(60000))
            said += child.readAll();
        return said.contains(line);
    };
    QString error;
    // Signed off, with the session still open: the one copy the session keeps,
    // its Secret, and no copy as text.
    QVERIFY2(waitFor("session held"), said.constData());
    const QStringList held = placesHolding(child.processId(), {utf8, utf16, plain}, &error);
    child.write("\n");
    // The session over: no copy at all.
    QVERIFY2(waitFor("memory ready"), said.constData());
    // The search finds what the child does hold: the folder it was given.
    const QByteArray folder = home.configFolder().toUtf8();
    const QStringList control = placesHolding(child.processId(), {folder}, &error);
    const QStringList places = placesHolding(child.processId(), {utf8, utf16, plain}, &error);
    child.closeWriteChannel();
    QVERIFY(child.waitForFinished(30000));
    if (!error.isEmpty())
        QSKIP(qPrintable(QStringLiteral("the child's memory cannot be read here: ") + error));
    QVERIFY(!control.isEmpty());
    QVERIFY2(held.size() == 1 && held[0].endsWith(QString::fromLatin1(utf8.toHex()) + u')'),
             qPrintable(held.join(QStringLiteral("; "))));
    QVERIFY2(places.isEmpty(), qPrintable(places.join(QStringLiteral("; "))));
    QVERIFY2(child.exitCode() == 0, child.readAll().constData());
}

namespace {

// The logon dialogue's stand-in: it reads what the user would type from a
// file, straight into the secret, as the dialog hands its box's text over.
class TypedPrompt final : public mail::LogonPrompt {
  public:
    std::optional<NewProfile> createProfile() override { return std::nullopt; }
    std::optional<Secret> password(const mail::Profile&) override {
        QFile f(qEnvironmentVariable("PELNAR_SECRETS_TYPED"));
        if (!f.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
            return std::nullopt;
        char line[128] = {};
        const qint64 n = f.read(line, sizeof line - 1);
        // What QLineEdit::text() hands over: the typed text as a QString.
        QString typed = QString::fromUtf8(line, n > 0 ? qsizetype(n) - 1 : 0);
        explicit_bzero(line, sizeof line);
        return Secret(std::move(typed));
    }
};

} // namespace

void SecretsTest::memoryChild() {
    const QString configFolder = qEnvironmentVariable(kMemoryChild);
    if (configFolder.isEmpty())
        QSKIP("run by noPasswordLeftInMemory");
    TypedPrompt prompt;
    {
        mail::MailSystem mail(configFolder, &prompt);
        mail.setTimeoutSeconds(20);
        QVERIFY2(mail.signOn(), "sign-on");
        const Status fetched = mail.fetch();
        QVERIFY2(fetched, fetched ? "" : qPrintable(fetched.error().message()));
        QCOMPARE(mail.count(), qint64(test::testMessages().size()));
        for (qint64 i = 0; i < mail.count(); ++i)
            QVERIFY(mail.select(i));
        mail.signOff();
        mail.setDownloadMail(false);
        QVERIFY(mail.signOn());
        QVERIFY(mail.select(-1));
        mail.addRecipient(mail::RecipientType::To, QStringLiteral("to@example.com"));
        mail.setSubject(QStringLiteral("Subject"));
        mail.setNoteText(QStringLiteral("Body"));
        const Status sent = mail.send(false);
        QVERIFY2(sent, sent ? "" : qPrintable(sent.error().message()));
        mail.signOff();
        std::fputs("session held\n", stdout);
        std::fflush(stdout);
        char c = 0;
        while (::read(STDIN_FILENO, &c, 1) > 0 && c != '\n') {
        }
    }
    std::fputs("memory ready\n", stdout);
    std::fflush(stdout);
    char c;
    while (::read(STDIN_FILENO, &c, 1) > 0) {
    }
}

QTEST_MAIN(SecretsTest)
#include "test_secrets.moc"
