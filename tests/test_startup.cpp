#include "app/GridModel.h"
#include "app/Kestrane.h"
#include "app/databasechoice.h"
#include "app/pages/CreateGroupPage.h"
#include "app/pages/MasterPage.h"
#include "app/pages/PropertiesPage.h"
#include "app/pages/SchedulePage.h"
#include "app/pages/SendMailPage.h"
#include "app/pages/SystemPage.h"
#include "database/DataView.h"
#include "support/TestApp.h"
#include "support/files.h"
#include "support/tablerows.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSettings>
#include <QTabWidget>
#include <QTableView>
#include <QTest>

using namespace pelnar;

class StartupTest : public QObject {
    Q_OBJECT
  private slots:
    void firstStartWritesTheTwoDefaults();
    void unwritableSettingsAreToldOnce();
    void pagesInOrder();
    void gridsShowTheirTables();
    void storedDatabaseUsedUnchanged();
    void notADatabaseGivesOneMessage();
    void databaseFileAtStartUp_data();
    void databaseFileAtStartUp();
};

void StartupTest::firstStartWritesTheTwoDefaults() {
    test::TestApp app;
    Kestrane& w = app.window();
    VERIFY_UI_DONE(app.ui);
    QCOMPARE(app.settings.read(keys::LogFile), app.home.defaultFolder() + QStringLiteral("log.log"));
    QCOMPARE(app.settings.read(keys::Database), app.home.databasePath());
    QSettings ini(app.storage.fileFor(SettingsStore::kApp), QSettings::IniFormat);
    QCOMPARE(ini.childGroups(), QStringList{SettingsStore::kSection});
    ini.beginGroup(SettingsStore::kSection);
    QStringList stored = ini.childKeys();
    stored.sort();
    QCOMPARE(stored, QStringList({keys::Database, keys::LogFile}));
    QCOMPARE(w.properties()->Text17->text(), app.home.defaultFolder() + QStringLiteral("log.log"));
    QCOMPARE(w.properties()->Text25->text(), app.home.databasePath());
    QCOMPARE(w.schedule()->Text18->text(), QStringLiteral("0"));
    QCOMPARE(w.schedule()->Text19->text(), QStringLiteral("0"));
    QVERIFY(w.sendMail()->Check9->isChecked());
    QCOMPARE(w.SSTab1()->currentIndex(), 0);
    QVERIFY(QFile::exists(app.home.databasePath()));
    QCOMPARE(w.Data1()->databaseName(), app.home.databasePath());
    QCOMPARE(w.Data2()->databaseName(), app.home.databasePath());
    QCOMPARE(w.Data2()->rowSet().columnNames(),
             QStringList({QStringLiteral("email"), QStringLiteral("name")}));
    QCOMPARE(w.Data1()->rowSet().columnNames(),
             QStringList({QStringLiteral("email"), QStringLiteral("name"), QStringLiteral("subject"),
                          QStringLiteral("date"), QStringLiteral("text")}));
}

// A settings file that cannot be written (a folder stands where it would
// be) keeps the defaults from being stored: the user is told once, and the
// window starts on the default paths all the same.
void StartupTest::unwritableSettingsAreToldOnce() {
    test::TestApp app;
    const QString file = app.storage.fileFor(SettingsStore::kApp);
    QVERIFY(QDir().mkpath(file));
    app.ui.expect(QStringLiteral("The setting could not be stored: %1 cannot be written. Pelnar starts with "
                                 "its default paths.")
                      .arg(file),
                  Buttons::Ok, Icon::Exclamation, Answer::Ok);
    Kestrane& w = app.window();
    VERIFY_UI_DONE(app.ui);
    QCOMPARE(app.settings.read(keys::Database), QString());
    QCOMPARE(w.properties()->Text17->text(), app.home.defaultFolder() + QStringLiteral("log.log"));
    QCOMPARE(w.properties()->Text25->text(), app.home.databasePath());
    QCOMPARE(w.Data2()->databaseName(), app.home.databasePath());
    QVERIFY(QFile::exists(app.home.databasePath()));
}

namespace {

void fill(const QString& path, const QStringList& statements) {
    DataView v;
    v.setDatabaseName(path);
    auto db = v.database();
    QVERIFY(db);
    for (const QString& sql : statements)
        test::execSql(**db, sql);
}

QStringList gridRow(QTableView* grid, int row) {
    QStringList cells;
    for (int c = 0; c < grid->model()->columnCount(); ++c)
        cells << grid->model()->index(row, c).data().toString();
    return cells;
}

QStringList gridHeader(QTableView* grid) {
    QStringList names;
    for (int c = 0; c < grid->model()->columnCount(); ++c)
        names << grid->model()->headerData(c, Qt::Horizontal).toString();
    return names;
}

} // namespace

void StartupTest::gridsShowTheirTables() {
    test::TestApp app;
    QDir().mkpath(app.home.defaultFolder());
    fill(app.home.databasePath(),
         {QStringLiteral("INSERT INTO master VALUES ('a@x.com', 'A'), ('b@x.com', NULL)"),
          QStringLiteral("INSERT INTO system (email, name, subject, date, text) VALUES ('s@x.com', 'S', "
                         "'Hello', '14.12.2026 10:00:00', 'Body')")});
    Kestrane& w = app.window();
    VERIFY_UI_DONE(app.ui);
    QTableView* grid5 = w.master()->MSFlexGrid5;
    QTableView* grid1 = w.systemPage()->MSFlexGrid1;
    QCOMPARE(gridHeader(grid5), QStringList({QStringLiteral("email"), QStringLiteral("name")}));
    QCOMPARE(grid5->model()->rowCount(), 2);
    QCOMPARE(gridRow(grid5, 0), QStringList({QStringLiteral("a@x.com"), QStringLiteral("A")}));
    QCOMPARE(gridRow(grid5, 1), QStringList({QStringLiteral("b@x.com"), QString()}));
    QCOMPARE(gridHeader(grid1),
             QStringList({QStringLiteral("email"), QStringLiteral("name"), QStringLiteral("subject"),
                          QStringLiteral("date"), QStringLiteral("text")}));
    QCOMPARE(grid1->model()->rowCount(), 1);
    QCOMPARE(gridRow(grid1, 0),
             QStringList({QStringLiteral("s@x.com"), QStringLiteral("S"), QStringLiteral("Hello"),
                          QStringLiteral("14.12.2026 10:00:00"), QStringLiteral("Body")}));
    // The bound boxes show the first rows once the window runs.
    QTRY_COMPARE(w.createGroup()->Text30->text(), QStringLiteral("a@x.com"));
    QTRY_COMPARE(w.sendMail()->Text12->toPlainText(), QStringLiteral("s@x.com"));
}

// A path that differs from the default in letter case only is another file
// here; it is used as stored.
void StartupTest::storedDatabaseUsedUnchanged() {
    test::TestApp app;
    const QString path = app.home.defaultFolder() + QStringLiteral("PELNAR.DB");
    QDir().mkpath(app.home.defaultFolder());
    fill(path, {QStringLiteral("INSERT INTO master VALUES ('upper@x.com', '')")});
    QVERIFY(app.settings.write(QStringLiteral("torvane"), QStringLiteral("EAPP"), QStringLiteral("database"),
                               path));
    Kestrane& w = app.window();
    VERIFY_UI_DONE(app.ui);
    QCOMPARE(w.properties()->Text25->text(), path);
    QCOMPARE(w.Data1()->databaseName(), path);
    QCOMPARE(w.Data2()->databaseName(), path);
    QCOMPARE(app.settings.read(keys::Database), path);
    QCOMPARE(gridRow(w.master()->MSFlexGrid5, 0), QStringList({QStringLiteral("upper@x.com"), QString()}));
    QVERIFY(!QFile::exists(app.home.databasePath()));
}

void StartupTest::notADatabaseGivesOneMessage() {
    test::TestApp app;
    const QString path = app.home.file(QStringLiteral("notes.txt"));
    const QByteArray garbage = QByteArray("Meeting notes, not a database.\r\n").repeated(100);
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(garbage);
    }
    QVERIFY(app.settings.write(keys::Database, path));
    app.ui.expectStartingWith(QStringLiteral("The database %1 could not be opened: ").arg(path), Buttons::Ok,
                              Icon::Exclamation, Answer::Ok);
    Kestrane& w = app.window();
    VERIFY_UI_DONE(app.ui);
    QCOMPARE(w.properties()->Text25->text(), path);
    QCOMPARE(w.master()->MSFlexGrid5->model()->rowCount(), 0);
    QCOMPARE(w.systemPage()->MSFlexGrid1->model()->rowCount(), 0);

    // The window stays usable: it paints, pages switch, a later refresh adds no box.
    w.show();
    w.SSTab1()->setCurrentIndex(6);
    QVERIFY(!w.grab().isNull());
    QVERIFY(!w.refreshView(*w.Data2()));
    VERIFY_UI_DONE(app.ui);
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), garbage);

    // Once the path names a database, the same view works.
    w.Data2()->setDatabaseName(app.home.databasePath());
    QVERIFY(w.refreshView(*w.Data2()));
    QCOMPARE(gridHeader(w.master()->MSFlexGrid5),
             QStringList({QStringLiteral("email"), QStringLiteral("name")}));
}

void StartupTest::databaseFileAtStartUp_data() {
    QTest::addColumn<QString>("file");   // what the "Database" setting names (test::makeDatabaseFile)
    QTest::addColumn<bool>("atDefault"); // the default path, or a file of the user's choice
    QTest::addColumn<int>("answer");     // to "make a new one?": 1 yes, 0 no, -1 not asked
    QTest::addColumn<QString>("after");  // "unchanged", "pelnar" (a database of ours), "absent"
    QTest::addColumn<bool>("refused");   // told that the file is not a Pelnar database
    QTest::newRow("foreign SQLite file") << "foreign" << false << -1 << "unchanged" << true;
    QTest::newRow("foreign SQLite file in WAL mode") << "foreign wal" << false << -1 << "unchanged" << true;
    QTest::newRow("foreign SQLite file at the default path")
        << "foreign" << true << -1 << "unchanged" << true;
    QTest::newRow("not an SQLite file") << "not sqlite" << false << -1 << "unchanged" << true;
    QTest::newRow("zero bytes, new database agreed") << "zero bytes" << false << 1 << "pelnar" << false;
    QTest::newRow("zero bytes, declined") << "zero bytes" << false << 0 << "unchanged" << false;
    QTest::newRow("zero bytes at the default path") << "zero bytes" << true << -1 << "pelnar" << false;
    QTest::newRow("missing, new database agreed") << "missing" << false << 1 << "pelnar" << false;
    QTest::newRow("missing, declined") << "missing" << false << 0 << "absent" << false;
    QTest::newRow("missing at the default path") << "missing" << true << -1 << "pelnar" << false;
}

// The "Database" setting naming a file that is not a Pelnar database: a file
// of another program (or none of SQLite's) is left byte for byte as it was
// (before, it was switched to WAL for good), and a new database is made only
// at the default path or where the user agrees (before, any path silently
// became one). Checked through the sqlite3 tool and the file's bytes.
void StartupTest::databaseFileAtStartUp() {
    QFETCH(QString, file);
    QFETCH(bool, atDefault);
    QFETCH(int, answer);
    QFETCH(QString, after);
    QFETCH(bool, refused);
    if (test::sqliteTool().isEmpty())
        QSKIP("needs the sqlite3 tool");
    test::TestApp app;
    const QString path =
        atDefault ? app.home.databasePath() : app.home.file(QStringLiteral("chosen/list.db"));
    test::makeDatabaseFile(path, file);
    const QByteArray before = test::readFile(path);
    QVERIFY(app.settings.write(keys::Database, path));
    if (answer >= 0)
        app.ui.expect(app::newDatabaseQuestion(path), Buttons::YesNo, Icon::Question,
                      answer ? Answer::Yes : Answer::No);
    if (refused)
        app.ui.expectStartingWith(QStringLiteral("The database %1 could not be opened: it ").arg(path),
                                  Buttons::Ok, Icon::Exclamation, Answer::Ok);
    Kestrane& w = app.window();
    VERIFY_UI_DONE(app.ui);
    QCOMPARE(w.properties()->Text25->text(), path);
    QCOMPARE(app.settings.read(keys::Database), path);

    if (after == QStringLiteral("pelnar")) {
        const QString tables = test::runSqlite(path, QStringLiteral(".tables"));
        QVERIFY2(tables.contains(QStringLiteral("master")) && tables.contains(QStringLiteral("system")),
                 qPrintable(tables));
        QCOMPARE(w.Data2()->rowSet().columnNames(),
                 QStringList({QStringLiteral("email"), QStringLiteral("name")}));
        return;
    }
    QCOMPARE(w.master()->MSFlexGrid5->model()->rowCount(), 0);
    if (after == QStringLiteral("absent")) {
        QVERIFY(!QFileInfo::exists(path));
        QCOMPARE(w.Data2()->databaseName(), QString());
        return;
    }
    QCOMPARE(test::readFile(path), before);
    for (const char* companion : {"-wal", "-shm", "-journal"})
        QVERIFY2(!QFileInfo::exists(path + QLatin1String(companion)), companion);
    if (file.startsWith(QStringLiteral("foreign"))) {
        QCOMPARE(test::runSqlite(path, QStringLiteral("PRAGMA journal_mode"), {QStringLiteral("-readonly")}),
                 file == QStringLiteral("foreign wal") ? QStringLiteral("wal\n")
                                                       : QStringLiteral("delete\n"));
        QCOMPARE(test::runSqlite(path, QStringLiteral(".tables"), {QStringLiteral("-readonly")}).trimmed(),
                 QStringLiteral("notes"));
    }
}

void StartupTest::pagesInOrder() {
    test::TestApp app;
    Kestrane& w = app.window();
    const QStringList expected = {QStringLiteral("View Master Table "),
                                  QStringLiteral("Send Mail"),
                                  QStringLiteral("Create Group"),
                                  QStringLiteral("Set Properties /  Log"),
                                  QStringLiteral("Schedule"),
                                  QStringLiteral("About Pelnar"),
                                  QStringLiteral("New Email (System Table)")};
    QCOMPARE(w.SSTab1()->count(), int(expected.size()));
    for (int i = 0; i < expected.size(); ++i)
        QCOMPARE(w.SSTab1()->tabText(i), expected[i]);
    QCOMPARE(w.windowTitle(), QStringLiteral("Pelnar"));
}

QTEST_MAIN(StartupTest)
#include "test_startup.moc"
