// The program run without the window, as a real process in a temporary home:
// arguments -> exit status, stdout, stderr, and the master list afterwards.

#include "commandline/ExitCode.h"
#include "database/Database.h"
#include "database/RetrievalLock.h"
#include "database/donotmail.h"
#include "platform/SettingsStorage.h"
#include "platform/mail/Profile.h"
#include "platform/paths.h"
#include "settings/SettingsStore.h"
#include "support/DovecotServer.h"
#include "support/TestHome.h"
#include "support/files.h"
#include "support/mailboxfiles.h"
#include "support/tablerows.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

using namespace pelnar;
using commandline::ExitCode;

namespace {

struct Run {
    int exitCode = -1;
    QString out, err;
};

// The program with no display at all: a command must not need one.
Run runProgram(const QStringList& arguments) {
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QString::fromLatin1(name));
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(PELNAR_PROGRAM), arguments);
    if (!program.waitForFinished(30000)) {
        program.kill();
        program.waitForFinished();
    }
    return Run{program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -1,
               QString::fromLocal8Bit(program.readAllStandardOutput()),
               QString::fromLocal8Bit(program.readAllStandardError())};
}

QStringList masterRows(const QString& database) {
    auto db = Database::open(database);
    if (!db)
        return {QStringLiteral("<no database>")};
    QSqlQuery q((*db)->connection());
    QStringList rows;
    if (q.exec(QStringLiteral("SELECT email FROM master ORDER BY email")))
        while (q.next())
            rows << q.value(0).toString();
    return rows;
}

void seed(const QString& database, const QStringList& master, const QStringList& doNotMail) {
    QVERIFY(QDir().mkpath(QFileInfo(database).absolutePath()));
    auto db = Database::open(database);
    QVERIFY2(db.has_value(), qPrintable(db ? QString() : db.error().message()));
    test::insertRows(**db, schema::Master, {QStringLiteral("email")}, test::rowsOf(master));
    std::vector<donotmail::Entry> entries;
    for (const QString& email : doNotMail)
        entries.push_back(
            {email, QStringLiteral("01/02/2026 10:00:00"), QStringLiteral("deleted by hand"), {}, {}});
    if (!entries.empty())
        QVERIFY(donotmail::add(**db, entries).has_value());
}

} // namespace

class TestCommandLine : public QObject {
    Q_OBJECT
  private slots:
    void commands_data();
    void commands();
    void progressOnlyOnTerminal();
    void importRefusedSaysSoOnce();
    void unwritableSettingsAreToldOnce();
    void getEmails_data();
    void getEmails();
    void databaseFiles_data();
    void databaseFiles();
    void filters_data();
    void filters();
    void timerUnitsVerify();
};

void TestCommandLine::commands_data() {
    QTest::addColumn<QStringList>("master");    // rows before the run
    QTest::addColumn<QStringList>("doNotMail"); // addresses on the do-not-mail list
    QTest::addColumn<QByteArray>("input");      // the bytes of {in} (none: no such file)
    QTest::addColumn<QStringList>("arguments"); // {in}, {out}, {db} and {log} name files of the home
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("out");         // stdout holds this (empty: stdout is empty)
    QTest::addColumn<QString>("err");         // stderr holds this (empty: stderr is empty)
    QTest::addColumn<QStringList>("after");   // master afterwards
    QTest::addColumn<QByteArray>("exported"); // the bytes of {out} afterwards (null: no file)

    const QStringList two{QStringLiteral("a@example.com"), QStringLiteral("b@example.com")};
    const QStringList none;
    const int ok = commandline::code(ExitCode::Success);
    const int bad = commandline::code(ExitCode::BadArguments);
    const int nothing = commandline::code(ExitCode::NothingToDo);
    const int file = commandline::code(ExitCode::FileFailure);
    const QString usage = QStringLiteral("usage: pelnar");
    auto args = [](const char* line) { return QString::fromLatin1(line).split(u' ', Qt::SkipEmptyParts); };

    QTest::newRow("help") << two << none << QByteArray() << args("--help") << ok
                          << QStringLiteral("Exit status:") << QString() << two << QByteArray();
    QTest::newRow("help after a command")
        << two << none << QByteArray() << args("count -h") << ok << usage << QString() << two << QByteArray();
    QTest::newRow("version") << two << none << QByteArray() << args("--version") << ok
                             << QStringLiteral("pelnar " PELNAR_VERSION) << QString() << two << QByteArray();
    QTest::newRow("unknown command") << two << none << QByteArray() << args("counts") << bad << QString()
                                     << QStringLiteral("unknown command counts") << two << QByteArray();
    QTest::newRow("unknown option") << two << none << QByteArray() << args("count --verbose") << bad
                                    << QString() << QStringLiteral("unknown option --verbose") << two
                                    << QByteArray();
    QTest::newRow("export without a file")
        << two << none << QByteArray() << args("export") << bad << QString() << usage << two << QByteArray();
    QTest::newRow("import with two files")
        << two << none << QByteArray() << args("import {in} {in}") << bad << QString()
        << QStringLiteral("too many arguments") << two << QByteArray();
    QTest::newRow("a word without a command")
        << two << none << QByteArray() << args("--quiet") << bad << QString()
        << QStringLiteral("no command given") << two << QByteArray();

    QTest::newRow("count") << two << none << QByteArray() << args("count") << ok << QStringLiteral("2\n")
                           << QString() << two << QByteArray();
    QTest::newRow("count of a new database") << none << none << QByteArray() << args("count") << ok
                                             << QStringLiteral("0\n") << QString() << none << QByteArray();

    QTest::newRow("export text") << two << none << QByteArray() << args("export {out}") << ok << QString()
                                 << QStringLiteral("Exported 2 rows to") << two
                                 << QByteArray("a@example.com\r\nb@example.com\r\n");
    QTest::newRow("export CSV") << two << none << QByteArray() << args("--quiet export {out}.csv") << ok
                                << QString() << QString() << two
                                << QByteArray("email,name\r\na@example.com,\r\nb@example.com,\r\n");
    QTest::newRow("export of an empty list")
        << none << none << QByteArray() << args("export {out}") << nothing << QString()
        << QStringLiteral("Exported 0 rows") << none << QByteArray("");
    QTest::newRow("export onto the database")
        << two << none << QByteArray() << args("export {db}") << file << QString()
        << QStringLiteral("database") << two << QByteArray();
    QTest::newRow("export onto the log") << two << none << QByteArray() << args("export {log}") << file
                                         << QString() << QStringLiteral("log") << two << QByteArray();

    QTest::newRow("import") << two << none << QByteArray("c@example.com,d@example.com\r\na@example.com\r\n")
                            << args("import {in}") << ok << QString()
                            << QStringLiteral("Imported 2 addresses, 0 skipped as removed before.")
                            << QStringList{QStringLiteral("a@example.com"), QStringLiteral("b@example.com"),
                                           QStringLiteral("c@example.com"), QStringLiteral("d@example.com")}
                            << QByteArray();
    QTest::newRow("import leaves do-not-mail out")
        << none << QStringList{QStringLiteral("gone@example.com")}
        << QByteArray("gone@example.com\nkept@example.com\n") << args("import {in}") << ok << QString()
        << QStringLiteral("Imported 1 address, 1 skipped as removed before.")
        << QStringList{QStringLiteral("kept@example.com")} << QByteArray();
    QTest::newRow("import quietly") << none << none << QByteArray("c@example.com\n") << args("-q import {in}")
                                    << ok << QString() << QString()
                                    << QStringList{QStringLiteral("c@example.com")} << QByteArray();
    QTest::newRow("import of what is there")
        << two << none << QByteArray("b@example.com\n") << args("import {in}") << nothing << QString()
        << QStringLiteral("Imported 0 addresses") << two << QByteArray();
    QTest::newRow("import of no address")
        << two << none << QByteArray("no addresses here\n") << args("import {in}") << nothing << QString()
        << QStringLiteral("holds no address") << two << QByteArray();
    QTest::newRow("import of a missing file") << two << none << QByteArray() << args("import {in}") << file
                                              << QString() << QStringLiteral("in.txt") << two << QByteArray();
    QTest::newRow("import of the database") << two << none << QByteArray() << args("import {db}") << file
                                            << QString() << QStringLiteral("database") << two << QByteArray();
}

void TestCommandLine::commands() {
    QFETCH(QStringList, master);
    QFETCH(QStringList, doNotMail);
    QFETCH(QByteArray, input);
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, out);
    QFETCH(QString, err);
    QFETCH(QStringList, after);
    QFETCH(QByteArray, exported);

    test::TestHome home;
    seed(home.databasePath(), master, doNotMail);
    const QString in = home.file(QStringLiteral("in.txt"));
    const QString outFile = home.file(QStringLiteral("out.txt"));
    if (!input.isNull())
        test::writeFile(in, input);
    test::writeFile(home.defaultFolder() + QStringLiteral("log.log"), "a block\r\n");
    for (QString& a : arguments) {
        a.replace(QStringLiteral("{in}"), in);
        a.replace(QStringLiteral("{out}"), outFile);
        a.replace(QStringLiteral("{db}"), home.databasePath());
        a.replace(QStringLiteral("{log}"), home.defaultFolder() + QStringLiteral("log.log"));
    }

    const Run run = runProgram(arguments);
    QCOMPARE(run.exitCode, exitCode);
    if (out.isEmpty())
        QCOMPARE(run.out, QString());
    else
        QVERIFY2(run.out.contains(out), qPrintable(run.out));
    if (err.isEmpty())
        QCOMPARE(run.err, QString());
    else
        QVERIFY2(run.err.contains(err), qPrintable(run.err));
    if (exitCode == commandline::code(ExitCode::BadArguments))
        QVERIFY2(run.err.contains(QStringLiteral("usage: pelnar")), qPrintable(run.err));
    QCOMPARE(masterRows(home.databasePath()), after);
    if (!exported.isNull()) {
        const QString target = arguments.last();
        QCOMPARE(test::readFile(target), exported);
    }
    // The log is never replaced by a command.
    QCOMPARE(test::readFile(home.defaultFolder() + QStringLiteral("log.log")), QByteArray("a block\r\n"));
}

// get-emails against a Maildir and the test Dovecot: the account, where the
// password comes from, a second run, another process retrieving.
void TestCommandLine::getEmails_data() {
    QTest::addColumn<QString>("inbox");    // maildir, imap (Dovecot), none (no such profile)
    QTest::addColumn<QString>("password"); // command: a password command; none: nothing to find it by; wrong
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("otherRunHolds"); // another process holds the retrieval lock
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("err");        // stderr holds this
    QTest::addColumn<int>("secondExitCode"); // the same command once more (-1: not run)

    const int ok = commandline::code(ExitCode::Success);
    const auto args = [](const char* line) {
        return QString::fromLatin1(line).split(u' ', Qt::SkipEmptyParts);
    };
    QTest::newRow("maildir") << QStringLiteral("maildir") << QString() << args("get-emails") << false << ok
                             << QStringLiteral(" new messages; ") << commandline::code(ExitCode::NothingToDo);
    QTest::newRow("maildir, named profile")
        << QStringLiteral("maildir") << QString() << args("get-emails --profile Local") << false << ok
        << QStringLiteral(" new messages; ") << -1;
    QTest::newRow("no such profile") << QStringLiteral("maildir") << QString()
                                     << args("get-emails --profile=Nobody") << false
                                     << commandline::code(ExitCode::SignOnFailure)
                                     << QStringLiteral("no mail profile named \"Nobody\"") << -1;
    QTest::newRow("imap, password command")
        << QStringLiteral("imap") << QStringLiteral("command") << args("get-emails") << false << ok
        << QStringLiteral(" new messages; ") << commandline::code(ExitCode::NothingToDo);
    QTest::newRow("imap, no password and no terminal")
        << QStringLiteral("imap") << QStringLiteral("none") << args("get-emails") << false
        << commandline::code(ExitCode::SignOnFailure) << QStringLiteral("there is no terminal to ask on")
        << -1;
    QTest::newRow("imap, wrong password")
        << QStringLiteral("imap") << QStringLiteral("wrong") << args("get-emails") << false
        << commandline::code(ExitCode::SignOnFailure) << QStringLiteral("refused the login") << -1;
    QTest::newRow("another run retrieving")
        << QStringLiteral("maildir") << QString() << args("get-emails") << true
        << commandline::code(ExitCode::Busy) << QStringLiteral("Another Pelnar is retrieving") << -1;
    QTest::newRow("--filters on another command")
        << QStringLiteral("maildir") << QString() << args("count --filters") << false
        << commandline::code(ExitCode::BadArguments) << QStringLiteral("count takes no --filters") << -1;
}

void TestCommandLine::getEmails() {
    QFETCH(QString, inbox);
    QFETCH(QString, password);
    QFETCH(QStringList, arguments);
    QFETCH(bool, otherRunHolds);
    QFETCH(int, exitCode);
    QFETCH(QString, err);
    QFETCH(int, secondExitCode);

    test::TestHome home;
    seed(home.databasePath(), {}, {});
    const QList<test::TestMessage> messages = test::testMessages();
    mail::Profile p;
    p.name = QStringLiteral("Local");
    p.isDefault = true;
    test::DovecotServer dovecot;
    if (inbox == u"maildir") {
        const QString folder = home.file(QStringLiteral("Maildir"));
        QVERIFY(test::writeMaildir(folder, messages));
        p.incoming = QStringLiteral("maildir:") + folder;
    } else {
        QVERIFY2(dovecot.start(), qPrintable(dovecot.error()));
        QVERIFY(dovecot.fill(messages));
        p.incoming = dovecot.url(QStringLiteral("imaps"));
        p.caFile = dovecot.caFile();
        p.user = dovecot.user();
        if (password == u"command" || password == u"wrong") {
            const QString script = home.file(QStringLiteral("password.sh"));
            const QString secret = password == u"command" ? dovecot.password() : QStringLiteral("nope");
            test::writeFile(script, "#!/bin/sh\necho " + secret.toUtf8() + "\n");
            QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            p.passwordCommand = script;
        }
    }
    QVERIFY(mail::Profiles(home.configFolder()).save(p));

    pid_t holder = -1;
    if (otherRunHolds) {
        int ready[2];
        QVERIFY(::pipe(ready) == 0);
        holder = ::fork();
        if (holder == 0) {
            RetrievalLock lock(home.databasePath());
            const char c = lock.tryLock() ? '1' : '0';
            (void)!::write(ready[1], &c, 1);
            for (;;)
                ::pause();
        }
        char c = 0;
        QVERIFY(::read(ready[0], &c, 1) == 1 && c == '1');
        ::close(ready[0]);
        ::close(ready[1]);
    }
    const Run run = runProgram(arguments);
    if (holder > 0) {
        ::kill(holder, SIGKILL);
        ::waitpid(holder, nullptr, 0);
    }
    QVERIFY2(run.err.contains(err), qPrintable(run.err));
    QCOMPARE(run.exitCode, exitCode);
    QCOMPARE(run.out, QString());
    const QStringList master = masterRows(home.databasePath());
    if (exitCode == commandline::code(ExitCode::Success)) {
        QVERIFY(!master.isEmpty());
        QVERIFY2(run.err.startsWith(QString::number(messages.size()) + QStringLiteral(" new messages; ")),
                 qPrintable(run.err));
    } else {
        QCOMPARE(master, QStringList());
    }
    if (secondExitCode >= 0) {
        // Nothing new the second time, and no row twice.
        const Run again = runProgram(arguments);
        QCOMPARE(again.exitCode, secondExitCode);
        QCOMPARE(masterRows(home.databasePath()), master);
    }
}

// The filter passes of a run without the window: a returned message and an
// offer whose sender is to go, each pass logged before its deletion.
void TestCommandLine::filters_data() {
    QTest::addColumn<QList<QStringList>>("runs"); // the commands, one after the other
    QTest::addColumn<QList<int>>("exitCodes");
    QTest::addColumn<QString>("lastErr");   // the last run's stderr holds this
    QTest::addColumn<QStringList>("after"); // master afterwards

    const QStringList kept{QStringLiteral("friend@fine.example"), QStringLiteral("keep@fine.example"),
                           QStringLiteral("mailer-daemon@isp.example")};
    const QStringList all{QStringLiteral("friend@fine.example"), QStringLiteral("keep@fine.example"),
                          QStringLiteral("mailer-daemon@isp.example"), QStringLiteral("promo@spam.example"),
                          QStringLiteral("wrong.user@customer.example")};
    const int ok = commandline::code(ExitCode::Success);
    const int nothing = commandline::code(ExitCode::NothingToDo);
    const QStringList getEmails{QStringLiteral("get-emails")};
    const QStringList withFilters{QStringLiteral("get-emails"), QStringLiteral("--filters")};
    const QStringList filter{QStringLiteral("filter")};
    QTest::newRow("get-emails --filters")
        << QList<QStringList>{withFilters} << QList<int>{ok}
        << QStringLiteral("3 new messages; 3 addresses added, 2 removed") << kept;
    QTest::newRow("get-emails, then filter") << QList<QStringList>{getEmails, filter} << QList<int>{ok, ok}
                                             << QStringLiteral("2 addresses removed.") << kept;
    QTest::newRow("get-emails alone")
        << QList<QStringList>{getEmails} << QList<int>{ok}
        << QStringLiteral("3 new messages; 3 addresses added, 0 removed") << all;
    QTest::newRow("filter with nothing stored")
        << QList<QStringList>{filter} << QList<int>{nothing} << QStringLiteral("0 addresses removed.")
        << QStringList{QStringLiteral("keep@fine.example"), QStringLiteral("wrong.user@customer.example")};
    QTest::newRow("filter a second time")
        << QList<QStringList>{withFilters, filter} << QList<int>{ok, nothing}
        << QStringLiteral("0 addresses removed.") << kept;
}

void TestCommandLine::filters() {
    QFETCH(QList<QStringList>, runs);
    QFETCH(QList<int>, exitCodes);
    QFETCH(QString, lastErr);
    QFETCH(QStringList, after);

    test::TestHome home;
    seed(home.databasePath(),
         {QStringLiteral("wrong.user@customer.example"), QStringLiteral("keep@fine.example")}, {});
    const QString folder = home.file(QStringLiteral("Maildir"));
    auto message = [](const char* from, const char* subject, const char* body) {
        return QByteArray("From: ") + from + "\r\nTo: list@example.org\r\nSubject: " + subject +
               "\r\nDate: Fri, 18 Dec 2026 08:00:00 +0000\r\n\r\n" + body;
    };
    test::writeFile(folder + QStringLiteral("/new/1.a.host"),
                    message("mailer-daemon@isp.example", "MAIL DELIVERY FAILURE",
                            "Your message to <wrong.user@customer.example> could not be delivered.\r\n"
                            "The mail server said: 550 5.1.1 User unknown.\r\n"));
    test::writeFile(folder + QStringLiteral("/new/2.a.host"),
                    message("promo@spam.example", "WIN A PRIZE", "Hi\r\n"));
    test::writeFile(folder + QStringLiteral("/new/3.a.host"),
                    message("friend@fine.example", "Hello", "See you at noon.\r\n"));
    QVERIFY(QDir().mkpath(folder + QStringLiteral("/cur")) && QDir().mkpath(folder + QStringLiteral("/tmp")));
    mail::Profile p;
    p.name = QStringLiteral("Local");
    p.isDefault = true;
    p.incoming = QStringLiteral("maildir:") + folder;
    QVERIFY(mail::Profiles(home.configFolder()).save(p));
    {
        SettingsStorage storage(home.configFolder());
        SettingsStore settings(storage);
        QVERIFY(settings.writeStartupDefaults());
        QVERIFY(settings.write(keys::Filter, QStringLiteral("MAIL DELIVERY FAILURE")));
        QVERIFY(settings.write(keys::Delete, QStringLiteral("WIN A PRIZE")));
    }

    Run run;
    for (qsizetype i = 0; i < runs.size(); ++i) {
        run = runProgram(runs[i]);
        QVERIFY2(run.exitCode == exitCodes[i], qPrintable(QString::number(run.exitCode) + u' ' + run.err));
    }
    QVERIFY2(run.err.contains(lastErr), qPrintable(run.err));
    QCOMPARE(masterRows(home.databasePath()), after);
    // Every address removed was logged first; none that stayed was.
    const QByteArray log = test::readFile(home.defaultFolder() + QStringLiteral("log.log"));
    const bool removed = !after.contains(QStringLiteral("wrong.user@customer.example"));
    for (const QString& gone :
         {QStringLiteral("wrong.user@customer.example"), QStringLiteral("promo@spam.example")})
        QCOMPARE(log.contains(gone.toUtf8()), removed);
}

// Under a pipe (as from cron or a timer) no progress line is drawn: stderr
// holds only whole lines.
void TestCommandLine::progressOnlyOnTerminal() {
    test::TestHome home;
    const QString in = home.file(QStringLiteral("in.txt"));
    test::writeFile(in, "c@example.com\n");
    const Run run = runProgram({QStringLiteral("import"), in});
    QCOMPARE(run.exitCode, commandline::code(ExitCode::Success));
    QVERIFY2(!run.err.contains(u'\r'), qPrintable(run.err));
    QCOMPARE(run.err,
             QStringLiteral("Making a new, empty database at %1.\nImported 1 address, 0 skipped as removed "
                            "before.\n")
                 .arg(home.databasePath()));
}

// An import the database refuses (here a trigger on master): the reason is
// told in one sentence, its opening not repeated, and master is as it was.
void TestCommandLine::importRefusedSaysSoOnce() {
    test::TestHome home;
    const QStringList two{QStringLiteral("a@example.com"), QStringLiteral("b@example.com")};
    seed(home.databasePath(), two, {});
    {
        auto db = Database::open(home.databasePath());
        QVERIFY(db.has_value());
        QSqlQuery q((*db)->connection());
        QVERIFY(q.exec(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON master "
                                      "BEGIN SELECT RAISE(ABORT, 'refused by a trigger'); END")));
    }
    const QString in = home.file(QStringLiteral("in.txt"));
    test::writeFile(in, "c@example.com\r\nd@example.com\r\n");
    const Run run = runProgram({QStringLiteral("import"), in});
    QCOMPARE(run.exitCode, commandline::code(ExitCode::DatabaseFailure));
    QVERIFY2(run.err.contains(QStringLiteral("No address could be imported: ")), qPrintable(run.err));
    QVERIFY2(run.err.contains(QStringLiteral("refused by a trigger")), qPrintable(run.err));
    QCOMPARE(run.err.count(QStringLiteral("No address could be imported")), 1);
    QCOMPARE(masterRows(home.databasePath()), two);
}

// A settings file that cannot be written (a folder stands where it would be):
// the command says so once and works on the default database all the same.
void TestCommandLine::unwritableSettingsAreToldOnce() {
    test::TestHome home;
    seed(home.databasePath(), {QStringLiteral("a@example.com")}, {});
    SettingsStorage storage(home.configFolder());
    const QString file = storage.fileFor(SettingsStore::kApp);
    QVERIFY(QDir().mkpath(file));
    const Run run = runProgram({QStringLiteral("count")});
    QCOMPARE(run.exitCode, commandline::code(ExitCode::Success));
    QCOMPARE(run.out.trimmed(), QStringLiteral("1"));
    QCOMPARE(run.err, QStringLiteral("The setting could not be stored: %1 cannot be written.\n").arg(file));
}

void TestCommandLine::databaseFiles_data() {
    QTest::addColumn<QString>("file");   // what the "Database" setting names (test::makeDatabaseFile)
    QTest::addColumn<bool>("atDefault"); // the default path, or another
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("err"); // stderr holds this
    QTest::addColumn<bool>("made");   // a database of ours is there afterwards; else the file is as it was
    const int failed = commandline::code(ExitCode::DatabaseFailure);
    const int ok = commandline::code(ExitCode::Success);
    const QString other = QStringLiteral("it holds another program's tables, not Pelnar's.");
    const QString none = QStringLiteral("and none was made.");
    QTest::newRow("foreign SQLite file") << "foreign" << false << failed << other << false;
    QTest::newRow("foreign SQLite file in WAL mode") << "foreign wal" << false << failed << other << false;
    QTest::newRow("foreign SQLite file at the default path") << "foreign" << true << failed << other << false;
    QTest::newRow("not an SQLite file")
        << "not sqlite" << false << failed << "it is not an SQLite database." << false;
    QTest::newRow("zero bytes") << "zero bytes" << false << failed << none << false;
    QTest::newRow("missing") << "missing" << false << failed << none << false;
    QTest::newRow("missing at the default path")
        << "missing" << true << ok << "Making a new, empty database at" << true;
}

// The command line on a "Database" setting that names no Pelnar database: it
// changes no file (before, a foreign SQLite file was switched to WAL and got
// our tables, and any path silently became a new database); only the default
// path becomes a new database, and the run says so.
void TestCommandLine::databaseFiles() {
    QFETCH(QString, file);
    QFETCH(bool, atDefault);
    QFETCH(int, exitCode);
    QFETCH(QString, err);
    QFETCH(bool, made);
    if (test::sqliteTool().isEmpty())
        QSKIP("needs the sqlite3 tool");
    test::TestHome home;
    const QString path = atDefault ? home.databasePath() : home.file(QStringLiteral("chosen/list.db"));
    test::makeDatabaseFile(path, file);
    const QByteArray before = test::readFile(path);
    {
        SettingsStorage storage(platform::configFolder());
        SettingsStore settings(storage);
        QVERIFY(settings.write(keys::Database, path));
    }
    const Run run = runProgram({QStringLiteral("count")});
    QCOMPARE(run.exitCode, exitCode);
    QVERIFY2(run.err.contains(err), qPrintable(run.err));
    if (made) {
        QCOMPARE(run.out, QStringLiteral("0\n"));
        const QString tables = test::runSqlite(path, QStringLiteral(".tables"));
        QVERIFY2(tables.contains(QStringLiteral("master")), qPrintable(tables));
        return;
    }
    QCOMPARE(run.out, QString());
    QCOMPARE(test::readFile(path), before);
    QCOMPARE(QFileInfo::exists(path), file != QStringLiteral("missing"));
    for (const char* companion : {"-wal", "-shm", "-journal"})
        QVERIFY2(!QFileInfo::exists(path + QLatin1String(companion)), companion);
}

// The installed timer and service pass systemd's own check. The service names
// the program by its bare name; here it points at this build's program, which
// the check wants to find.
void TestCommandLine::timerUnitsVerify() {
    const QString analyze = QStandardPaths::findExecutable(QStringLiteral("systemd-analyze"));
    if (analyze.isEmpty())
        QSKIP("systemd-analyze is not installed");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString units = QStringLiteral(PELNAR_SOURCE_DIR "/packaging/systemd/");
    QByteArray service = test::readFile(units + QStringLiteral("pelnar-get-emails.service"));
    QVERIFY(service.contains("\nExecStart=pelnar "));
    service.replace("\nExecStart=pelnar ", "\nExecStart=" PELNAR_PROGRAM " ");
    test::writeFile(dir.filePath(QStringLiteral("pelnar-get-emails.service")), service);
    const QByteArray timer = test::readFile(units + QStringLiteral("pelnar-get-emails.timer"));
    QVERIFY(timer.contains("\nOnCalendar="));
    test::writeFile(dir.filePath(QStringLiteral("pelnar-get-emails.timer")), timer);
    QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("run"))));

    QProcess verify;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.filePath(QStringLiteral("run")));
    verify.setProcessEnvironment(env);
    verify.setProcessChannelMode(QProcess::MergedChannels);
    verify.start(analyze, {QStringLiteral("verify"), QStringLiteral("--user"),
                           dir.filePath(QStringLiteral("pelnar-get-emails.timer")),
                           dir.filePath(QStringLiteral("pelnar-get-emails.service"))});
    QVERIFY(verify.waitForFinished(30000));
    const QByteArray said = verify.readAll();
    QVERIFY2(verify.exitStatus() == QProcess::NormalExit && verify.exitCode() == 0, said.constData());
    QVERIFY2(said.isEmpty(), said.constData());
}

QTEST_GUILESS_MAIN(TestCommandLine)
#include "test_commandline.moc"
