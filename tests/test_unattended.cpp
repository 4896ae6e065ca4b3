// The parts of a run without the window that meet the outside world: the
// password asked on a real pseudo-terminal, and the retrieval lock held by a
// second real process.
#include "app/commands/RetrievalCommands.h"
#include "app/pages/SystemPage.h"
#include "commandline/TerminalPrompt.h"
#include "database/DataView.h"
#include "database/RetrievalLock.h"
#include "platform/mail/Profile.h"
#include "support/TestApp.h"
#include "support/mailboxfiles.h"
#include "support/terminal.h"

#include <QProcess>
#include <QPushButton>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

using namespace pelnar;

namespace {

// A child process that takes the lock, says so through a pipe and waits to be killed.
pid_t holdLockInChild(const QString& database) {
    int ready[2];
    if (::pipe(ready) != 0)
        return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(ready[0]);
        RetrievalLock lock(database);
        const char ok = lock.tryLock() ? '1' : '0';
        (void)!::write(ready[1], &ok, 1);
        for (;;)
            ::pause();
    }
    ::close(ready[1]);
    char ok = 0;
    const bool took = ::read(ready[0], &ok, 1) == 1 && ok == '1';
    ::close(ready[0]);
    if (!took) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        return -1;
    }
    return pid;
}

void endChild(pid_t pid) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

} // namespace

class TestUnattended : public QObject {
    Q_OBJECT
  private slots:
    void passwordIsAskedOnTheTerminalWithoutEcho_data();
    void passwordIsAskedOnTheTerminalWithoutEcho();
    void noTerminalMeansNoQuestion();
    void aSecondProcessCannotRetrieveAtOnce();
    void aLockWhoseHolderDiedIsTaken();
    void theWindowWaitsForAnotherProcess();
    void aCommandLineRunWaitsForTheWindow();
};

void TestUnattended::passwordIsAskedOnTheTerminalWithoutEcho_data() {
    QTest::addColumn<QString>("of");
    QTest::addColumn<QString>("question");
    QTest::newRow("mail account") << "mail"
                                  << "Password for ann at mail.example.test: ";
    QTest::newRow("database server") << "database"
                                     << "Password for ann at list on db.example.test: ";
}

void TestUnattended::passwordIsAskedOnTheTerminalWithoutEcho() {
    QFETCH(QString, of);
    QFETCH(QString, question);
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    QVERIFY(master >= 0);
    QVERIFY(::grantpt(master) == 0 && ::unlockpt(master) == 0);
    const QString slave = QString::fromLocal8Bit(::ptsname(master));

    mail::Profile profile;
    profile.name = QStringLiteral("work");
    profile.user = QStringLiteral("ann");
    profile.incoming = QStringLiteral("imaps://mail.example.test");
    std::optional<Secret> answer;
    commandline::TerminalPrompt prompt(slave);
    QThread* asking = QThread::create([&] {
        answer = of == u"mail"
                     ? prompt.password(profile)
                     : prompt.databasePassword(
                           QStringLiteral("postgresql://ann@db.example.test:5432/list?sslmode=verify-full"),
                           QStringLiteral("ann"));
    });
    asking->start();

    QCOMPARE(test::readFor(master, 5000), question.toLocal8Bit());
    QVERIFY(::write(master, "s3cret word\n", 12) == 12);
    const QByteArray echoed = test::readFor(master, 500);
    QVERIFY(asking->wait(5000));
    delete asking;
    QVERIFY(answer);
    QCOMPARE(QByteArray(answer->data()), QByteArray("s3cret word"));
    // Only the line end the prompt writes itself comes back, never the password.
    QVERIFY2(!echoed.contains("s3cret"), echoed.constData());

    // The terminal echoes again afterwards.
    const int fd = ::open(slave.toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
    termios after{};
    QVERIFY(::tcgetattr(fd, &after) == 0);
    QVERIFY(after.c_lflag & ECHO);
    ::close(fd);
    ::close(master);
}

void TestUnattended::noTerminalMeansNoQuestion() {
    QTemporaryDir dir;
    const QString plainFile = dir.filePath(QStringLiteral("not-a-terminal"));
    QFile f(plainFile);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();
    mail::Profile profile;
    profile.name = QStringLiteral("work");
    for (const QString& tty : {dir.filePath(QStringLiteral("missing")), plainFile}) {
        commandline::TerminalPrompt prompt(tty);
        QCOMPARE(prompt.password(profile), std::nullopt);
        QCOMPARE(prompt.createProfile().has_value(), false);
    }
}

void TestUnattended::aSecondProcessCannotRetrieveAtOnce() {
    QTemporaryDir dir;
    const QString database = dir.filePath(QStringLiteral("Pelnar.db"));
    const pid_t holder = holdLockInChild(database);
    QVERIFY(holder > 0);
    RetrievalLock lock(database);
    QVERIFY(!lock.tryLock());
    QVERIFY(lock.heldElsewhere());
    endChild(holder);
    // The same object takes it once the holder is gone.
    QVERIFY(lock.tryLock());
    QVERIFY(lock.tryLock()); // held already: still true
    // A second process now waits for this one.
    RetrievalLock other(database);
    const pid_t child = ::fork();
    if (child == 0) {
        RetrievalLock mine(database);
        ::_exit(mine.tryLock() ? 0 : (mine.heldElsewhere() ? 7 : 1));
    }
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    QCOMPARE(WEXITSTATUS(status), 7);
    lock.unlock();
    QVERIFY(!QFile::exists(RetrievalLock::pathFor(database)));
}

void TestUnattended::aLockWhoseHolderDiedIsTaken() {
    QTemporaryDir dir;
    const QString database = dir.filePath(QStringLiteral("Pelnar.db"));
    const pid_t holder = holdLockInChild(database);
    QVERIFY(holder > 0);
    endChild(holder); // SIGKILL: the lock file stays behind
    QVERIFY(QFile::exists(RetrievalLock::pathFor(database)));
    RetrievalLock lock(database);
    QVERIFY(lock.tryLock());

    // A folder nobody may write to: no lock can be made, and nobody else holds one.
    if (::geteuid() != 0) {
        QTemporaryDir closed;
        ::chmod(closed.path().toLocal8Bit().constData(), 0500);
        RetrievalLock none(closed.filePath(QStringLiteral("Pelnar.db")));
        QVERIFY(!none.tryLock());
        QVERIFY(!none.heldElsewhere());
        ::chmod(closed.path().toLocal8Bit().constData(), 0700);
    }
}

void TestUnattended::theWindowWaitsForAnotherProcess() {
    test::TestApp app;
    QVERIFY(app.settings.write(keys::WarningMessages, QStringLiteral("1")));
    Kestrane& w = app.window();
    const pid_t holder = holdLockInChild(w.Data1()->databaseName());
    QVERIFY(holder > 0);
    // "Get Emails" says so before asking anything, and stores nothing.
    app.ui.expectTell(intake::busyText(), Icon::Information);
    w.systemPage()->Command2->click();
    VERIFY_UI_DONE(app.ui);
    // The scheduled run is skipped with a note.
    const intake::RetrievalReport report = w.retrieval()->retrieve(RetrievalCommands::Road::Scheduled);
    QVERIFY(report.stop && report.stop->stage == intake::RetrievalFailure::Stage::Busy);
    QCOMPARE(report.stored, 0);
    QVERIFY(intake::runNote(report).contains(QStringLiteral("another Pelnar")));
    QVERIFY(!w.retrieval()->retrieving());
    endChild(holder);
    // Once the other process is gone the lock is free again.
    RetrievalLock after(w.Data1()->databaseName());
    QVERIFY(after.tryLock());
}

// While the window retrieves, "pelnar get-emails" on the same database is
// refused with its own exit status, and no message is stored twice.
void TestUnattended::aCommandLineRunWaitsForTheWindow() {
    test::TestApp app;
    const QList<test::TestMessage> messages = test::testMessages();
    const QString folder = app.home.file(QStringLiteral("Maildir"));
    QVERIFY(test::writeMaildir(folder, messages));
    mail::Profile p;
    p.name = QStringLiteral("Local");
    p.isDefault = true;
    p.incoming = QStringLiteral("maildir:") + folder;
    QVERIFY(mail::Profiles(app.home.configFolder()).save(p));
    Kestrane& w = app.window();

    int exitCode = -1;
    QByteArray said;
    QTimer inside;
    inside.setInterval(0);
    connect(&inside, &QTimer::timeout, this, [&] {
        if (!w.retrieval()->retrieving())
            return;
        inside.stop();
        QProcess run;
        run.start(QStringLiteral(PELNAR_PROGRAM), {QStringLiteral("get-emails")});
        QVERIFY(run.waitForFinished(30000));
        exitCode = run.exitCode();
        said = run.readAllStandardError();
    });
    inside.start();
    const intake::RetrievalReport report = w.retrieval()->retrieve(RetrievalCommands::Road::Scheduled);
    QCOMPARE(exitCode, 7);
    QVERIFY2(said.contains("Another Pelnar is retrieving"), said.constData());
    QCOMPARE(report.stored, qint64(messages.size()));
    auto db = w.Data1()->database();
    QVERIFY(db.has_value());
    QSqlQuery q((*db)->connection());
    QVERIFY(q.exec(QStringLiteral("SELECT count(*) FROM system")) && q.next());
    QCOMPARE(q.value(0).toInt(), messages.size());

    // Afterwards the command line runs, and finds nothing new.
    QProcess again;
    again.start(QStringLiteral(PELNAR_PROGRAM), {QStringLiteral("get-emails")});
    QVERIFY(again.waitForFinished(30000));
    QCOMPARE(again.exitCode(), 3);
}

QTEST_MAIN(TestUnattended)
#include "test_unattended.moc"
