// The open database stays the program's own: nothing but SQLite opens the file
// or its -wal/-shm, so the engine's POSIX locks hold and another process (the
// sqlite3 tool, a second Pelnar, a backup) always sees the rows the program
// commits. A foreign open and close of one of those files drops every lock the
// process holds on it; the next outside reader then believes itself alone,
// checkpoints and deletes the log, and later rows reach no other process.
#include "app/DesktopUi.h"
#include "app/Kestrane.h"
#include "app/PleaseWait.h"
#include "app/TextManipulator.h"
#include "app/commands/MenuCommands.h"
#include "database/DataView.h"
#include "database/Database.h"
#include "platform/mail/senderinternal.h"
#include "support/TestApp.h"
#include "support/files.h"
#include "support/tablerows.h"
#include "support/uiscripts.h"

#include <QFileDialog>
#include <QFileSystemModel>
#include <QLabel>
#include <QProcess>
#include <QTest>
#include <QTimer>

using namespace pelnar;
using namespace pelnar::test;

namespace {

void insertRow(Kestrane& w, const QString& email) {
    auto db = w.Data2()->database();
    QVERIFY(db);
    insertRows(**db, schema::Master, {QStringLiteral("email")}, {{email}});
}

// Shows the program's own file dialog on the folder until the folder's entries
// and their details (types, icons) are read, then closes it.
void browseWithDialog(const QString& folder, bool save) {
    auto dialog = DesktopUi::fileDialog(nullptr, QStringLiteral("All files (*)"), folder, save);
    dialog->setViewMode(QFileDialog::Detail);
    dialog->show();
    auto* model = dialog->findChild<QFileSystemModel*>();
    QVERIFY(model);
    QTRY_VERIFY_WITH_TIMEOUT(model->rowCount(model->index(folder)) >= 3, 10000);
    const QModelIndex parent = model->index(folder);
    // Ask for every detail a view asks for, then let the gatherer thread answer.
    for (int pass = 0; pass < 5; ++pass) {
        for (int r = 0; r < model->rowCount(parent); ++r)
            for (int c = 0; c < model->columnCount(parent); ++c) {
                const QModelIndex i = model->index(r, c, parent);
                model->data(i, Qt::DisplayRole);
                model->data(i, Qt::DecorationRole);
            }
        QTest::qWait(200);
    }
    dialog->close();
}

} // namespace

class DatabaseLocksTest : public QObject {
    Q_OBJECT
  private slots:
    void init() {
        if (sqliteTool().isEmpty())
            QSKIP("needs the sqlite3 tool");
    }
    void fileDialogLeavesLocksAlone_data();
    void fileDialogLeavesLocksAlone();
    void commandsNamingTheDatabaseAreRefused_data();
    void commandsNamingTheDatabaseAreRefused();
    void importWaitsForAnotherWriter();
};

void DatabaseLocksTest::fileDialogLeavesLocksAlone_data() {
    QTest::addColumn<bool>("save");
    QTest::newRow("open dialog") << false;
    QTest::newRow("save dialog") << true;
}

// Seen: File > Import, cancel the dialog, one outside read, then a new row:
// the row showed in the grid only and was lost at the next SIGTERM.
void DatabaseLocksTest::fileDialogLeavesLocksAlone() {
    QFETCH(bool, save);
    TestApp app;
    Kestrane& w = app.window();
    insertRow(w, QStringLiteral("first@example.com"));
    QCOMPARE(outsideRowCount(app.home.databasePath()), 1);

    browseWithDialog(app.home.defaultFolder(), save);
    if (QTest::currentTestFailed())
        return;

    QCOMPARE(outsideRowCount(app.home.databasePath()), 1);
    insertRow(w, QStringLiteral("second@example.com"));
    QCOMPARE(outsideRowCount(app.home.databasePath()), 2);
}

void DatabaseLocksTest::commandsNamingTheDatabaseAreRefused_data() {
    QTest::addColumn<QString>("suffix");
    QTest::newRow("database") << QString();
    QTest::newRow("write-ahead log") << QStringLiteral("-wal");
    QTest::newRow("shared memory") << QStringLiteral("-shm");
}

// "Import" and the text window's "Get File" read the file the user picks; the
// open database or its companions are refused before anything opens them.
void DatabaseLocksTest::commandsNamingTheDatabaseAreRefused() {
    QFETCH(QString, suffix);
    TestApp app;
    Kestrane& w = app.window();
    insertRow(w, QStringLiteral("first@example.com"));
    const QString target = app.home.databasePath() + suffix;
    QVERIFY(QFile::exists(target));
    const QString refused =
        QStringLiteral("%1 belongs to the open database; it cannot be used as a text file.").arg(target);

    test::expectImport(app.ui, target).expectTell(refused);
    w.menus()->Import_Click();
    VERIFY_UI_DONE(app.ui);

    w.menus()->ManipulateText_Click();
    app.ui
        .expectStartingWith(QStringLiteral("This program may not be able"), Buttons::Ok, Icon::None,
                            Answer::Ok)
        .expectOpenFile(target)
        .expectTell(refused);
    w.menus()->textManipulator()->GetFile_Click();
    VERIFY_UI_DONE(app.ui);

    // A message with the file as its attachment is stopped before it is read.
    mail::OutgoingMessage message;
    message.recipients.append(mail::Recipient{mail::RecipientType::To, QStringLiteral("to@example.com")});
    message.attachmentPath = target;
    const auto checked = mail::detail::check(message);
    QVERIFY(!checked);
    QCOMPARE(
        checked.error().userText,
        QStringLiteral("The attachment %1 cannot be read: it belongs to the open database. Nothing was sent.")
            .arg(target));

    QCOMPARE(outsideRowCount(app.home.databasePath()), 1);
    insertRow(w, QStringLiteral("second@example.com"));
    QCOMPARE(outsideRowCount(app.home.databasePath()), 2);
}

// Seen: while another connection held the write lock longer than the busy
// timeout, the rows that met it were passed over without a word (997 of 1,000
// stored). The import waits for the lock, shows that it waits, and stores
// every row.
void DatabaseLocksTest::importWaitsForAnotherWriter() {
    TestApp app;
    Kestrane& w = app.window();
    const QString file = app.home.file(QStringLiteral("addresses.txt"));
    QByteArray addresses;
    for (int i = 0; i < 1000; ++i)
        addresses += "user" + QByteArray::number(i) + "@import.test\r\n";
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly) && f.write(addresses) == addresses.size());
    f.close();

    // The tool holds the write lock a little longer than the connection's busy timeout.
    QProcess holder;
    holder.start(sqliteTool(), {app.home.databasePath()});
    QVERIFY(holder.waitForStarted(30000));
    holder.write("BEGIN IMMEDIATE;\nINSERT INTO system (email) VALUES ('other@x.test');\n"
                 ".shell echo locked; sleep 11\nCOMMIT;\n.quit\n");
    QByteArray said;
    QTRY_VERIFY_WITH_TIMEOUT((said += holder.readAllStandardOutput()).contains("locked"), 30000);

    QStringList notes;
    QTimer watch;
    auto* note = w.pleaseWait()->findChild<QLabel*>(QStringLiteral("Note"));
    QVERIFY(note);
    connect(&watch, &QTimer::timeout, [&]() {
        if (note->isVisible() && !notes.contains(note->text()))
            notes << note->text();
    });
    watch.start(50);
    test::expectImport(app.ui, file);
    w.menus()->Import_Click();
    VERIFY_UI_DONE(app.ui);
    // The window handles events while the import's bar moves: it may have seen the tool end already.
    QVERIFY(holder.state() == QProcess::NotRunning || holder.waitForFinished(30000));
    QCOMPARE(outsideRowCount(app.home.databasePath()), 1000);
    QCOMPARE(notes,
             QStringList{QStringLiteral("Waiting for another program to finish with the database...")});
}

QTEST_MAIN(DatabaseLocksTest)
#include "test_database_locks.moc"
