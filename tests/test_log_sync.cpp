// The deletion log is on the disk before the deletion: "Log" syncs the
// cumulative log, the batch log and the folder that holds the batch log's new
// name before "Read log and delete from database" writes a page of the
// database. A power cut can then lose a deletion, never its record.
//
// The order is read from the system calls of a second run of this program
// under strace, which does "Log" and the replay on a database of its own.
#include "app/Kestrane.h"
#include "app/commands/LogCommands.h"
#include "app/pages/PropertiesPage.h"
#include "database/DataView.h"
#include "database/Database.h"
#include "intake/returnedmail.h"
#include "support/TestApp.h"
#include "support/tablerows.h"

#include <QFile>
#include <QPlainTextEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <map>

using namespace pelnar;
using namespace pelnar::test;

namespace {

const char* kChildVariable = "PELNAR_LOG_SYNC_CHILD";

// What the trace tells, in the order of the calls.
struct Trace {
    int logOpened = -1;          // "Log" began: the first open of a log file
    int cumulativeSynced = -1;   // last fsync of it before the first database write
    int batchSynced = -1;        // fsync of the batch log's new file
    int batchRenamed = -1;       // the rename onto system.log
    int folderSynced = -1;       // fsync of the default folder after that rename
    int firstDatabaseWrite = -1; // first write to the database or its log after "Log" began
};

Trace readTrace(const QString& file, const QString& folder) {
    Trace t;
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return t;
    const QString base = folder.endsWith(u'/') ? folder.chopped(1) : folder;
    const QRegularExpression openCall(
        QString::fromLatin1(R"re(openat\([^,]+, "([^"]+)", ([^,)]+).*\)\s+= (\d+)$)re"));
    const QRegularExpression fsyncCall(QString::fromLatin1(R"re(f(?:data)?sync\((\d+)\)\s+= 0)re"));
    const QRegularExpression writeCall(QString::fromLatin1(R"re((?:pwrite64|write)\((\d+),)re"));
    // A new file is made as an unnamed one and linked in; a replaced one is renamed over the old.
    const QRegularExpression renameCall(
        QString::fromLatin1(R"re((?:rename(?:at2?)?|linkat)\(.*"([^"]+)"(?:, \w+)?\)\s+= 0)re"));
    std::map<int, QString> fds;
    int line = 0;
    while (!f.atEnd()) {
        const QString call = QString::fromUtf8(f.readLine()).trimmed();
        ++line;
        if (const auto m = openCall.match(call); m.hasMatch()) {
            QString path = m.captured(1);
            if (m.captured(2).contains(QStringLiteral("O_TMPFILE")))
                path += QStringLiteral("/<new file>");
            fds[m.captured(3).toInt()] = path;
            const bool logFile = path == base + QStringLiteral("/log.log") ||
                                 path.startsWith(base + QStringLiteral("/system.log")) ||
                                 path == base + QStringLiteral("/<new file>");
            if (logFile && t.logOpened < 0)
                t.logOpened = line;
        } else if (const auto m = fsyncCall.match(call);
                   m.hasMatch() && t.logOpened >= 0 && t.firstDatabaseWrite < 0) {
            const QString path = fds[m.captured(1).toInt()];
            if (path == base + QStringLiteral("/log.log"))
                t.cumulativeSynced = line;
            else if (path.startsWith(base + QStringLiteral("/system.log")) ||
                     path == base + QStringLiteral("/<new file>"))
                t.batchSynced = line;
            else if (path == base && t.batchRenamed >= 0)
                t.folderSynced = line;
        } else if (const auto m = renameCall.match(call); m.hasMatch() && t.logOpened >= 0) {
            if (m.captured(1) == base + QStringLiteral("/system.log") && t.batchRenamed < 0)
                t.batchRenamed = line;
        } else if (const auto m = writeCall.match(call); m.hasMatch() && t.logOpened >= 0) {
            const QString path = fds[m.captured(1).toInt()];
            if (t.firstDatabaseWrite < 0 && path.startsWith(base + QStringLiteral("/Pelnar.db")))
                t.firstDatabaseWrite = line;
        }
    }
    return t;
}

} // namespace

class LogSyncTest : public QObject {
    Q_OBJECT
  private slots:
    void logsAreOnTheDiskBeforeTheReplay();
    void childRun();
};

void LogSyncTest::logsAreOnTheDiskBeforeTheReplay() {
    const QString strace = QStandardPaths::findExecutable(QStringLiteral("strace"));
    if (strace.isEmpty())
        QSKIP("needs strace");
    QTemporaryDir home;
    QVERIFY(home.isValid());
    const QString traceFile = home.filePath(QStringLiteral("trace.txt"));
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kChildVariable), QStringLiteral("1"));
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral(".config")));
    // The leak checker of a sanitizer build cannot run under ptrace.
    const QString asan = env.value(QStringLiteral("ASAN_OPTIONS"));
    env.insert(QStringLiteral("ASAN_OPTIONS"),
               asan.isEmpty() ? QStringLiteral("detect_leaks=0") : asan + QStringLiteral(":detect_leaks=0"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(strace, {QStringLiteral("-f"), QStringLiteral("-o"), traceFile, QStringLiteral("-e"),
                         QStringLiteral(
                             "trace=openat,fsync,fdatasync,write,pwrite64,rename,renameat,renameat2,linkat"),
                         QCoreApplication::applicationFilePath(), QStringLiteral("childRun")});
    QVERIFY(child.waitForFinished(120000));
    const QString output = QString::fromUtf8(child.readAll());
    if (output.contains(QStringLiteral("PTRACE_TRACEME")) ||
        output.contains(QStringLiteral("Operation not permitted")))
        QSKIP("strace cannot trace here");
    QVERIFY2(child.exitCode() == 0, qPrintable(output));

    // The child's home is its own temporary folder: find its default folder in the trace.
    QFile f(traceFile);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QRegularExpression folderName(QStringLiteral("\"(/[^\"]+/Pelnar)/log\\.log\""));
    const auto m = folderName.match(QString::fromUtf8(f.readAll()));
    QVERIFY2(m.hasMatch(), "the trace shows no log");
    const Trace t = readTrace(traceFile, m.captured(1));
    qDebug("log %d, cumulative synced %d, batch synced %d, renamed %d, folder synced %d, database written %d",
           t.logOpened, t.cumulativeSynced, t.batchSynced, t.batchRenamed, t.folderSynced,
           t.firstDatabaseWrite);
    QVERIFY2(t.firstDatabaseWrite > 0, "the replay wrote nothing");
    QVERIFY2(t.cumulativeSynced > 0, "the cumulative log is not synced before the replay");
    QVERIFY2(t.batchSynced > 0, "the batch log is not synced before the replay");
    QVERIFY2(t.batchRenamed > 0 && t.batchRenamed < t.firstDatabaseWrite, "the batch log is not in place");
    QVERIFY2(t.folderSynced > t.batchRenamed, "the folder of the batch log is not synced before the replay");
}

// The traced run: a database with the row to delete, "Log", then the replay.
void LogSyncTest::childRun() {
    if (qEnvironmentVariableIsEmpty(kChildVariable))
        QSKIP("run by logsAreOnTheDiskBeforeTheReplay");
    TestApp app;
    Kestrane& w = app.window();
    auto db = w.Data2()->database();
    QVERIFY(db);
    test::insertRows(**db, schema::Master, {QStringLiteral("email")}, {{QStringLiteral("gone@x.test")}});
    w.properties()->Text27->setPlainText(intake::deletionListText({QStringLiteral("gone@x.test")}));
    w.log()->Command1_Click();
    w.log()->Command10_Click();
    VERIFY_UI_DONE(app.ui);
    QSqlQuery left((*db)->connection());
    QVERIFY(left.exec(QStringLiteral("SELECT count(*) FROM master")) && left.next());
    QCOMPARE(left.value(0).toInt(), 0);
}

QTEST_MAIN(LogSyncTest)
#include "test_log_sync.moc"
