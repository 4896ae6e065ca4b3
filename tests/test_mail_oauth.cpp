// OAuth2 sign-on against real servers: Dovecot with its oauth2 passdb, which
// asks a token checker of the tests about each bearer token, and the test SMTP
// server taking XOAUTH2 and OAUTHBEARER. The token comes from the account's
// token command; a refused token is fetched again once, a second refusal names
// the account, and no token ends up in a file or a message.
#include "app/Kestrane.h"
#include "app/ResultLine.h"
#include "app/commands/RetrievalCommands.h"
#include "app/commands/SendCommands.h"
#include "app/pages/SendMailPage.h"
#include "app/pages/SystemPage.h"
#include "database/DataView.h"
#include "platform/mail/MailSystem.h"
#include "platform/mail/Profile.h"
#include "support/DovecotServer.h"
#include "support/SmtpServer.h"
#include "support/TestApp.h"
#include "support/files.h"
#include "support/uiscripts.h"

#include <QCheckBox>
#include <QDateTime>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <cstring>
#include <vector>

using namespace pelnar;
using mail::SignOnMethod;
namespace rt = pelnar::retrievaltexts;

Q_DECLARE_METATYPE(pelnar::mail::SignOnMethod)

namespace {

const QString kGood = QStringLiteral("ya29.good-Token_7f3c9a");
const QString kExpired = QStringLiteral("ya29.expired-Token_11b2");
const QString kWrong = QStringLiteral("ya29.wrong-Token_5e0d");

// A token command as a provider's helper is one (tests/servers/token_command.py):
// each run prints the next of the tokens, then the last one again. The tokens
// stay in a folder of its own, outside the test home, so the command line in
// profiles.ini holds none.
class TokenCommand {
  public:
    explicit TokenCommand(const QStringList& tokens) {
        test::writeFile(dir_.filePath(QStringLiteral("tokens")), tokens.join(u'\n').toUtf8() + '\n');
    }
    QString command() const {
        return QStringLiteral("/usr/bin/python3 " PELNAR_TEST_SERVERS "/token_command.py ") + dir_.path();
    }
    int runs() const {
        const QByteArray n = test::readFile(dir_.filePath(QStringLiteral("runs")));
        return n == "<missing>" ? 0 : n.toInt();
    }

  private:
    QTemporaryDir dir_;
};

QString mechanismName(SignOnMethod m) {
    return m == SignOnMethod::XOAuth2 ? QStringLiteral("XOAUTH2") : QStringLiteral("OAUTHBEARER");
}

// The cases every road is tried with: the tokens the command prints, run by run.
struct TokenCase {
    const char* name;
    QStringList tokens;
    bool signsOn;
    int runs; // how often the token command runs
};

QList<TokenCase> tokenCases() {
    return {{"good token", {kGood}, true, 1},
            {"expired token, fetched again", {kExpired, kGood}, true, 2},
            {"wrong token", {kWrong}, false, 2}};
}

void tokenColumns() {
    QTest::addColumn<SignOnMethod>("method");
    QTest::addColumn<QStringList>("tokens");
    QTest::addColumn<bool>("signsOn");
    QTest::addColumn<int>("runs");
}

} // namespace

class MailOAuthTest : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase();
    void cleanupTestCase();
    void profileKeys_data();
    void profileKeys();
    void retrieval_data();
    void retrieval();
    void sending_data();
    void sending();
    void tokenCommandProblems_data();
    void tokenCommandProblems();
    void tokenInNoFileOrMessage_data();
    void tokenInNoFileOrMessage();
    void tokenLeftInNoMemory();

  private:
    mail::Profile account(const TokenCommand& command, SignOnMethod method, const QString& incoming) const;
    std::unique_ptr<test::DovecotServer> dovecot_;
    std::unique_ptr<test::SmtpServer> smtp_;
    QTemporaryDir outside_; // the certificates both servers are trusted by
    QString trusted_;
};

void MailOAuthTest::initTestCase() {
    test::DovecotServer::Options d;
    d.bearerTokens = {kGood};
    dovecot_ = std::make_unique<test::DovecotServer>(d);
    QVERIFY2(dovecot_->start(), qPrintable(dovecot_->error()));
    QVERIFY(dovecot_->fill(test::testMessages()));
    test::SmtpServer::Options s;
    s.user = dovecot_->user();
    s.bearerTokens = {kGood};
    smtp_ = std::make_unique<test::SmtpServer>(s);
    QVERIFY2(smtp_->start(), qPrintable(smtp_->error()));
    trusted_ = outside_.filePath(QStringLiteral("trusted.pem"));
    test::writeFile(trusted_,
                    test::readFile(dovecot_->caFile()) + '\n' + test::readFile(smtp_->certificate()));
}

void MailOAuthTest::cleanupTestCase() {
    smtp_.reset();
    dovecot_.reset();
}

mail::Profile MailOAuthTest::account(const TokenCommand& command, SignOnMethod method,
                                     const QString& incoming) const {
    mail::Profile p;
    p.name = QStringLiteral("Provider");
    p.incoming = incoming;
    p.outgoing = smtp_->smtpUrl();
    p.user = dovecot_->user();
    p.from = QStringLiteral("me@example.org");
    p.caFile = trusted_;
    p.signOn = method;
    p.tokenCommand = command.command();
    return p;
}

// profiles.ini keeps the method and the command; an unknown method reads as the password.
void MailOAuthTest::profileKeys_data() {
    QTest::addColumn<QByteArray>("lines");
    QTest::addColumn<SignOnMethod>("method");
    QTest::addColumn<QString>("tokenCommand");
    QTest::newRow("xoauth2") << QByteArray("sign-on=xoauth2\ntoken-command=oauth-helper --user me\n")
                             << SignOnMethod::XOAuth2 << QStringLiteral("oauth-helper --user me");
    QTest::newRow("OAUTHBEARER in capitals") << QByteArray("Sign-On = OAUTHBEARER\ntoken-command=helper\n")
                                             << SignOnMethod::OAuthBearer << QStringLiteral("helper");
    QTest::newRow("password") << QByteArray("sign-on=password\n") << SignOnMethod::Password << QString();
    QTest::newRow("no key") << QByteArray() << SignOnMethod::Password << QString();
    QTest::newRow("unknown method") << QByteArray("sign-on=kerberos\n") << SignOnMethod::Password
                                    << QString();
}

void MailOAuthTest::profileKeys() {
    QFETCH(QByteArray, lines);
    QFETCH(SignOnMethod, method);
    QFETCH(QString, tokenCommand);
    QTemporaryDir folder;
    test::writeFile(folder.filePath(QStringLiteral("profiles.ini")),
                    "[Work]\nincoming=imaps://mail.example.org\nuser=me\n" + lines);
    mail::Profiles profiles(folder.path());
    const std::optional<mail::Profile> read = profiles.find(QStringLiteral("Work"));
    QVERIFY(read);
    QCOMPARE(read->signOn, method);
    QCOMPARE(read->tokenCommand, tokenCommand);
    // Saved and read again, it stays the same account.
    QVERIFY(profiles.save(*read));
    const std::optional<mail::Profile> again = profiles.find(QStringLiteral("Work"));
    QVERIFY(again);
    QCOMPARE(again->signOn, method);
    QCOMPARE(again->tokenCommand, tokenCommand);
}

void MailOAuthTest::retrieval_data() {
    QTest::addColumn<QString>("scheme");
    tokenColumns();
    for (SignOnMethod m : {SignOnMethod::XOAuth2, SignOnMethod::OAuthBearer})
        for (const TokenCase& c : tokenCases())
            QTest::addRow("imap %s %s", qPrintable(mechanismName(m)), c.name)
                << QStringLiteral("imap") << m << c.tokens << c.signsOn << c.runs;
    // The refresh and the refusal over the other protocols too.
    const QList<std::pair<QString, SignOnMethod>> others = {
        {QStringLiteral("imaps"), SignOnMethod::OAuthBearer},
        {QStringLiteral("pop3"), SignOnMethod::XOAuth2},
        {QStringLiteral("pop3s"), SignOnMethod::OAuthBearer}};
    for (const auto& [scheme, m] : others)
        for (const TokenCase& c : tokenCases().mid(1))
            QTest::addRow("%s %s %s", qPrintable(scheme), qPrintable(mechanismName(m)), c.name)
                << scheme << m << c.tokens << c.signsOn << c.runs;
}

void MailOAuthTest::retrieval() {
    QFETCH(SignOnMethod, method);
    QFETCH(QStringList, tokens);
    QFETCH(bool, signsOn);
    QFETCH(int, runs);
    QFETCH(QString, scheme);
    test::TestHome home;
    TokenCommand command(tokens);
    QVERIFY(mail::Profiles(home.configFolder()).save(account(command, method, dovecot_->url(scheme))));
    const QString usedMechanism = QStringLiteral("method=%1").arg(mechanismName(method));
    const qsizetype signOnsBefore = dovecot_->log().count(usedMechanism);
    mail::MailSystem mail(home.configFolder(), nullptr);
    mail.setTimeoutSeconds(20);
    QVERIFY(mail.signOn());
    mail.setSessionId(mail.sessionId());
    const Status fetched = mail.fetch();
    QCOMPARE(command.runs(), runs);
    if (signsOn) {
        QVERIFY2(fetched, fetched ? "" : qPrintable(fetched.error().message()));
        // Every message, over the parallel connections that sign on with the same token.
        QCOMPARE(mail.count(), qint64(test::testMessages().size()));
        for (qint64 i = 0; i < mail.count(); ++i) {
            const Status s = mail.select(i);
            QVERIFY2(s, s ? "" : qPrintable(s.error().message()));
        }
        // The mechanism of the account, not the one libcurl would choose by itself
        // (Dovecot's log process may write the line a moment after the login).
        QTRY_VERIFY2_WITH_TIMEOUT(dovecot_->log().count(usedMechanism) > signOnsBefore,
                                  qPrintable(dovecot_->log().right(2000)), 10000);
    } else {
        QVERIFY(!fetched);
        QVERIFY(mail::isRefusedSignOn(fetched.error()));
        const QString message = fetched.error().message();
        QVERIFY2(
            message.startsWith(QStringLiteral("The mail server %1 refused the login of user \"test\" of the "
                                              "account \"Provider\"")
                                   .arg(dovecot_->url(scheme))),
            qPrintable(message));
        QVERIFY2(
            message.contains(QStringLiteral("(OAuth2 token not accepted, and a new one from the account's "
                                            "token-command was refused as well)")),
            qPrintable(message));
        QCOMPARE(mail.count(), 0);
    }
    if (!fetched)
        for (const QString& token : tokens)
            QVERIFY2(!fetched.error().message().contains(token) && !fetched.error().detail.contains(token),
                     qPrintable(fetched.error().message()));
    mail.signOff();
}

void MailOAuthTest::sending_data() {
    tokenColumns();
    for (SignOnMethod m : {SignOnMethod::XOAuth2, SignOnMethod::OAuthBearer})
        for (const TokenCase& c : tokenCases())
            QTest::addRow("%s %s", qPrintable(mechanismName(m)), c.name)
                << m << c.tokens << c.signsOn << c.runs;
}

void MailOAuthTest::sending() {
    QFETCH(SignOnMethod, method);
    QFETCH(QStringList, tokens);
    QFETCH(bool, signsOn);
    QFETCH(int, runs);
    test::TestHome home;
    TokenCommand command(tokens);
    QVERIFY(mail::Profiles(home.configFolder())
                .save(account(command, method, dovecot_->url(QStringLiteral("imap")))));
    const qsizetype before = smtp_->messages().size();
    mail::MailSystem mail(home.configFolder(), nullptr);
    mail.setTimeoutSeconds(20);
    mail.setDownloadMail(false);
    QVERIFY(mail.signOn());
    QVERIFY(mail.select(-1));
    mail.addRecipient(mail::RecipientType::To, QStringLiteral("to@example.com"));
    mail.addRecipient(mail::RecipientType::Bcc, QStringLiteral("bcc@example.net"));
    mail.setSubject(QStringLiteral("Hello"));
    mail.setNoteText(QStringLiteral("Body"));
    const Status sent = mail.send(false);
    mail.signOff();
    QCOMPARE(command.runs(), runs);
    const auto got = smtp_->messages();
    if (signsOn) {
        QVERIFY2(sent, sent ? "" : qPrintable(sent.error().message()));
        QCOMPARE(got.size(), before + 1);
        QCOMPARE(got.last().rcptTos,
                 QStringList({QStringLiteral("to@example.com"), QStringLiteral("bcc@example.net")}));
        QCOMPARE(got.last().mechanism, mechanismName(method));
    } else {
        QVERIFY(!sent);
        QCOMPARE(got.size(), before);
        const QString message = sent.error().message();
        QVERIFY2(message.startsWith(
                     QStringLiteral("The mail server %1 refused the login of user \"test\" of the "
                                    "account \"Provider\" (OAuth2 token not accepted, and a new one "
                                    "from the account's token-command was refused as well): 535")
                         .arg(smtp_->smtpUrl())),
                 qPrintable(message));
        // The window's status line reads the closing sentence.
        QVERIFY2(message.endsWith(QStringLiteral("Nothing was sent.")), qPrintable(message));
        QVERIFY2(!message.contains(kWrong), qPrintable(message));
    }
}

// The command's own trouble stops the sign-on with words that name the command,
// before any server is asked.
void MailOAuthTest::tokenCommandProblems_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("expected");
    QTest::newRow("none given") << QString()
                                << QStringLiteral(
                                       "The mail profile \"Provider\" signs on with OAuth2 but names no "
                                       "token-command.");
    QTest::newRow("fails") << QStringLiteral("/bin/false")
                           << QStringLiteral("The token-command /bin/false failed");
    QTest::newRow("prints nothing") << QStringLiteral("/bin/true")
                                    << QStringLiteral("The token-command /bin/true printed no token.");
    QTest::newRow("missing") << QStringLiteral("/nonexistent/oauth-helper")
                             << QStringLiteral(
                                    "The token-command /nonexistent/oauth-helper could not be started");
    // No shell: the ";" is an argument of echo, whose output is the (wrong) token.
    QTest::newRow("no shell") << QStringLiteral("echo x ; touch shell-ran")
                              << QStringLiteral("refused as well");
}

void MailOAuthTest::tokenCommandProblems() {
    QFETCH(QString, command);
    QFETCH(QString, expected);
    test::TestHome home;
    TokenCommand unused({kGood});
    mail::Profile p = account(unused, SignOnMethod::XOAuth2, dovecot_->url(QStringLiteral("imap")));
    p.tokenCommand = command;
    QVERIFY(mail::Profiles(home.configFolder()).save(p));
    mail::MailSystem mail(home.configFolder(), nullptr);
    mail.setTimeoutSeconds(20);
    Status s = mail.signOn();
    if (s) {
        mail.setSessionId(mail.sessionId());
        s = mail.fetch();
    }
    QVERIFY(!s);
    QVERIFY2(s.error().message().contains(expected), qPrintable(s.error().message()));
    QVERIFY(!QFile::exists(QStringLiteral("shell-ran")));
    mail.signOff();
}

// "Get Emails" and "Send Mail" through the window: the token is in no file
// under the home and in no message shown.
void MailOAuthTest::tokenInNoFileOrMessage_data() {
    QTest::addColumn<QStringList>("tokens");
    QTest::addColumn<bool>("signsOn");
    QTest::newRow("good token") << QStringList{kGood} << true;
    QTest::newRow("expired token, fetched again") << QStringList{kExpired, kGood} << true;
    QTest::newRow("wrong token") << QStringList{kWrong} << false;
}

void MailOAuthTest::tokenInNoFileOrMessage() {
    QFETCH(QStringList, tokens);
    QFETCH(bool, signsOn);
    test::TestApp app;
    app.mail.setTimeoutSeconds(20);
    TokenCommand command(tokens);
    QVERIFY(mail::Profiles(app.home.configFolder())
                .save(account(command, SignOnMethod::XOAuth2, dovecot_->url(QStringLiteral("imap")))));
    QVERIFY(app.settings.write(keys::Profile, QStringLiteral("Provider")));
    QVERIFY(app.settings.write(keys::WarningMessages, QStringLiteral("1")));
    const qsizetype sentBefore = smtp_->messages().size();

    Kestrane& w = app.window();
    test::expectFilterQuestions(app.ui);
    app.ui.expect(rt::askProfile(QStringLiteral("Provider")), Buttons::OkCancel, Icon::Question, Answer::Ok);
    // A refused sign-on reads as one, naming the server and the account.
    if (!signsOn)
        app.ui.expectStartingWith(
            QStringLiteral("The mail server %1 refused the login of user \"test\" of the "
                           "account \"Provider\"")
                .arg(dovecot_->url(QStringLiteral("imap"))),
            Buttons::Ok, Icon::Exclamation, Answer::Ok);
    w.systemPage()->Command2->click();
    VERIFY_UI_DONE(app.ui);
    QCOMPARE(w.Data1()->recordCount(), signsOn ? qint64(test::testMessages().size()) : 0);

    w.sendMail()->Check9->setChecked(false);
    w.sendMail()->Text12->setPlainText(QStringLiteral("to@example.com"));
    w.sendMail()->Text13->setText(QStringLiteral("Subject"));
    w.sendMail()->Text14->setPlainText(QStringLiteral("Body"));
    if (!signsOn)
        app.ui.expectStartingWith(
            QStringLiteral("The mail server %1 refused the login").arg(smtp_->smtpUrl()), Buttons::Ok,
            Icon::Exclamation, Answer::Ok);
    w.sending()->Command13_Click();
    VERIFY_UI_DONE(app.ui);
    QCOMPARE(smtp_->messages().size(), sentBefore + (signsOn ? 1 : 0));
    if (!signsOn)
        QCOMPARE(w.resultLine()->text(), QStringLiteral("Nothing was sent."));

    for (const QString& token : tokens) {
        const QStringList holding = test::filesHolding(app.home.path(), token);
        QVERIFY2(holding.isEmpty(), qPrintable(holding.join(u' ')));
        for (const QString& shown : app.ui.shown())
            QVERIFY2(!shown.contains(token), qPrintable(shown));
    }
}

// Where in this process's writable memory the bytes are (start addresses of
// the copies): after use nobody may hold a token, freed or not. The regions
// are read through one buffer that is cleared after each look, so that the
// search leaves no copies of its own for a later region to show.
QList<quintptr> copiesInMemory(const QByteArray& needle) {
    QList<quintptr> found;
    QFile maps(QStringLiteral("/proc/self/maps"));
    QFile mem(QStringLiteral("/proc/self/mem"));
    if (!maps.open(QIODevice::ReadOnly) || !mem.open(QIODevice::ReadOnly))
        return {0};
    const QList<QByteArray> lines = maps.readAll().split('\n');
    constexpr quintptr kStep = 1 << 20;
    std::vector<char> buffer(kStep + size_t(needle.size()));
    for (const QByteArray& line : lines) {
        const QList<QByteArray> f = line.simplified().split(' ');
        if (f.size() < 2 || !f[1].startsWith("rw"))
            continue;
        const QList<QByteArray> range = f[0].split('-');
        const quintptr from = range[0].toULongLong(nullptr, 16), to = range[1].toULongLong(nullptr, 16);
        // Reserved giants (a sanitizer's shadow memory) hold no heap blocks.
        if (to - from > (quintptr(1) << 32))
            continue;
        for (quintptr at = from; at < to; at += kStep) {
            if (!mem.seek(qint64(at)))
                break;
            const qint64 n = mem.read(buffer.data(), qint64(std::min<quintptr>(to - at, buffer.size())));
            for (qint64 i = 0; n > 0 && i + needle.size() <= n; ++i) {
                const void* hit =
                    memmem(buffer.data() + i, size_t(n - i), needle.constData(), size_t(needle.size()));
                if (!hit)
                    break;
                i = static_cast<const char*>(hit) - buffer.data();
                // The scan's own buffer holds what it read last: not a copy.
                const quintptr address = at + quintptr(i);
                const auto own = reinterpret_cast<quintptr>(buffer.data());
                if (quintptr(i) < kStep && (address < own || address >= own + buffer.size()))
                    found << address;
            }
            if (n > 0)
                explicit_bzero(buffer.data(), size_t(n));
        }
    }
    return found;
}

// After a session of retrieval and sending, signed off, no copy of the token is
// left in the process's memory, in freed blocks either (libcurl's included).
void MailOAuthTest::tokenLeftInNoMemory() {
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer keeps freed blocks as they were for a while, the test's own
    // copies among them (the servers' arguments, the token file's bytes).
    QSKIP("freed memory is held back unchanged under AddressSanitizer");
#endif
    // Made at run time, so that the only copies are the ones the sign-on makes.
    QByteArray token = "ya29.memory-";
    token += QByteArray::number(QDateTime::currentMSecsSinceEpoch(), 36);
    QByteArray probe = token;
    probe.replace("memory", "probe-x");
    test::TestHome home;
    QTemporaryDir tokens;
    test::writeFile(tokens.filePath(QStringLiteral("tokens")), token + '\n');
    {
        // The servers take this token too.
        test::DovecotServer::Options d;
        d.bearerTokens = {QString::fromLatin1(token)};
        test::DovecotServer dovecot(d);
        QVERIFY2(dovecot.start(), qPrintable(dovecot.error()));
        QVERIFY(dovecot.fill(test::testMessages()));
        test::SmtpServer::Options o;
        o.user = dovecot.user();
        o.bearerTokens = d.bearerTokens;
        test::SmtpServer smtp(o);
        QVERIFY2(smtp.start(), qPrintable(smtp.error()));
        QTemporaryDir trust;
        const QString trusted = trust.filePath(QStringLiteral("trusted.pem"));
        test::writeFile(trusted,
                        test::readFile(dovecot.caFile()) + '\n' + test::readFile(smtp.certificate()));
        mail::Profile p;
        p.name = QStringLiteral("Provider");
        p.incoming = dovecot.url(QStringLiteral("imaps"));
        p.outgoing = smtp.smtpUrl();
        p.from = QStringLiteral("me@example.org");
        p.user = dovecot.user();
        p.caFile = trusted;
        p.signOn = SignOnMethod::XOAuth2;
        p.tokenCommand =
            QStringLiteral("/usr/bin/python3 " PELNAR_TEST_SERVERS "/token_command.py ") + tokens.path();
        QVERIFY(mail::Profiles(home.configFolder()).save(p));
        mail::MailSystem mail(home.configFolder(), nullptr);
        mail.setTimeoutSeconds(20);
        QVERIFY(mail.signOn());
        mail.setSessionId(mail.sessionId());
        const Status fetched = mail.fetch();
        QVERIFY2(fetched, fetched ? "" : qPrintable(fetched.error().message()));
        for (qint64 i = 0; i < mail.count(); ++i)
            QVERIFY(mail.select(i));
        QVERIFY(mail.select(-1));
        mail.addRecipient(mail::RecipientType::To, QStringLiteral("to@example.com"));
        mail.setSubject(QStringLiteral("Hello"));
        const Status sent = mail.send(false);
        QVERIFY2(sent, sent ? "" : qPrintable(sent.error().message()));
        QCOMPARE(smtp.messages().size(), 1);
        mail.signOff();
    }
    token.fill('\0');
    QCOMPARE(copiesInMemory(probe).size(), 1); // the search finds what is there: the probe itself
    probe.replace("probe-x", "memory");
    const QList<quintptr> copies = copiesInMemory(probe);
    // The probe itself is the one copy allowed.
    QVERIFY2(copies.size() == 1, qPrintable(QStringLiteral("%1 copies").arg(copies.size())));
}

QTEST_MAIN(MailOAuthTest)
#include "test_mail_oauth.moc"
