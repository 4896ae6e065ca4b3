
// Signing on to a PostgreSQL database: libpq's own password sources first, then
// a password asked once per database and user and kept in memory for the run
// (never in a setting or a file); a refused one is forgotten and asked again.
// Against a real server that wants a password (scram-sha-256 on 127.0.0.1).
#include "app/LogonDialog.h"
#include "database/Database.h"
#include "database/pgsignon.h"
#include "platform/SessionPasswords.h"
#include "platform/SettingsStorage.h"
#include "settings/SettingsStore.h"
#include "support/DovecotServer.h"
#include "support/PostgresServer.h"
#include "support/TestHome.h"
#include "support/terminal.h"

#include <QApplication>
#include <QFile>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <fcntl.h>
#include <libpq-fe.h>
#include <poll.h>
#include <unistd.h>

using namespace pelnar;
using pgsignon::Refusal;

namespace {

const QString kPassword = QStringLiteral("right horse staple");

// A scripted person: the answers given in turn (nothing once they run out),
// and what was asked.
struct Person {
    QStringList answers;
    QStringList asked;
    SessionPasswords::Ask ask() {
        return [this](const QString& url, const QString& user) -> std::optional<Secret> {
            asked << user + u'@' + url;
            if (answers.isEmpty())
                return std::nullopt;
            return Secret(answers.takeFirst());
        };
    }
};

// Signs on and, on success, closes again: the connection's text or the error's.
Result<QString> signOn(const QString& url, SessionPasswords* passwords) {
    Result<pg_conn*> c = pgsignon::connect(url, passwords);
    if (!c)
        return tl::unexpected(c.error());
    const QString user = QString::fromUtf8(PQuser(*c));
    PQfinish(*c);
    return user;
}

Refusal refusalIn(const Error& e) {
    return pgsignon::refusalOf(e.detail);
}

} // namespace

class DatabaseSignOnTest : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase();
    void askedOncePerDatabaseAndUser();
    void serverSignOnAsksAndForgetsARefusal();
    void passwordFileSignsOnWithoutAsking();
    void refusalsReadPlainly_data();
    void refusalsReadPlainly();
    void askedOnceThenKept();
    void aRefusedPasswordIsAskedAgain();
    void passFileComesFirst();
    void nobodyToAsk();
    void serverRefusals_data();
    void serverRefusals();
    void theWindowAsksWithADialog();
    void noDialogOffTheWindowThread();
    void theCommandLineAsksOnTheTerminal();
    void anUnattendedRunFailsPlainly();

  private:
    test::PostgresServer server_{test::PostgresServer::Options{kPassword}};
    QString url_;
};

void DatabaseSignOnTest::initTestCase() {
    // The machine's own password sources stay out of it.
    qunsetenv("PGPASSWORD");
    qunsetenv("PGUSER");
    qputenv("PGPASSFILE", "/nonexistent/pgpass");
    QString why;
    QVERIFY2(server_.start(&why), qPrintable(why));
    url_ = server_.newDatabase(QStringLiteral("list"));
    QVERIFY(!url_.isEmpty());
}

// The memory itself: one question per database and user; nothing given is
// nothing remembered; a refused password is asked for again.
void DatabaseSignOnTest::askedOncePerDatabaseAndUser() {
    QStringList asked;
    std::optional<QString> answer = QStringLiteral("first");
    SessionPasswords passwords([&](const QString& url, const QString& user) -> std::optional<Secret> {
        asked << url + u' ' + user;
        return answer ? std::optional<Secret>(Secret(*answer)) : std::nullopt;
    });
    const QString a = QStringLiteral("postgresql://h/a"), b = QStringLiteral("postgresql://h/b");
    QCOMPARE(QByteArray(passwords.password(a, QStringLiteral("ann"))->data()), QByteArray("first"));
    answer = QStringLiteral("second");
    QCOMPARE(QByteArray(passwords.password(a, QStringLiteral("ann"))->data()), QByteArray("first"));
    QCOMPARE(QByteArray(passwords.password(a, QStringLiteral("bob"))->data()), QByteArray("second"));
    QCOMPARE(QByteArray(passwords.password(b, QStringLiteral("ann"))->data()), QByteArray("second"));
    QCOMPARE(asked.size(), 3);

    answer.reset();
    QVERIFY(!passwords.password(QStringLiteral("postgresql://h/c"), QStringLiteral("ann")));
    QVERIFY(!passwords.password(QStringLiteral("postgresql://h/c"), QStringLiteral("ann")));
    QCOMPARE(asked.size(), 5); // asked each time: no answer is not remembered
    answer = QString();
    QVERIFY(!passwords.password(QStringLiteral("postgresql://h/c"), QStringLiteral("ann")));

    passwords.forget(a, QStringLiteral("ann"));
    QVERIFY(!passwords.remembered(a, QStringLiteral("ann")));
    QVERIFY(passwords.remembered(a, QStringLiteral("bob")));
    QCOMPARE(asked.size(), 6);
}

// The same through Database::open: the installed passwords are asked when
// libpq's own give none; a refused one is forgotten and asked for again; a
// given one serves the next sign-on without a question.
void DatabaseSignOnTest::serverSignOnAsksAndForgetsARefusal() {
    test::PostgresServer server({QStringLiteral("right horse")});
    QString why;
    QVERIFY2(server.start(&why), qPrintable(why));
    const QString url = server.newDatabase();
    QStringList asked;
    QString answer = QStringLiteral("wrong");
    SessionPasswords passwords([&](const QString& at, const QString& user) -> std::optional<Secret> {
        asked << at + u' ' + user;
        return Secret(answer);
    });
    Database::usePasswords(&passwords);
    auto refused = Database::open(url);
    QVERIFY(!refused);
    QVERIFY(!refused.error().message().contains(QStringLiteral("wrong")));
    QCOMPARE(asked, QStringList{url + u' ' + server.user()});
    QVERIFY(!passwords.remembered(url, server.user()));

    answer = QStringLiteral("right horse");
    auto first = Database::open(url);
    QVERIFY2(first, qPrintable(first ? QString() : first.error().message()));
    auto second = Database::open(url);
    QVERIFY(second);
    QCOMPARE(asked.size(), 2);
    Database::usePasswords(nullptr);

    auto none = Database::open(server.newDatabase());
    QVERIFY(!none); // nobody to ask
}

void DatabaseSignOnTest::passwordFileSignsOnWithoutAsking() {
    test::PostgresServer server({QStringLiteral("s3cret")});
    QString why;
    QVERIFY2(server.start(&why), qPrintable(why));
    const QString url = server.newDatabase();
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("pgpass")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QStringLiteral("127.0.0.1:%1:*:%2:s3cret\n").arg(server.port()).arg(server.user()).toUtf8());
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    qputenv("PGPASSFILE", file.fileName().toLocal8Bit());
    int asked = 0;
    SessionPasswords passwords([&](const QString&, const QString&) -> std::optional<Secret> {
        ++asked;
        return std::nullopt;
    });
    Database::usePasswords(&passwords);
    auto db = Database::open(url);
    Database::usePasswords(nullptr);
    qputenv("PGPASSFILE", "/nonexistent/pgpass");
    QVERIFY2(db, qPrintable(db ? QString() : db.error().message()));
    QCOMPARE(asked, 0);
}

// libpq's words (as PostgreSQL 15 and its client say them) to the reason.
void DatabaseSignOnTest::refusalsReadPlainly_data() {
    QTest::addColumn<QString>("said");
    QTest::addColumn<Refusal>("refusal");
    const QString at = QStringLiteral("connection to server at \"127.0.0.1\", port 5432 failed: ");
    QTest::newRow("wrong password") << at + "FATAL:  password authentication failed for user \"ann\""
                                    << Refusal::WrongPassword;
    QTest::newRow("no password") << at + "fe_sendauth: no password supplied" << Refusal::NoPassword;
    QTest::newRow("no database") << at + "FATAL:  database \"lists\" does not exist"
                                 << Refusal::NoSuchDatabase;
    QTest::newRow("no role") << at + "FATAL:  role \"bob\" does not exist" << Refusal::NoSuchRole;
    QTest::newRow("pg_hba")
        << at + "FATAL:  no pg_hba.conf entry for host \"10.1.2.3\", user \"ann\", database "
                "\"list\", no encryption"
        << Refusal::NotAllowed;
    QTest::newRow("refused") << at + "Connection refused\n\tIs the server running on that host and accepting "
                                     "TCP/IP connections?"
                             << Refusal::Unreachable;
    QTest::newRow("unknown host (named like TLS)")
        << QStringLiteral("could not translate host name \"ssl-tls.invalid\" to address: Name or service not "
                          "known")
        << Refusal::Unreachable;
    QTest::newRow("timeout") << at + "timeout expired" << Refusal::Unreachable;
    QTest::newRow("host name mismatch")
        << at + "server certificate for \"db.example.org\" does not match host name \"db\"" << Refusal::Tls;
    QTest::newRow("no root certificate")
        << QStringLiteral("root certificate file \"/home/ann/.postgresql/root.crt\" does not exist\nEither "
                          "provide the file or change sslmode to disable server certificate verification.")
        << Refusal::Tls;
    QTest::newRow("untrusted certificate") << at + "SSL error: certificate verify failed" << Refusal::Tls;
    QTest::newRow("server without TLS")
        << at + "server does not support SSL, but SSL was required" << Refusal::Tls;
    QTest::newRow("full") << at + "FATAL:  sorry, too many clients already" << Refusal::Other;
}

void DatabaseSignOnTest::refusalsReadPlainly() {
    QFETCH(QString, said);
    QFETCH(Refusal, refusal);
    QCOMPARE(pgsignon::refusalOf(said), refusal);
}

// The first sign-on asks; the next ones (other connections of the same run)
// take the remembered password without asking.
void DatabaseSignOnTest::askedOnceThenKept() {
    Person person{{kPassword}, {}};
    SessionPasswords passwords(person.ask());
    for (int i = 0; i < 3; ++i) {
        const Result<QString> user = signOn(url_, &passwords);
        QVERIFY2(user, qPrintable(user ? QString() : user.error().detail));
        QCOMPARE(*user, server_.user());
    }
    QCOMPARE(person.asked, QStringList{server_.user() + u'@' + url_});
}

// A refused password is neither kept nor tried again: the next try asks anew.
void DatabaseSignOnTest::aRefusedPasswordIsAskedAgain() {
    Person person{{QStringLiteral("wrong"), kPassword}, {}};
    SessionPasswords passwords(person.ask());
    const Result<QString> refused = signOn(url_, &passwords);
    QVERIFY(!refused);
    QCOMPARE(refusalIn(refused.error()), Refusal::WrongPassword);
    QCOMPARE(refused.error().userText,
             QStringLiteral("The database server refused the password for pelnar_test."));
    QVERIFY(!refused.error().message().contains(u"wrong"));
    QVERIFY(!passwords.remembered(url_, server_.user()));
    QCOMPARE(person.asked.size(), 1);

    QVERIFY(signOn(url_, &passwords));
    QCOMPARE(person.asked.size(), 2);
    QVERIFY(signOn(url_, &passwords));
    QCOMPARE(person.asked.size(), 2);
}

// libpq's password file is read before anyone is asked; a wrong one there is
// told as such.
void DatabaseSignOnTest::passFileComesFirst() {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("pgpass"));
    Person person;
    SessionPasswords passwords(person.ask());
    for (const QString& kept : {kPassword, QStringLiteral("stale")}) {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QStringLiteral("127.0.0.1:%1:list:%2:%3\n")
                    .arg(server_.port())
                    .arg(server_.user(), kept)
                    .toUtf8());
        f.close();
        QVERIFY(f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        qputenv("PGPASSFILE", QFile::encodeName(file));
        const Result<QString> user = signOn(url_, &passwords);
        qputenv("PGPASSFILE", "/nonexistent/pgpass");
        if (kept == kPassword) {
            QVERIFY2(user, qPrintable(user ? QString() : user.error().detail));
        } else {
            QVERIFY(!user);
            QVERIFY2(user.error().userText.contains(u"~/.pgpass"), qPrintable(user.error().userText));
        }
    }
    QVERIFY(person.asked.isEmpty());
}

// No one to ask (a run under a timer): no question, a plain failure.
void DatabaseSignOnTest::nobodyToAsk() {
    const Result<QString> user = signOn(url_, nullptr);
    QVERIFY(!user);
    QCOMPARE(user.error().userText, QStringLiteral("The database server wants a password for pelnar_test and "
                                                   "none was given. Put it in ~/.pgpass to sign on without "
                                                   "being asked."));
    // A person who cancels gets the same answer, and is asked again next time.
    Person person;
    SessionPasswords passwords(person.ask());
    QVERIFY(!signOn(url_, &passwords));
    QVERIFY(!signOn(url_, &passwords));
    QCOMPARE(person.asked.size(), 2);
}

// What the real server (and the network) says, in plain words.
void DatabaseSignOnTest::serverRefusals_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<Refusal>("refusal");
    QTest::addColumn<QString>("text");
    const QString base = QStringLiteral("postgresql://pelnar_test@127.0.0.1:%1/").arg(server_.port());
    QTest::newRow("no such database") << base + "lists" << Refusal::NoSuchDatabase
                                      << QStringLiteral("There is no database lists on the server at "
                                                        "127.0.0.1:%1.")
                                             .arg(server_.port());
    const int closed = test::freePort();
    QTest::newRow("nobody listening")
        << QStringLiteral("postgresql://pelnar_test@127.0.0.1:%1/list").arg(closed) << Refusal::Unreachable
        << QStringLiteral("The database server at 127.0.0.1:%1 cannot be reached.").arg(closed);
    QTest::newRow("TLS required, server without")
        << base + "list?sslmode=require" << Refusal::Tls
        << QStringLiteral("The secure connection to the database "
                          "server at 127.0.0.1:%1 failed: server does "
                          "not support SSL, but SSL was required")
               .arg(server_.port());
}

void DatabaseSignOnTest::serverRefusals() {
    QFETCH(QString, url);
    QFETCH(Refusal, refusal);
    QFETCH(QString, text);
    Person person{{kPassword}, {}};
    SessionPasswords passwords(person.ask());
    const Result<QString> user = signOn(url, &passwords);
    QVERIFY(!user);
    QCOMPARE(refusalIn(user.error()), refusal);
    QCOMPARE(user.error().userText, text);
    // A password that got the user past the server's door is not at fault.
    if (refusal == Refusal::NoSuchDatabase)
        QVERIFY(passwords.remembered(url, server_.user()));
}

namespace {
// Answers the next password dialog that shows: types text and presses OK
// (or Cancel for an empty text); what the question said.
struct DialogAnswer {
    QString question;
    bool echoHidden = false;
    bool seen = false;
};
void answerDialog(const QString& text, DialogAnswer* seen, int tries = 40) {
    if (tries == 0)
        return; // no dialog came
    QTimer::singleShot(50, [text, seen, tries] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<QInputDialog*>(w);
            if (!dialog || !dialog->isVisible())
                continue;
            seen->seen = true;
            seen->question = dialog->labelText();
            seen->echoHidden = dialog->textEchoMode() == QLineEdit::Password;
            if (text.isEmpty()) {
                dialog->reject();
            } else {
                dialog->setTextValue(text);
                dialog->accept();
            }
            return;
        }
        answerDialog(text, seen, tries - 1); // not up yet
    });
}
} // namespace

// The window's road: a password dialog, its question naming the user, the
// database and the server; asked once per run; a refused one asked again.
void DatabaseSignOnTest::theWindowAsksWithADialog() {
    SessionPasswords passwords(askDatabasePasswordInWindow);

    DialogAnswer first;
    answerDialog(QStringLiteral("wrong"), &first);
    const Result<QString> refused = signOn(url_, &passwords);
    QVERIFY(first.seen);
    QVERIFY(first.echoHidden);
    QCOMPARE(first.question, QStringLiteral("Password of pelnar_test for the database list on 127.0.0.1 (for "
                                            "this session only):"));
    QVERIFY(!refused);
    QCOMPARE(refusalIn(refused.error()), Refusal::WrongPassword);

    DialogAnswer second;
    answerDialog(kPassword, &second);
    QVERIFY(signOn(url_, &passwords));
    QVERIFY(second.seen);

    DialogAnswer none;
    answerDialog(QStringLiteral("never typed"), &none);
    QVERIFY(signOn(url_, &passwords));
    QVERIFY(!none.seen);
    QTest::qWait(2500); // the pending answer finds no dialog and gives up
}

// A connection opened off the window's thread never waits on a dialog.
void DatabaseSignOnTest::noDialogOffTheWindowThread() {
    SessionPasswords passwords(askDatabasePasswordInWindow);
    std::optional<Result<QString>> result;
    QThread* t = QThread::create([&] { result = signOn(url_, &passwords); });
    t->start();
    QVERIFY(t->wait(30000));
    delete t;
    QVERIFY(result && !*result);
    QCOMPARE(refusalIn(result->error()), Refusal::NoPassword);
}

namespace {

// The program's command line on a home whose settings name url; tty: the
// terminal it gets as its controlling one (empty: none, as under a timer).
void startProgram(QProcess& program, const test::TestHome& home, const QString& url, const QString& tty) {
    SettingsStorage storage(home.configFolder());
    SettingsStore settings(storage);
    QVERIFY(settings.write(keys::Database, url));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PGPASSFILE"), QStringLiteral("/nonexistent/pgpass"));
    program.setProcessEnvironment(env);
    const QByteArray terminal = tty.toLocal8Bit();
    program.setChildProcessModifier([terminal] {
        ::setsid(); // no controlling terminal of the test's
        if (!terminal.isEmpty()) {
            const int fd = ::open(terminal.constData(), O_RDWR); // becomes the controlling terminal
            if (fd >= 0)
                ::close(fd);
        }
    });
    program.start(QStringLiteral(PELNAR_PROGRAM), {QStringLiteral("count")});
}

} // namespace

// A run of the command line with a person at its terminal: the question
// there, the password typed without echo, the run goes on.
void DatabaseSignOnTest::theCommandLineAsksOnTheTerminal() {
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    QVERIFY(master >= 0);
    QVERIFY(::grantpt(master) == 0 && ::unlockpt(master) == 0);
    const QString slave = QString::fromLocal8Bit(::ptsname(master));
    // Held open here as well: a terminal nobody has open reads as hung up.
    const int held = ::open(slave.toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
    QVERIFY(held >= 0);
    test::TestHome home;
    QProcess program;
    startProgram(program, home, url_, slave);
    QCOMPARE(test::readFor(master, 20000), QByteArray("Password for pelnar_test at list on 127.0.0.1: "));
    const QByteArray typed = kPassword.toUtf8() + '\n';
    QVERIFY(::write(master, typed.constData(), size_t(typed.size())) == typed.size());
    QVERIFY(program.waitForFinished(30000));
    ::close(held);
    ::close(master);
    QCOMPARE(program.exitCode(), 0);
    QCOMPARE(program.readAllStandardOutput().trimmed(), QByteArray("0"));
}

// Under a timer there is no terminal: no question, a plain message, status 6.
void DatabaseSignOnTest::anUnattendedRunFailsPlainly() {
    test::TestHome home;
    QProcess program;
    startProgram(program, home, url_, QString());
    QVERIFY(program.waitForFinished(30000));
    QCOMPARE(program.exitCode(), 6);
    const QString said = QString::fromLocal8Bit(program.readAllStandardError());
    QVERIFY2(said.contains(QStringLiteral("The database server wants a password for pelnar_test and none was "
                                          "given. Put it in ~/.pgpass to sign on without being asked.")),
             qPrintable(said));
}

QTEST_MAIN(DatabaseSignOnTest)
#include "test_database_signon.moc"
