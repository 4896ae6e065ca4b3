// "Backup database" and "Restore…": a consistent copy of the open database
// while it is written to, and the list replaced from a copy, the replaced one
// kept as a dated copy.
#include "app/GridModel.h"
#include "app/Kestrane.h"
#include "app/ResultLine.h"
#include "app/commands/BackupCommands.h"
#include "database/DataView.h"
#include "database/backup.h"
#include "settings/SettingsStore.h"
#include "support/TestApp.h"
#include "support/files.h"
#include "support/tablerows.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QSqlQuery>
#include <QTest>

using namespace pelnar;

namespace {

// A connection of the test's own on a database file.
std::unique_ptr<Database> openSide(const QString& path) {
    QDir().mkpath(QFileInfo(path).path());
    auto db = Database::open(path);
    if (!db)
        qFatal("%s", qPrintable(db.error().message()));
    return std::move(*db);
}

QVariant scalar(Database& db, const QString& sql) {
    QSqlQuery q(db.connection());
    if (!q.exec(sql) || !q.next())
        return {};
    return q.value(0);
}

void addRows(Database& db, const QString& prefix, int n) {
    QList<test::Values> rows;
    for (int i = 0; i < n; ++i)
        rows.append({QStringLiteral("%1%2@x.test").arg(prefix).arg(i),
                     QStringLiteral("A name long enough to fill pages %1 ").arg(i).repeated(3)});
    test::insertRows(db, schema::Master, test::kMasterFields, rows);
}

// What a copy holds, read on a connection of its own.
struct CopyCheck {
    QString integrity;
    qint64 rows = -1;
};
CopyCheck checkFile(const QString& path) {
    CopyCheck c;
    {
        auto db = Database::open(path);
        if (!db)
            return c;
        c.integrity = scalar(**db, QStringLiteral("PRAGMA integrity_check")).toString();
        c.rows = scalar(**db, QStringLiteral("SELECT count(*) FROM master")).toLongLong();
    }
    return c;
}

} // namespace

class BackupTest : public QObject {
    Q_OBJECT
  private slots:
    void copyIsOneMomentWhileAnotherConnectionWrites();
    void backupAndRestoreInTheWindow();
    void refusedTargets_data();
    void refusedTargets();
    void refusedCopies_data();
    void refusedCopies();
};

// Between every page of the copy another connection commits more rows: the
// copy still shows the list as it was when the copy began, and is whole.
void BackupTest::copyIsOneMomentWhileAnotherConnectionWrites() {
    test::TestHome home;
    const QString live = home.databasePath();
    auto writer = openSide(live);
    addRows(*writer, QStringLiteral("before"), 3000);
    const QString target = home.file(QStringLiteral("copy.db"));
    int steps = 0, lastPercent = -1;
    bool rising = true;
    const Status s = dbcopy::backup(
        live, target,
        [&](int percent) {
            ++steps;
            rising = rising && percent >= lastPercent;
            lastPercent = percent;
            addRows(*writer, QStringLiteral("during%1-").arg(steps), 20);
        },
        1);
    QVERIFY2(s, s ? "" : qPrintable(s.error().message()));
    QVERIFY(steps > 10);
    QVERIFY(rising);
    QCOMPARE(lastPercent, 100);
    const CopyCheck copy = checkFile(target);
    QCOMPARE(copy.integrity, QStringLiteral("ok"));
    QCOMPARE(copy.rows, 3000);
    QCOMPARE(scalar(*writer, QStringLiteral("SELECT count(*) FROM master")).toLongLong(), 3000 + 20 * steps);
    // Only the finished copy is left beside the target.
    QCOMPARE(QDir(home.path()).entryList({QStringLiteral("*copy.db*")}, QDir::Files | QDir::Hidden),
             QStringList{QStringLiteral("copy.db")});
}

void BackupTest::backupAndRestoreInTheWindow() {
    test::TestApp app;
    Kestrane& w = app.window();
    w.backups()->setPagesPerStep(2);
    auto db = w.Data2()->database();
    QVERIFY(db);
    addRows(**db, QStringLiteral("kept"), 200);
    QVERIFY(w.Data2()->refresh());

    const QString copy = app.home.file(QStringLiteral("Backups/list.db"));
    QDir().mkpath(QFileInfo(copy).path());
    app.ui.expectSaveFile(copy);
    w.Backup()->trigger();
    VERIFY_UI_DONE(app.ui);
    QCOMPARE(w.resultLine()->text(), QStringLiteral("Backed up 200 addresses to %1.").arg(copy));
    QVERIFY(app.ui.yields() > 5); // the window repainted while the copy went on
    // One file, checked once, with nothing left beside it.
    QCOMPARE(QDir(QFileInfo(copy).path()).entryList(QDir::Files | QDir::Hidden), QStringList{"list.db"});
    QCOMPARE(checkFile(copy).integrity, QStringLiteral("ok"));

    // The list changes; Cancel keeps it, OK brings the copy back.
    QVERIFY(w.Data2()->execute(Statement::deleteAll(schema::Master)));
    QVERIFY(w.Data2()->addNew({{QStringLiteral("email"), QStringLiteral("new@x.test")}}));
    QVERIFY(w.Data2()->refresh());
    const QString kept =
        app.home.databasePath().chopped(3) + QStringLiteral("-before-restore-20261214-100030.db");
    const QString question =
        QStringLiteral(
            "Replace the address list with the copy %1 (200 addresses)? The current list is kept as %2.")
            .arg(copy, kept);
    app.ui.expectOpenFile(copy).expect(question, Buttons::OkCancel, Icon::Question, Answer::Cancel);
    w.Restore()->trigger();
    VERIFY_UI_DONE(app.ui);
    QCOMPARE(w.Data2()->recordCount(), 1);
    QVERIFY(!QFileInfo::exists(kept));

    app.ui.expectOpenFile(copy).expect(question, Buttons::OkCancel, Icon::Question, Answer::Ok);
    w.Restore()->trigger();
    VERIFY_UI_DONE(app.ui);
    QCOMPARE(w.Data2()->recordCount(), 200);
    QCOMPARE(w.grid5()->cellText(0, 0), QStringLiteral("kept0@x.test"));
    QCOMPARE(
        w.resultLine()->text(),
        QStringLiteral("Restored 200 addresses from %1; the previous list is kept as %2.").arg(copy, kept));
    const CopyCheck before = checkFile(kept);
    QCOMPARE(before.integrity, QStringLiteral("ok"));
    QCOMPARE(before.rows, 1);
    // The program's own connection goes on working on the restored list.
    QVERIFY(w.Data2()->addNew({{QStringLiteral("email"), QStringLiteral("after@x.test")}}));
    QVERIFY(w.Data2()->refresh());
    QCOMPARE(w.Data2()->recordCount(), 201);
    QCOMPARE(checkFile(app.home.databasePath()).integrity, QStringLiteral("ok"));
}

void BackupTest::refusedTargets_data() {
    QTest::addColumn<QString>("target");  // "db", "wal", "log", "folder"
    QTest::addColumn<QString>("message"); // start; %1 is the target
    QTest::newRow("the open database")
        << QStringLiteral("db") << QStringLiteral("%1 belongs to the open database; nothing was written.");
    QTest::newRow("its write-ahead log")
        << QStringLiteral("wal") << QStringLiteral("%1 belongs to the open database; nothing was written.");
    QTest::newRow("the deletion log")
        << QStringLiteral("log") << QStringLiteral("%1 is one of Pelnar's log files; nothing was written.");
    QTest::newRow("a folder that does not exist")
        << QStringLiteral("missing") << QStringLiteral("The database could not be copied to %1: ");
}

void BackupTest::refusedTargets() {
    QFETCH(QString, target);
    QFETCH(QString, message);
    test::TestApp app;
    Kestrane& w = app.window();
    QVERIFY(w.Data2()->addNew({{QStringLiteral("email"), QStringLiteral("a@x.test")}}));
    QString path = app.home.databasePath();
    if (target == u"wal")
        path += QStringLiteral("-wal");
    else if (target == u"log")
        path = app.settings.read(keys::LogFile);
    else if (target == u"missing")
        path = app.home.file(QStringLiteral("no/such/folder/copy.db"));
    app.ui.expectSaveFile(path).expectStartingWith(message.arg(path), Buttons::Ok, Icon::Exclamation,
                                                   Answer::Ok);
    w.Backup()->trigger();
    VERIFY_UI_DONE(app.ui);
    QCOMPARE(checkFile(app.home.databasePath()).rows, 1);
    QCOMPARE(checkFile(app.home.databasePath()).integrity, QStringLiteral("ok"));
}

void BackupTest::refusedCopies_data() {
    QTest::addColumn<QByteArray>("content"); // "<db>": the open database itself
    QTest::addColumn<QString>("message");    // start; %1 is the file
    QTest::newRow("a text file") << QByteArray("a@x.com\r\n")
                                 << QStringLiteral("%1 is not a Pelnar database copy: ");
    QTest::newRow("another SQLite database")
        << QByteArray("<other>")
        << QStringLiteral("%1 is not a Pelnar database copy: it holds no address list");
    QTest::newRow("the open database itself")
        << QByteArray("<db>") << QStringLiteral("%1 is the open database itself. Choose a backup copy.");
}

void BackupTest::refusedCopies() {
    QFETCH(QByteArray, content);
    QFETCH(QString, message);
    test::TestApp app;
    Kestrane& w = app.window();
    QVERIFY(w.Data2()->addNew({{QStringLiteral("email"), QStringLiteral("a@x.test")}}));
    QString path = app.home.file(QStringLiteral("chosen.db"));
    if (content == "<db>") {
        path = app.home.databasePath();
    } else if (content == "<other>") {
        auto other = Database::open(app.home.file(QStringLiteral("other-setup.db")));
        QVERIFY(other);
        QSqlQuery q((*other)->connection());
        QVERIFY(q.exec(QStringLiteral("ATTACH DATABASE '%1' AS other").arg(path)));
        QVERIFY(q.exec(QStringLiteral("CREATE TABLE other.notes (t TEXT)")));
        QVERIFY(q.exec(QStringLiteral("DETACH DATABASE other")));
    } else {
        test::writeFile(path, content);
    }
    app.ui.expectOpenFile(path).expectStartingWith(message.arg(path), Buttons::Ok, Icon::Exclamation,
                                                   Answer::Ok);
    w.Restore()->trigger();
    VERIFY_UI_DONE(app.ui);
    QCOMPARE(checkFile(app.home.databasePath()).rows, 1);
}

QTEST_MAIN(BackupTest)
#include "test_backup.moc"
