// Disk faults: the deletion log or the database on a full file system, and a
// database on a read-only one. Each gives a clear message, leaves the database
// whole and the window usable, and no row goes without its log entry. The file
// systems are small tmpfs mounts made by the test (as root; skipped otherwise).
#include "app/Kestrane.h"
#include "app/commands/ConfigCommands.h"
#include "app/commands/FilterCommands.h"
#include "app/commands/LogCommands.h"
#include "app/commands/MenuCommands.h"
#include "app/commands/RetrievalCommands.h"
#include "app/commands/TableCommands.h"
#include "app/pages/MasterPage.h"
#include "app/pages/PropertiesPage.h"
#include "database/DataView.h"
#include "database/Database.h"
#include "intake/returnedmail.h"
#include "platform/mail/Profile.h"
#include "support/TestApp.h"
#include "support/files.h"
#include "support/savecommands.h"
#include "support/tablerows.h"
#include "support/uiscripts.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QTest>
#include <unistd.h>

using namespace pelnar;
using namespace pelnar::test;
namespace rt = pelnar::retrievaltexts;

namespace {

// A tmpfs of the given size on a folder, unmounted at the end.
class SmallDisk {
  public:
    SmallDisk(const QString& folder, const QString& size) : folder_(folder) {
        QDir().mkpath(folder);
        mounted_ = getuid() == 0 &&
                   QProcess::execute(QStringLiteral("mount"),
                                     {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                                      QStringLiteral("size=") + size, QStringLiteral("tmpfs"), folder}) == 0;
    }
    ~SmallDisk() {
        if (mounted_)
            QProcess::execute(QStringLiteral("umount"), {QStringLiteral("-l"), folder_});
    }
    bool mounted() const { return mounted_; }
    // Writes a filler file until the file system refuses more.
    void fill() {
        QFile f(folder_ + QStringLiteral("/filler"));
        if (!f.open(QIODevice::WriteOnly))
            return;
        const QByteArray block(4096, 'f');
        while (f.write(block) == block.size() && f.flush()) {
        }
    }
    void unfill() { QFile::remove(folder_ + QStringLiteral("/filler")); }
    bool setReadOnly(bool ro) {
        return QProcess::execute(QStringLiteral("mount"),
                                 {QStringLiteral("-o"),
                                  ro ? QStringLiteral("remount,ro") : QStringLiteral("remount,rw"),
                                  folder_}) == 0;
    }

  private:
    QString folder_;
    bool mounted_ = false;
};

#define NEED_MOUNT(disk)                                                                                     \
    if (!(disk).mounted())                                                                                   \
    QSKIP("needs root and tmpfs mounts")

QStringList emails(const QString& database, const QString& table = schema::Master) {
    QStringList out;
    auto db = Database::open(database);
    if (!db)
        return out;
    QSqlQuery q((*db)->connection());
    q.exec(QStringLiteral("SELECT email FROM %1").arg(table));
    while (q.next())
        out << q.value(0).toString();
    out.sort();
    return out;
}

QString integrity(const QString& database) {
    auto db = Database::open(database);
    if (!db)
        return db.error().message();
    QSqlQuery q((*db)->connection());
    return q.exec(QStringLiteral("PRAGMA integrity_check")) && q.next() ? q.value(0).toString() : QString();
}

// One commit: row by row, the log of 200 commits (each row in three indexes
// of master) would not fit the small file system before it is filled.
void addRows(const QString& database, const QStringList& rows) {
    test::insertRows(database, schema::Master, {QStringLiteral("email")}, test::rowsOf(rows));
}

const QString kLogFailed =
    QStringLiteral("The deletion log could not be written, so nothing will be deleted.");

} // namespace

class DiskTest : public QObject {
    Q_OBJECT
  private slots:
    void fullLogFolderDeletesNothing_data();
    void fullLogFolderDeletesNothing();
    void fullDatabaseKeepsWhatWasStored_data();
    void fullDatabaseKeepsWhatWasStored();
    void readOnlyDatabase();
    void fullDiskKeepsTheOldFile_data();
    void fullDiskKeepsTheOldFile();
    void settingsThatCannotBeStoredAreTold_data();
    void settingsThatCannotBeStoredAreTold();
};

void DiskTest::fullLogFolderDeletesNothing_data() {
    QTest::addColumn<QString>("full"); // which log's folder is full
    QTest::newRow("no fault") << QString();
    QTest::newRow("the cumulative log's folder") << QStringLiteral("cumulative");
    QTest::newRow("the batch log's folder") << QStringLiteral("batch");
}

// "Log" then "Read log and delete from database": with a log that could not be
// written the replay deletes nothing, not even the rows of an older batch log.
void DiskTest::fullLogFolderDeletesNothing() {
    QFETCH(QString, full);
    test::TestApp app;
    const QString database = app.home.file(QStringLiteral("db/Pelnar.db"));
    const QString cumulative = app.home.file(QStringLiteral("logs/log.log"));
    const QString mountAt =
        full == QStringLiteral("batch") ? app.home.defaultFolder() : app.home.file(QStringLiteral("logs"));
    SmallDisk disk(mountAt, QStringLiteral("256k"));
    NEED_MOUNT(disk);
    QDir().mkpath(QFileInfo(cumulative).path());
    addRows(database, {QStringLiteral("keep@x.test"), QStringLiteral("victim@x.test")});
    QVERIFY(app.settings.write(keys::Database, database));
    QVERIFY(app.settings.write(keys::LogFile, cumulative));
    // An older batch, never to be applied again.
    writeFile(app.home.defaultFolder() + QStringLiteral("system.log"), "old block\r\nkeep@x.test\r\n");
    if (!full.isEmpty())
        disk.fill();

    Kestrane& w = app.window();
    // More than the old batch's page, so the new one cannot take its place on a full disk.
    QStringList keys{QStringLiteral("victim@x.test")};
    for (int i = 0; i < 1000; ++i)
        keys << QStringLiteral("nobody%1@nowhere.test").arg(i);
    w.properties()->Text27->setPlainText(intake::deletionListText(keys));
    if (!full.isEmpty())
        app.ui.expectStartingWith(kLogFailed, Buttons::Ok, Icon::Exclamation, Answer::Ok);
    w.log()->Command1_Click();
    w.log()->Command10_Click();
    VERIFY_UI_DONE(app.ui);

    QCOMPARE(emails(database),
             full.isEmpty() ? QStringList{QStringLiteral("keep@x.test")}
                            : QStringList({QStringLiteral("keep@x.test"), QStringLiteral("victim@x.test")}));
    QCOMPARE(integrity(database), QStringLiteral("ok"));
    if (!full.isEmpty()) {
        // The failure names the file and the reason.
        const QString shown = app.ui.shown().last();
        QVERIFY2(
            shown.contains(full == QStringLiteral("batch") ? QStringLiteral("system.log") : cumulative) ||
                shown.contains(QStringLiteral("space"), Qt::CaseInsensitive),
            qPrintable(shown));
        QVERIFY(!QFile::exists(app.home.defaultFolder() + QStringLiteral("system.log")) ||
                !QFile(app.home.defaultFolder() + QStringLiteral("system.log")).size());
        // Room again: the same two presses delete the row, with its log entry.
        disk.unfill();
        w.log()->Command1_Click();
        w.log()->Command10_Click();
        VERIFY_UI_DONE(app.ui);
        QCOMPARE(emails(database), QStringList{QStringLiteral("keep@x.test")});
    }
    QFile log(cumulative);
    QVERIFY(log.open(QIODevice::ReadOnly));
    QVERIFY(log.readAll().contains("victim@x.test"));
}

void DiskTest::fullDatabaseKeepsWhatWasStored_data() {
    QTest::addColumn<QString>("command");
    QTest::newRow("Add") << QStringLiteral("add");
    QTest::newRow("Import") << QStringLiteral("import");
    QTest::newRow("Get Emails") << QStringLiteral("retrieve");
}

void DiskTest::fullDatabaseKeepsWhatWasStored() {
    QFETCH(QString, command);
    test::TestApp app;
    SmallDisk disk(app.home.defaultFolder(), QStringLiteral("2m"));
    NEED_MOUNT(disk);
    const QString database = app.home.databasePath();
    QStringList seeded;
    for (int i = 0; i < 200; ++i)
        seeded << QStringLiteral("seed%1@x.test").arg(i);
    addRows(database, seeded);

    // The inputs live outside the full file system.
    const QString file = app.home.file(QStringLiteral("import.txt"));
    QByteArray addresses;
    for (int i = 0; i < 200000; ++i)
        addresses += "imported" + QByteArray::number(i) + "@x.test\r\n";
    writeFile(file, addresses);
    const QString maildir = app.home.file(QStringLiteral("Maildir"));
    for (int i = 0; i < 400; ++i) {
        const QByteArray k = QByteArray::number(i);
        writeFile(maildir + QStringLiteral("/new/%1.M%2.disk").arg(1700000000 + i).arg(i),
                  "From: <s" + k + "@m.test>\r\nSubject: m" + k +
                      "\r\nDate: Mon, 14 Dec 2026 10:00:00 +0000\r\n\r\n" + QByteArray(20000, 'b') + "\r\n");
    }
    mail::Profile p;
    p.name = QStringLiteral("Local");
    p.incoming = QStringLiteral("maildir:") + maildir;
    QVERIFY(mail::Profiles(app.home.configFolder()).save(p));
    QVERIFY(app.settings.write(keys::Profile, QStringLiteral("Local")));

    Kestrane& w = app.window();
    disk.fill();
    if (command == QStringLiteral("add")) {
        // A single row may still fit into the journal's free pages; add until one is refused.
        app.ui.expectStartingWith(QStringLiteral("An error occurred."), Buttons::Ok, Icon::None, Answer::Ok);
        for (int i = 0; i < 5000 && app.ui.shown().isEmpty(); ++i) {
            // Long but usable: three labels of 60 letters before the domain.
            const QString label = QString(60, u'a') + u'.';
            w.master()->Text1->setText(QStringLiteral("added%1@").arg(i) + label + label + label +
                                       QStringLiteral("x.test"));
            w.tables()->cmdADD_Click();
        }
    } else if (command == QStringLiteral("import")) {
        test::expectImport(app.ui, file);
        app.ui.expectStartingWith(QStringLiteral("No address could be imported"), Buttons::Ok, Icon::None,
                                  Answer::Ok);
        w.menus()->Import_Click();
    } else {
        test::expectFilterQuestions(app.ui);
        test::expectRetrievalStart(app.ui);
        app.ui.expectStartingWith(QStringLiteral("Message "), Buttons::Ok, Icon::Exclamation, Answer::Ok);
        w.retrieval()->Command2_Click();
    }
    VERIFY_UI_DONE(app.ui);
    const QString told = app.ui.shown().last();
    qDebug("%s", qPrintable(told));
    disk.unfill();

    QCOMPARE(integrity(database), QStringLiteral("ok"));
    const QStringList master = emails(database);
    for (const QString& s : seeded)
        QVERIFY(master.contains(s));
    if (command == QStringLiteral("retrieve")) {
        // The message counts what is really in the table.
        const QRegularExpression kept(QStringLiteral("The (\\d+) messages stored before it stay"));
        const auto m = kept.match(told);
        QVERIFY2(m.hasMatch(), qPrintable(told));
        QCOMPARE(qint64(emails(database, schema::System).size()), m.captured(1).toLongLong());
    }
    // Room again: the window works on.
    w.master()->Text1->setText(QStringLiteral("after@x.test"));
    w.tables()->cmdADD_Click();
    VERIFY_UI_DONE(app.ui);
    QVERIFY(emails(database).contains(QStringLiteral("after@x.test")));
}

// A database on a read-only file system: a clear message, a write refused with
// a message, nothing changed.
void DiskTest::readOnlyDatabase() {
    test::TestApp app;
    SmallDisk disk(app.home.defaultFolder(), QStringLiteral("4m"));
    NEED_MOUNT(disk);
    addRows(app.home.databasePath(), {QStringLiteral("a@x.test"), QStringLiteral("b@x.test")});
    QVERIFY(app.settings.write(keys::Database, app.home.databasePath()));
    QVERIFY(app.settings.write(keys::LogFile, app.home.file(QStringLiteral("log.log"))));
    QVERIFY(disk.setReadOnly(true));
    {
        // The engine cannot open a write-ahead-logged file where it cannot make its
        // index file: the window says so once, naming the file, and stays usable.
        app.ui.expectStartingWith(
            QStringLiteral("The database %1 could not be opened: ").arg(app.home.databasePath()), Buttons::Ok,
            Icon::Exclamation, Answer::Ok);
        Kestrane& w = app.window();
        VERIFY_UI_DONE(app.ui);
        QCOMPARE(w.Data2()->recordCount(), qint64(0));
        app.ui.expectStartingWith(QStringLiteral("An error occurred."), Buttons::Ok, Icon::None, Answer::Ok);
        w.master()->Text1->setText(QStringLiteral("c@x.test"));
        w.tables()->cmdADD_Click();
        VERIFY_UI_DONE(app.ui);
        QCOMPARE(w.master()->Text1->text(), QStringLiteral("c@x.test")); // kept for another try
        // Every later command that meets the failure tells it again.
        QTest::qWait(1);
        for (int i = 0; i < 2; ++i) {
            test::expectExport(app.ui, app.home.file(QStringLiteral("export.txt")))
                .expectStartingWith(
                    QStringLiteral("The database %1 could not be opened: ").arg(app.home.databasePath()),
                    Buttons::Ok, Icon::Exclamation, Answer::Ok);
            w.menus()->Export_Click();
            VERIFY_UI_DONE(app.ui);
            QTest::qWait(1);
        }
    }
    QVERIFY(disk.setReadOnly(false));
    QCOMPARE(emails(app.home.databasePath()),
             QStringList({QStringLiteral("a@x.test"), QStringLiteral("b@x.test")}));
    QCOMPARE(integrity(app.home.databasePath()), QStringLiteral("ok"));
}

void DiskTest::fullDiskKeepsTheOldFile_data() {
    QTest::addColumn<QString>("command");
    for (const QString& c : saveCommands())
        QTest::newRow(qPrintable(c)) << c;
}

// Seen: "Create Group" over an existing group file on a full disk destroyed
// the old file and left a cut list. Every save replaces its file whole or
// leaves the old one as it was, and says so.
void DiskTest::fullDiskKeepsTheOldFile() {
    QFETCH(QString, command);
    test::TestApp app;
    const QString folder = app.home.file(QStringLiteral("groups"));
    SmallDisk disk(folder, QStringLiteral("256k"));
    NEED_MOUNT(disk);
    // The new text is larger than the old file and the room left together.
    QStringList rows, oldRows;
    for (int i = 0; i < 12000; ++i)
        rows << QStringLiteral("member%1@x.test").arg(i);
    for (int i = 0; i < 500; ++i)
        oldRows << QStringLiteral("old%1@x.test").arg(i);
    addRows(app.home.databasePath(), rows);
    const QString target = folder + QStringLiteral("/group.txt");
    const QByteArray old = oldRows.join(QStringLiteral("\r\n")).toUtf8();
    writeFile(target, old);
    disk.fill();

    saveWith(app, command, target, QStringLiteral("The file %1 could not be written").arg(target),
             rows.join(QStringLiteral("\r\n")));
    QCOMPARE(readFile(target), old);
    QVERIFY2(app.ui.shown().last().endsWith(QStringLiteral("The file is as it was.")),
             qPrintable(app.ui.shown().last()));
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden),
             QStringList({QStringLiteral("filler"), QStringLiteral("group.txt")}));
}

void DiskTest::settingsThatCannotBeStoredAreTold_data() {
    QTest::addColumn<QString>("command");
    QTest::newRow("Apply of the Filter heading") << QStringLiteral("filter");
    QTest::newRow("Delete of the Filter heading") << QStringLiteral("delete filter");
    QTest::newRow("Set Log Path") << QStringLiteral("log path");
    QTest::newRow("Del of the logon profile") << QStringLiteral("delete profile");
}

// Seen: with an unwritable settings file "Apply" said "Your Filter setting has
// been changed!" and the value was gone at the next start.
void DiskTest::settingsThatCannotBeStoredAreTold() {
    QFETCH(QString, command);
    test::TestApp app;
    SmallDisk disk(app.home.configFolder(), QStringLiteral("1m"));
    NEED_MOUNT(disk);
    QVERIFY(app.settings.write(keys::Filter, QStringLiteral("Returned mail")));
    if (command == QStringLiteral("delete profile"))
        QVERIFY(app.settings.write(keys::Profile, QStringLiteral("Home")));
    Kestrane& w = app.window();
    const QByteArray before = readFile(app.storage.fileFor(SettingsStore::kApp));
    QVERIFY(disk.setReadOnly(true));
    const QString refused = QStringLiteral("The setting could not be stored: %1 cannot be written.")
                                .arg(app.storage.fileFor(SettingsStore::kApp));
    if (command == QStringLiteral("filter")) {
        w.properties()->Text9->setText(QStringLiteral("Undeliverable"));
        app.ui
            .expect(QStringLiteral("Do you want to add a new or change your Returned eMail Subject Heading?"),
                    Buttons::YesNo, Icon::Question, Answer::Yes)
            .expectStartingWith(QStringLiteral("You setting is presently"), Buttons::YesNo, Icon::Question,
                                Answer::Yes)
            .expectTell(refused, Icon::Exclamation);
        w.filters()->Command8_Click();
    } else if (command == QStringLiteral("delete filter")) {
        app.ui
            .expectStartingWith(QStringLiteral("Are you sure you want to delete"), Buttons::OkCancel,
                                Icon::Question, Answer::Ok)
            .expectTell(refused, Icon::Exclamation);
        w.filters()->Command6_Click();
    } else if (command == QStringLiteral("delete profile")) {
        app.ui.expect(configtexts::AskDeleteProfile, Buttons::OkCancel, Icon::Question, Answer::Ok)
            .expectTell(refused, Icon::Exclamation);
        w.properties()->cmdDel1->click();
    } else {
        app.ui
            .expect(QStringLiteral("This will change the path to the log file. Do you wish to proceed?"),
                    Buttons::OkCancel, Icon::Question, Answer::Ok)
            .expectOpenFile(app.home.file(QStringLiteral("other.log")))
            .expectTell(refused, Icon::Exclamation);
        w.properties()->Command40->click();
    }
    VERIFY_UI_DONE(app.ui);
    QVERIFY(disk.setReadOnly(false));
    QCOMPARE(readFile(app.storage.fileFor(SettingsStore::kApp)), before);
}

QTEST_MAIN(DiskTest)
#include "test_disk.moc"
