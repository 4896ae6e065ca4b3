// SIGTERM, SIGINT and SIGHUP (a logout, Ctrl+C, a closed terminal) end the
// program as closing its window does: the views let go of the database, the
// last connection copies the write-ahead log back into the file and removes
// it, and the program exits normally. The program runs as a second process on
// a temporary home.
#include "support/files.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>

class SignalsTest : public QObject {
    Q_OBJECT
  private slots:
    void signalEndsTheProgramCleanly_data();
    void signalEndsTheProgramCleanly();
};

void SignalsTest::signalEndsTheProgramCleanly_data() {
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
    QTest::newRow("SIGHUP") << int(SIGHUP);
}

void SignalsTest::signalEndsTheProgramCleanly() {
    QFETCH(int, signal);
    QTemporaryDir home;
    QVERIFY(home.isValid());
    const QString database = home.filePath(QStringLiteral("Pelnar/Pelnar.db"));
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral(".config")));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(QStringLiteral(PELNAR_PROGRAM), {});
    QVERIFY(program.waitForStarted(30000));
    // The window is up once its views have opened the database.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(database + QStringLiteral("-wal")), 30000);
    QTest::qWait(300);

    QCOMPARE(::kill(pid_t(program.processId()), signal), 0);
    QVERIFY(program.waitForFinished(30000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    QVERIFY2(!QFile::exists(database + QStringLiteral("-wal")), "the write-ahead log was left behind");
    QVERIFY(QFile::exists(database));

    if (!pelnar::test::sqliteTool().isEmpty())
        QCOMPARE(pelnar::test::runSqlite(database, QStringLiteral("pragma integrity_check")).trimmed(),
                 QStringLiteral("ok"));
}

QTEST_MAIN(SignalsTest)
#include "test_signals.moc"
