// The program killed with SIGKILL in the middle of its longest writes (an
// import, a retrieval) loses nothing that was committed and starts again
// normally; two programs on one database both keep every write. Each runs on
// both engines (an SQLite file, a PostgreSQL database). The program runs as a
// child process (tests/crash), so the kill is a real one.
#include "crash/CrashSupport.h"
#include "database/Database.h"
#include "database/backup.h"
#include "platform/SettingsStorage.h"
#include "platform/mail/Profile.h"
#include "settings/SettingsStore.h"
#include "support/DovecotServer.h"
#include "support/PostgresServer.h"
#include "support/TestHome.h"

#include <QDir>
#include <QFile>
#include <QTest>

using namespace pelnar;
using namespace pelnar::crashtest;

namespace {

constexpr int kSeeds = 1000;

// Sizes small enough for every change; bench/crash.sh runs the full ones.
int sizeFrom(const char* variable, int fallback) {
    const int n = qEnvironmentVariableIntValue(variable);
    return n > 0 ? n : fallback;
}

// master holds seed0@seed.test .. with names "name 0" ..: rows a kill must never touch.
void seedMaster(const QString& database) {
    if (!database.startsWith(QLatin1String("postgresql")))
        QDir().mkpath(QFileInfo(database).path());
    Probe db(database, false);
    QVERIFY2(db.ok(), qPrintable(db.error()));
    QVERIFY(db.exec("BEGIN"));
    for (int i = 0; i < kSeeds; ++i)
        QVERIFY(
            db.exec(QStringLiteral("INSERT INTO master (email, name) VALUES ('seed%1@seed.test', 'name %1')")
                        .arg(i)
                        .toUtf8()));
    QVERIFY(db.exec("COMMIT"));
}

// The test's database on the engine, chosen in the home's settings, where
// the program finds it.
QString useDatabase(const QString& engine, const test::TestHome& home) {
    QDir().mkpath(home.defaultFolder());
    const QString location = test::newDatabaseLocation(engine, home);
    SettingsStorage storage(home.configFolder());
    if (!SettingsStore(storage).write(keys::Database, location))
        return {};
    return location;
}

// The profile "Local" reading the Maildir, chosen in the settings for "Get Emails".
void useLocalInbox(const test::TestHome& home, const QString& maildir) {
    mail::Profile p;
    p.name = QStringLiteral("Local");
    p.incoming = QStringLiteral("maildir:") + maildir;
    QVERIFY(mail::Profiles(home.configFolder()).save(p));
    SettingsStorage storage(home.configFolder());
    QVERIFY(SettingsStore(storage).write(keys::Profile, QStringLiteral("Local")));
}

} // namespace

class CrashTest : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase();
    void killDuringImport_data();
    void killDuringImport();
    void killDuringRetrieval_data() { test::addEngineRows(); }
    void killDuringRetrieval();
    void killDuringServerRetrievalKeepsUnseen_data();
    void killDuringServerRetrievalKeepsUnseen();
    void backupDuringRetrieval();
    void twoProgramsOnOneDatabase_data() { test::addEngineRows(); }
    void twoProgramsOnOneDatabase();
    void addWhileAnotherImports_data() { test::addEngineRows(); }
    void addWhileAnotherImports();
};

void CrashTest::initTestCase() {
    QVERIFY2(QFile::exists(driverPath()), qPrintable(driverPath()));
}

void CrashTest::killDuringImport_data() {
    QTest::addColumn<QString>("engine");
    QTest::addColumn<int>("when");
    for (const QString& engine : test::engines()) {
        QTest::addRow("%s, while the rows go in", qPrintable(engine)) << engine << int(KillWhen::Started);
        QTest::addRow("%s, while the log is written", qPrintable(engine))
            << engine << int(KillWhen::WalGrows);
        QTest::addRow("%s, after the commit", qPrintable(engine)) << engine << int(KillWhen::RowsAppear);
    }
}

void CrashTest::killDuringImport() {
    QFETCH(QString, engine);
    QFETCH(int, when);
    test::TestHome home;
    const QString database = useDatabase(engine, home);
    QVERIFY(!database.isEmpty());
    {
        // The schema comes from the program's own first open.
        auto db = Database::open(database);
        QVERIFY(db);
    }
    seedMaster(database);
    const QString file = home.file(QStringLiteral("addresses.txt"));
    const int kImported = sizeFrom("PELNAR_CRASH_ADDRESSES", 200000);
    QVERIFY(writeAddressFile(file, kImported, kSeeds));

    Driver driver(home.path());
    QVERIFY2(driver.start({QStringLiteral("import"), file}), qPrintable(driver.output()));
    QVERIFY2(driver.waitForStep(QStringLiteral("importing")), qPrintable(driver.output()));
    QVERIFY2(driver.killWhen(KillWhen(when), database, schema::Master, kSeeds), qPrintable(driver.output()));
    qInfo("%s", qPrintable(driver.output().section(u'\n', -2)));

    MasterCheck check = checkMaster(database);
    QVERIFY2(check.error.isEmpty(), qPrintable(check.error));
    QCOMPARE(check.integrity, QStringLiteral("ok"));
    QCOMPARE(check.duplicates, 0);
    QCOMPARE(check.seedsWhole, kSeeds);
    QVERIFY(check.rows >= kSeeds);
    QCOMPARE(check.importedWhole, check.rows - kSeeds); // every other row is a whole imported address
    qInfo("%lld of %d addresses stored before the kill", check.rows - kSeeds, kImported);

    // The program starts normally on the file and the same import then completes.
    QVERIFY2(Driver::runToEnd(home.path(), {QStringLiteral("start")}), "the program did not start again");
    QVERIFY(Driver::runToEnd(home.path(), {QStringLiteral("import"), file}));
    check = checkMaster(database);
    QCOMPARE(check.integrity, QStringLiteral("ok"));
    QCOMPARE(check.duplicates, 0);
    QCOMPARE(check.rows, qint64(kSeeds + kImported));
}

void CrashTest::killDuringRetrieval() {
    QFETCH(QString, engine);
    test::TestHome home;
    const QString database = useDatabase(engine, home);
    QVERIFY(!database.isEmpty());
    const QString maildir = home.file(QStringLiteral("Maildir"));
    // Enough messages that the first group of rows commits (after a second)
    // well before the last message is stored, so the kill lands mid-run.
    const int kMessages = sizeFrom("PELNAR_CRASH_MESSAGES", 8000);
    QVERIFY(writeNumberedMaildir(maildir, kMessages));
    useLocalInbox(home, maildir);

    Driver driver(home.path());
    QVERIFY2(driver.start({QStringLiteral("retrieve")}), qPrintable(driver.output()));
    QVERIFY2(driver.waitForStep(QStringLiteral("retrieving")), qPrintable(driver.output()));
    QVERIFY2(driver.killWhen(KillWhen::RowsAppear, database, schema::System, 0), qPrintable(driver.output()));
    qInfo("%s", qPrintable(driver.output().section(u'\n', -2)));

    const SystemCheck check = checkSystem(database);
    QVERIFY2(check.error.isEmpty(), qPrintable(check.error));
    QCOMPARE(check.integrity, QStringLiteral("ok"));
    QVERIFY(check.rows > 0);
    QCOMPARE(check.whole, check.rows);
    qInfo("%lld of %d messages stored before the kill", check.rows, kMessages);
    QCOMPARE(check.masterDuplicates, 0);
    // Each stored row's message is recorded with it, and no other.
    QCOMPARE(check.recorded, check.rows);
    QCOMPARE(check.distinctMessages, check.rows);

    // After a normal start a full retrieval stores the rest of the Inbox: every
    // message once, and master holds every sender once, also those of the rows
    // the killed run stored but never copied.
    QVERIFY(Driver::runToEnd(home.path(), {QStringLiteral("start")}));
    QVERIFY(Driver::runToEnd(home.path(), {QStringLiteral("retrieve")}));
    const SystemCheck after = checkSystem(database);
    QCOMPARE(after.integrity, QStringLiteral("ok"));
    QCOMPARE(after.whole, after.rows);
    QCOMPARE(after.rows, qint64(kMessages));
    QCOMPARE(after.distinctMessages, qint64(kMessages));
    QCOMPARE(after.recorded, qint64(kMessages));
    QCOMPARE(after.masterDuplicates, 0);
    QCOMPARE(after.masterRows, qint64(kMessages));
}

void CrashTest::killDuringServerRetrievalKeepsUnseen_data() {
    QTest::addColumn<QString>("scheme");
    QTest::addColumn<int>("when");
    for (const char* scheme : {"imaps", "pop3s"}) {
        QTest::addRow("%s, as the first rows go in", scheme) << scheme << int(KillWhen::Started);
        QTest::addRow("%s, while the log grows", scheme) << scheme << int(KillWhen::WalGrows);
        QTest::addRow("%s, after a commit", scheme) << scheme << int(KillWhen::RowsAppear);
    }
}

// Reading an Inbox never touches its flags, so a run killed at any moment
// leaves every unseen message unseen and every seen one seen.
void CrashTest::killDuringServerRetrievalKeepsUnseen() {
    QFETCH(QString, scheme);
    QFETCH(int, when);
    test::DovecotServer dovecot;
    QVERIFY2(dovecot.start(), qPrintable(dovecot.error()));
    constexpr int kMessages = 3000;
    QList<test::TestMessage> messages;
    QList<int> seen;
    const QDateTime received(QDate(2024, 7, 17), QTime(2, 44, 25), Qt::UTC);
    for (int i = 0; i < kMessages; ++i) {
        messages.append(
            test::TestMessage{QString(),
                              QStringLiteral("From: s%1@example.org\r\nSubject: message %1\r\n\r\n%2\r\n")
                                  .arg(i)
                                  .arg(QString(2000, u'x'))
                                  .toLatin1(),
                              received});
        if (i % 3 == 0)
            seen.append(i);
    }
    QVERIFY(dovecot.fill(messages, seen));
    const QList<bool> before = dovecot.seenFlags();
    QCOMPARE(before.size(), kMessages);

    test::TestHome home;
    mail::Profile p;
    p.name = QStringLiteral("Server");
    p.incoming = dovecot.url(scheme);
    p.user = dovecot.user();
    p.passwordCommand = QStringLiteral("echo ") + dovecot.password();
    p.caFile = dovecot.caFile();
    QVERIFY(mail::Profiles(home.configFolder()).save(p));
    {
        SettingsStorage storage(home.configFolder());
        QVERIFY(SettingsStore(storage).write(keys::Profile, p.name));
    }
    Driver driver(home.path());
    QVERIFY2(driver.start({QStringLiteral("retrieve")}), qPrintable(driver.output()));
    QVERIFY2(driver.waitForStep(QStringLiteral("retrieving")), qPrintable(driver.output()));
    QVERIFY2(driver.killWhen(KillWhen(when), home.databasePath(), schema::System, 0),
             qPrintable(driver.output()));
    QVERIFY2(driver.output().contains(QStringLiteral("[killed]")), qPrintable(driver.output()));
    QCOMPARE(dovecot.seenFlags(), before);
}

// "Backup database" while another program's "Get Emails" stores messages: the
// copy is one moment of the retrieval, whole and sound.
void CrashTest::backupDuringRetrieval() {
    test::TestHome home;
    const QString maildir = home.file(QStringLiteral("Maildir"));
    const int kMessages = sizeFrom("PELNAR_CRASH_MESSAGES", 2000);
    QVERIFY(writeNumberedMaildir(maildir, kMessages));
    QVERIFY(Driver::runToEnd(home.path(), {QStringLiteral("start")}));
    seedMaster(home.databasePath()); // a list of some pages already
    useLocalInbox(home, maildir);
    Driver driver(home.path());
    QVERIFY2(driver.start({QStringLiteral("retrieve")}), qPrintable(driver.output()));
    QVERIFY2(driver.waitForStep(QStringLiteral("retrieving")), qPrintable(driver.output()));
    Probe probe(home.databasePath(), false);
    QTRY_VERIFY_WITH_TIMEOUT(probe.writerActive(), 30000); // the retrieval is writing
    const QString copy = home.file(QStringLiteral("during.db"));
    // The retrieval commits in short units, so a step may fall between two of
    // them: a write is seen as an open write transaction at a step, or as the
    // log grown since the first step (the copy's read keeps the log from
    // starting over meanwhile).
    int steps = 0, writing = 0;
    qint64 firstLog = -1;
    const Status s = dbcopy::backup(
        home.databasePath(), copy,
        [&](int) {
            ++steps;
            const qint64 log = probe.logBytes();
            if (firstLog < 0)
                firstLog = log;
            writing += probe.writerActive() || log > firstLog ? 1 : 0;
        },
        1);
    QVERIFY2(s, s ? "" : qPrintable(s.error().message()));
    QVERIFY(writing > 0); // the other program wrote while the copy was made
    QVERIFY2(driver.finish(), qPrintable(driver.output()));

    const SystemCheck check = checkSystem(copy);
    QVERIFY2(check.error.isEmpty(), qPrintable(check.error));
    QCOMPARE(check.integrity, QStringLiteral("ok"));
    QCOMPARE(check.whole, check.rows);
    QCOMPARE(check.masterDuplicates, 0);
    QVERIFY(check.masterRows >= kSeeds);
    const SystemCheck after = checkSystem(home.databasePath());
    QCOMPARE(after.rows, qint64(kMessages));
    qInfo("the copy, made in %d steps (%d of them beside the writer), holds %lld of the %d messages", steps,
          writing, check.rows, kMessages);
}

void CrashTest::twoProgramsOnOneDatabase() {
    QFETCH(QString, engine);
    test::TestHome home;
    const QString database = useDatabase(engine, home);
    QVERIFY(!database.isEmpty());
    constexpr int kEach = 150;
    Driver a(home.path()), b(home.path());
    // The first start creates the database; both then add at the same time.
    QVERIFY(Driver::runToEnd(home.path(), {QStringLiteral("start")}));
    QVERIFY(a.start({QStringLiteral("add"), QStringLiteral("a"), QString::number(kEach)}));
    QVERIFY(b.start({QStringLiteral("add"), QStringLiteral("b"), QString::number(kEach)}));
    QVERIFY2(a.finish(), qPrintable(a.output()));
    QVERIFY2(b.finish(), qPrintable(b.output()));

    const MasterCheck check = checkMaster(database);
    QVERIFY2(check.error.isEmpty(), qPrintable(check.error));
    Probe db(database, true);
    QVERIFY2(db.ok(), qPrintable(db.error()));
    for (const char* prefix : {"a", "b"}) {
        const QByteArray sql =
            QByteArray("SELECT count(*) FROM master WHERE email LIKE '") + prefix + "%@x.test'";
        QCOMPARE(db.scalar(sql).toLongLong(), qint64(kEach));
    }
    QCOMPARE(check.integrity, QStringLiteral("ok"));
}

// The import holds the write lock for a while; the other program's rows wait
// for it (busy timeout) instead of failing, and both sets are there afterwards.
void CrashTest::addWhileAnotherImports() {
    QFETCH(QString, engine);
    test::TestHome home;
    const QString database = useDatabase(engine, home);
    QVERIFY(!database.isEmpty());
    QVERIFY(Driver::runToEnd(home.path(), {QStringLiteral("start")}));
    const QString file = home.file(QStringLiteral("addresses.txt"));
    constexpr int kImported = 100000, kAdded = 100; // the import holds the lock well within the busy timeout
    QVERIFY(writeAddressFile(file, kImported, 0));
    Driver importer(home.path()), adder(home.path());
    QVERIFY(importer.start({QStringLiteral("import"), file}));
    QVERIFY(importer.waitForStep(QStringLiteral("importing")));
    QVERIFY(adder.start({QStringLiteral("add"), QStringLiteral("c"), QString::number(kAdded)}));
    QVERIFY2(importer.finish(), qPrintable(importer.output()));
    QVERIFY2(adder.finish(), qPrintable(adder.output()));
    const MasterCheck check = checkMaster(database);
    QCOMPARE(check.integrity, QStringLiteral("ok"));
    QCOMPARE(check.importedWhole, qint64(kImported));
    QCOMPARE(check.rows, qint64(kImported + kAdded));
}

QTEST_MAIN(CrashTest)
#include "test_crash.moc"
