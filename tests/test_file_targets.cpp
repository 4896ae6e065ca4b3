// Commands that write a file the user names never write onto the open
// database, its -wal/-shm, or a log file of the other kind: each such target is
// refused with a clear message and nothing is written.
#include "app/Kestrane.h"
#include "app/commands/LogCommands.h"
#include "app/pages/PropertiesPage.h"
#include "database/DataView.h"
#include "database/Database.h"
#include "intake/returnedmail.h"
#include "support/TestApp.h"
#include "support/files.h"
#include "support/savecommands.h"
#include "support/tablerows.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

using namespace pelnar;
using namespace pelnar::test;

namespace {

const QByteArray kCumulative = "old cumulative block\r\nkept@x.test\r\n";
const QByteArray kBatch = "old batch block\r\nkept@x.test\r\n";

// A window on a database with one row, and both log files holding a block.
Kestrane& prepared(TestApp& app) {
    writeFile(app.home.defaultFolder() + QStringLiteral("log.log"), kCumulative);
    writeFile(app.home.defaultFolder() + QStringLiteral("system.log"), kBatch);
    Kestrane& w = app.window();
    auto db = w.Data2()->database();
    if (db)
        insertRows(**db, schema::Master, {QStringLiteral("email")}, {{QStringLiteral("one@x.test")}});
    if (!w.Data2()->refresh())
        QTest::qFail("the view could not be refreshed", __FILE__, __LINE__);
    return w;
}

QString targetPath(const TestApp& app, const QString& name) {
    return app.home.defaultFolder() + name;
}

QString refusalText(const QString& target) {
    return target.contains(QStringLiteral("Pelnar.db"))
               ? QStringLiteral("%1 belongs to the open database; nothing was written.").arg(target)
               : QStringLiteral("%1 is one of Pelnar's log files; nothing was written.").arg(target);
}

void checkNothingWritten(const TestApp& app) {
    QCOMPARE(outsideRowCount(app.home.databasePath()), 1);
    QCOMPARE(readFile(targetPath(app, QStringLiteral("log.log"))), kCumulative);
    QCOMPARE(readFile(targetPath(app, QStringLiteral("system.log"))), kBatch);
}

} // namespace

class FileTargetsTest : public QObject {
    Q_OBJECT
  private slots:
    void init() {
        if (sqliteTool().isEmpty())
            QSKIP("needs the sqlite3 tool");
    }
    void savesRefuseProtectedFiles_data();
    void savesRefuseProtectedFiles();
    void logPathRefusesTheDatabaseAndTheBatchLog_data();
    void logPathRefusesTheDatabaseAndTheBatchLog();
    void logRefusesASettingThatNamesTheDatabase_data();
    void logRefusesASettingThatNamesTheDatabase();
};

void FileTargetsTest::savesRefuseProtectedFiles_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("target");
    const char* targets[] = {"Pelnar.db", "Pelnar.db-wal", "Pelnar.db-shm", "log.log", "system.log"};
    for (const QString& c : saveCommands())
        for (const char* t : targets)
            QTest::addRow("%s onto %s", qPrintable(c), t) << c << QString::fromLatin1(t);
}

// Seen: Export onto Pelnar.db (after "replace?") left a 12-byte text file;
// "Save File as Text" onto it gave "file is not a database".
void FileTargetsTest::savesRefuseProtectedFiles() {
    QFETCH(QString, command);
    QFETCH(QString, target);
    TestApp app;
    prepared(app);
    const QString path = targetPath(app, target);
    saveWith(app, command, path, refusalText(path));
    if (QTest::currentTestFailed())
        return;
    checkNothingWritten(app);
}

void FileTargetsTest::logPathRefusesTheDatabaseAndTheBatchLog_data() {
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("refused");
    QTest::newRow("the database") << QStringLiteral("Pelnar.db") << true;
    QTest::newRow("the write-ahead log") << QStringLiteral("Pelnar.db-wal") << true;
    QTest::newRow("the batch log") << QStringLiteral("system.log") << true;
    QTest::newRow("the cumulative log itself") << QStringLiteral("log.log") << false;
    QTest::newRow("a file not made yet") << QStringLiteral("later.log") << false;
}

// "Set Log Path" chooses where "Log" appends every block; "View Log" and
// "Clear Log" use the same path.
void FileTargetsTest::logPathRefusesTheDatabaseAndTheBatchLog() {
    QFETCH(QString, target);
    QFETCH(bool, refused);
    TestApp app;
    Kestrane& w = prepared(app);
    const QString before = app.settings.read(keys::LogFile);
    const QString path = targetPath(app, target);
    app.ui
        .expect(QStringLiteral("This will change the path to the log file. Do you wish to proceed?"),
                Buttons::OkCancel, Icon::Question, Answer::Ok)
        .expectOpenFile(path);
    if (refused)
        app.ui.expectTell(refusalText(path), Icon::Exclamation);
    else
        app.ui.expectTell(QStringLiteral("The log file path has been changed"), Icon::Information);
    w.properties()->Command40->click();
    VERIFY_UI_DONE(app.ui);
    QCOMPARE(app.settings.read(keys::LogFile), refused ? before : path);
    QCOMPARE(w.properties()->Text17->text(), refused ? before : path);
    checkNothingWritten(app);
    if (!refused) {
        // "Log" creates the chosen file when it is new.
        w.properties()->Text27->setPlainText(intake::deletionListText({QStringLiteral("gone@x.test")}));
        w.log()->Command1_Click();
        VERIFY_UI_DONE(app.ui);
        QVERIFY(readFile(path).contains("gone@x.test"));
    }
}

void FileTargetsTest::logRefusesASettingThatNamesTheDatabase_data() {
    QTest::addColumn<QString>("target");
    QTest::newRow("the database") << QStringLiteral("Pelnar.db");
    QTest::newRow("the shared memory file") << QStringLiteral("Pelnar.db-shm");
    QTest::newRow("the batch log") << QStringLiteral("system.log");
}

// The setting may have been written by hand or by an older version: "Log"
// checks the path it appends to, and "Clear Log" the path it empties.
void FileTargetsTest::logRefusesASettingThatNamesTheDatabase() {
    QFETCH(QString, target);
    TestApp app;
    const QString path = targetPath(app, target);
    QVERIFY(app.settings.write(keys::LogFile, path));
    Kestrane& w = prepared(app);
    w.properties()->Text27->setPlainText(intake::deletionListText({QStringLiteral("one@x.test")}));
    app.ui.expectTell(QStringLiteral("The deletion log could not be written, so nothing will be deleted. ") +
                          refusalText(path),
                      Icon::Exclamation);
    w.log()->Command1_Click();
    w.log()->Command10_Click();
    app.ui
        .expect(QStringLiteral("This will permanently delete the log file contents. Are you sure?"),
                Buttons::OkCancel, Icon::Question, Answer::Ok)
        .expectTell(QStringLiteral("The log file could not be cleared. ") + refusalText(path),
                    Icon::Exclamation);
    w.properties()->Command39->click();
    VERIFY_UI_DONE(app.ui);
    QCOMPARE(outsideRowCount(app.home.databasePath()), 1);
}

QTEST_MAIN(FileTargetsTest)
#include "test_file_targets.moc"
