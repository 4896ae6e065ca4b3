// "Delete A Record" deletes the row whose address the grid showed, as it is
// stored, even when another program has changed the table since the grid was
// filled: SQLite reuses row ids, so an old id may name a row the user never saw.
#include "app/GridModel.h"
#include "app/Kestrane.h"
#include "app/commands/TableCommands.h"
#include "app/pages/MasterPage.h"
#include "database/DataView.h"
#include "database/Database.h"
#include "support/TestApp.h"
#include "support/files.h"
#include "support/tablerows.h"

#include <QTableView>
#include <QTest>

using namespace pelnar;
using namespace pelnar::test;

class StaleRowsTest : public QObject {
    Q_OBJECT
  private slots:
    void deleteARecordDeletesTheShownAddress_data();
    void deleteARecordDeletesTheShownAddress();
};

void StaleRowsTest::deleteARecordDeletesTheShownAddress_data() {
    QTest::addColumn<QString>("outside"); // what a second program does after the grid was filled
    QTest::addColumn<QString>("left");    // master afterwards, by row id
    QTest::addColumn<bool>("gone");       // the shown row was no longer there
    QTest::newRow("nothing") << QString() << QStringLiteral("b@x.test") << false;
    QTest::newRow("all deleted, a new row takes the old id")
        << QStringLiteral("DELETE FROM master; INSERT INTO master (email) VALUES ('new@x.test');")
        << QStringLiteral("new@x.test") << true;
    QTest::newRow("the shown row moved to another id")
        << QStringLiteral("DELETE FROM master WHERE email = 'a@x.test'; "
                          "INSERT INTO master (email) VALUES ('a@x.test');")
        << QStringLiteral("b@x.test") << false;
    QTest::newRow("the shown address now in other letters")
        << QStringLiteral("UPDATE master SET email = 'A@X.TEST' WHERE email = 'a@x.test';")
        << QStringLiteral("A@X.TEST\nb@x.test") << true;
}

void StaleRowsTest::deleteARecordDeletesTheShownAddress() {
    QFETCH(QString, outside);
    QFETCH(QString, left);
    QFETCH(bool, gone);
    if (sqliteTool().isEmpty())
        QSKIP("needs the sqlite3 tool");
    TestApp app;
    Kestrane& w = app.window();
    {
        auto db = w.Data2()->database();
        QVERIFY(db);
        insertRows(**db, schema::Master, {QStringLiteral("email")},
                   rowsOf({QStringLiteral("a@x.test"), QStringLiteral("b@x.test")}));
    }
    QVERIFY(w.Data2()->refresh());
    QCOMPARE(w.grid5()->cellText(0, 0).trimmed(), QStringLiteral("a@x.test"));
    w.master()->MSFlexGrid5->setCurrentIndex(w.grid5()->index(0, 0));
    if (!outside.isEmpty())
        QCOMPARE(runSqlite(app.home.databasePath(), outside).trimmed(), QString());

    app.ui
        .expectTell(
            QStringLiteral("To delete a record, click on the record you wish to delete and then press "
                           "this button"),
            Icon::Information)
        .expect(QStringLiteral("Are you sure you want to delete this record?"), Buttons::OkCancel,
                Icon::Question, Answer::Ok);
    if (gone)
        app.ui.expectTell(QStringLiteral("a@x.test is no longer in the database; nothing was deleted."),
                          Icon::Information);
    w.tables()->Command43_Click();
    VERIFY_UI_DONE(app.ui);
    QCOMPARE(runSqlite(app.home.databasePath(), QStringLiteral("SELECT email FROM master ORDER BY email"))
                 .trimmed(),
             left);
}

QTEST_MAIN(StaleRowsTest)
#include "test_stale_rows.moc"
