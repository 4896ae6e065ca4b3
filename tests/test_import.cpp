#include "app/Kestrane.h"
#include "app/PleaseWait.h"
#include "app/commands/MenuCommands.h"
#include "app/frmIMport.h"
#include "database/DataView.h"
#include "importexport/addressimport.h"
#include "support/PostgresServer.h"
#include "support/TestApp.h"
#include "support/files.h"
#include "support/tablerows.h"
#include "support/uiscripts.h"

#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QTest>

using namespace pelnar;
using namespace pelnar::test;

namespace {

// The emails of a table in the order the rows were stored.
QStringList stored(Kestrane& w, const QString& table = schema::Master) {
    auto db = w.Data2()->database();
    if (!db)
        return {QStringLiteral("<no database>")};
    return test::selectColumn(**db, QStringLiteral("SELECT email FROM \"%1\" ORDER BY rowid").arg(table));
}

void add(Kestrane& w, const QString& email, const QString& name = {}) {
    std::vector<std::pair<QString, QString>> fields{{QStringLiteral("email"), email}};
    if (!name.isEmpty())
        fields.emplace_back(QStringLiteral("name"), name);
    QVERIFY(w.Data2()->addNew(fields));
}

} // namespace

class ImportTest : public QObject {
    Q_OBJECT
  private slots:
    void importReadsBackAnExport_data() { test::addEngineRows(); }
    void importReadsBackAnExport();
    void importKeepsWhatMasterHoldsAndSkipsRepeats_data() { test::addEngineRows(); }
    void importKeepsWhatMasterHoldsAndSkipsRepeats();
    void csvWithNamesStoresNamesAndCounts_data() { test::addEngineRows(); }
    void csvWithNamesStoresNamesAndCounts();
    void fileWithoutAtAddsNothingAndClosesBothWindows_data() { test::addEngineRows(); }
    void fileWithoutAtAddsNothingAndClosesBothWindows();
    void cancelShowsNothing();
    void unusableFileChangesNothing_data();
    void unusableFileChangesNothing();
    void failureBeforeTheFirstRowKeepsTheImportWindow();
    void saveAsWritesTheWholeText_data();
    void saveAsWritesTheWholeText();
};

void ImportTest::importReadsBackAnExport() {
    QFETCH(QString, engine);
    test::TestApp app;
    app.useEngine(engine);
    Kestrane& w = app.window();
    for (const char* e : {"one@x.com", "two@y.org", "three@z.net"})
        add(w, QString::fromLatin1(e));
    const QString file = app.home.file(QStringLiteral("export.csv"));
    test::expectExport(app.ui, file).expectTell(QStringLiteral("Finished!"));
    w.Export()->trigger();
    QVERIFY(w.Data2()->execute(Statement::deleteAll(schema::Master)));

    test::expectImport(app.ui, file);
    w.Import()->trigger();
    VERIFY_UI_DONE(app.ui);
    // Rows go in from the last line of the file to the first.
    QCOMPARE(stored(w), (QStringList{"three@z.net", "two@y.org", "one@x.com"}));
    QCOMPARE(w.Data2()->recordCount(), 3);
    QVERIFY(!w.menus()->importWindow());
    QVERIFY(!w.pleaseWait()->isVisible());
}

void ImportTest::importKeepsWhatMasterHoldsAndSkipsRepeats() {
    QFETCH(QString, engine);
    test::TestApp app;
    app.useEngine(engine);
    Kestrane& w = app.window();
    add(w, QStringLiteral("known@x.com"), QStringLiteral("Known"));
    // A search result is on view: the import refreshes that same selection.
    w.Data2()->setRecordSource(
        Query::contains(schema::Master, QStringLiteral("email"), QStringLiteral("y.org")));
    const QString file = app.home.file(QStringLiteral("list.csv"));
    writeFile(file, "Name,Email\r\nAnn,new@y.org\nKnown,KNOWN@x.com\r\nAgain,new@y.org\r\n");
    test::expectImport(app.ui, file);
    // A header naming the e-mail column makes it a CSV file with names.
    app.ui.expectTell(
        QStringLiteral("Import finished: 1 added, 2 already in the list, 0 on the do-not-mail list, "
                       "0 not an address."));
    w.Import()->trigger();
    VERIFY_UI_DONE(app.ui);
    QCOMPARE(stored(w), (QStringList{"known@x.com", "new@y.org"}));
    QCOMPARE(w.Data2()->recordCount(), 1);
    QCOMPARE(w.Data2()->text(QStringLiteral("name")), QStringLiteral("Ann"));
    w.Data2()->setRecordSource(Query::wholeTable(schema::Master));
    QVERIFY(w.Data2()->refresh());
    QCOMPARE(w.Data2()->text(QStringLiteral("name")), QStringLiteral("Known"));
}

// A CSV file with a header: names go into master, an address already there
// keeps its name, and the closing message counts what happened to each row.
void ImportTest::csvWithNamesStoresNamesAndCounts() {
    QFETCH(QString, engine);
    test::TestApp app;
    app.useEngine(engine);
    Kestrane& w = app.window();
    add(w, QStringLiteral("known@x.com"), QStringLiteral("Old name"));
    const QString file = app.home.file(QStringLiteral("people.csv"));
    writeFile(file,
              QStringLiteral("\uFEFFName;E-Mail\r\nAnn;a@x.com\r\n\"New; name\";KNOWN@x.com\r\nX;junk\r\n"
                             "\"Line\r\nbreak\";b@y.org\r\n")
                  .toUtf8());
    test::expectImport(app.ui, file);
    app.ui.expectTell(
        QStringLiteral("Import finished: 2 added, 1 already in the list, 0 on the do-not-mail list, "
                       "1 not an address.\nNot an address: \"junk\""));
    w.Import()->trigger();
    VERIFY_UI_DONE(app.ui);
    QVERIFY(!w.menus()->importWindow());
    QVERIFY(!w.pleaseWait()->isVisible());
    QCOMPARE(stored(w), (QStringList{"known@x.com", "a@x.com", "b@y.org"}));
    QCOMPARE(w.Data2()->recordCount(), 3);
    QStringList names;
    for (w.Data2()->moveFirst(); !w.Data2()->eof(); w.Data2()->moveNext())
        names << w.Data2()->text(QStringLiteral("name"));
    QCOMPARE(names, (QStringList{"Old name", "Ann", "Line\r\nbreak"}));
}

void ImportTest::fileWithoutAtAddsNothingAndClosesBothWindows() {
    QFETCH(QString, engine);
    test::TestApp app;
    app.useEngine(engine);
    Kestrane& w = app.window();
    const QString file = app.home.file(QStringLiteral("plain.txt"));
    writeFile(file, "no addresses\r\nhere, at all\r\n");
    test::expectImport(app.ui, file);
    w.Import()->trigger();
    VERIFY_UI_DONE(app.ui);
    QCOMPARE(stored(w), QStringList{});
    QVERIFY(!w.menus()->importWindow());
    QVERIFY(!w.pleaseWait()->isVisible());
}

void ImportTest::cancelShowsNothing() {
    test::TestApp app;
    Kestrane& w = app.window();
    test::expectImport(app.ui, std::nullopt);
    w.Import()->trigger();
    VERIFY_UI_DONE(app.ui);
    QVERIFY(!w.menus()->importWindow());
    QVERIFY(!w.pleaseWait()->isVisible());
}

void ImportTest::unusableFileChangesNothing_data() {
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("message"); // start of the message; %1 is the file
    for (const QString& engine : test::engines()) {
        const QByteArray name = engine.toUtf8();
        const char* e = name.constData();
        QTest::addRow("%s, binary", e)
            << engine << QStringLiteral("binary") << QStringLiteral("The file %1 is not a text file.");
        QTest::addRow("%s, missing", e)
            << engine << QStringLiteral("missing") << QStringLiteral("The file %1 could not be read");
        QTest::addRow("%s, folder", e)
            << engine << QStringLiteral("folder") << QStringLiteral("The file %1 could not be read");
        QTest::addRow("%s, too large", e) << engine << QStringLiteral("large") << addressimport::TooLarge;
    }
}

void ImportTest::unusableFileChangesNothing() {
    QFETCH(QString, engine);
    QFETCH(QString, kind);
    QFETCH(QString, message);
    test::TestApp app;
    app.useEngine(engine);
    Kestrane& w = app.window();
    add(w, QStringLiteral("kept@x.com"));
    const QString file = app.home.file(QStringLiteral("input"));
    if (kind == QStringLiteral("binary")) {
        writeFile(file, QByteArray("a@x.com\r\n\0\x01\x02 b@y.org\r\n", 20));
    } else if (kind == QStringLiteral("folder")) {
        QVERIFY(QDir().mkpath(file));
    } else if (kind == QStringLiteral("large")) {
        QFile f(file); // sparse: costs no disk space
        QVERIFY(f.open(QIODevice::WriteOnly));
        QVERIFY(f.resize(addressimport::kMaxFileBytes + 1));
    }
    test::expectImport(app.ui, file);
    app.ui.expectStartingWith(message.contains(QStringLiteral("%1")) ? message.arg(file) : message,
                              Buttons::Ok, Icon::None, Answer::Ok);
    w.Import()->trigger();
    VERIFY_UI_DONE(app.ui);
    QCOMPARE(stored(w), QStringList{QStringLiteral("kept@x.com")});
    QVERIFY(!w.menus()->importWindow());
    QVERIFY(!w.pleaseWait()->isVisible());
}

void ImportTest::failureBeforeTheFirstRowKeepsTheImportWindow() {
    test::TestApp app;
    Kestrane& w = app.window();
    const QString file = app.home.file(QStringLiteral("list.csv"));
    writeFile(file, "Ann ann@x.com\r\nbob@y.org\r\n");
    // A database path that is a folder: the master view cannot store rows.
    const QString folder = app.home.file(QStringLiteral("not-a-database"));
    QVERIFY(QDir().mkpath(folder));
    w.Data2()->setDatabaseName(folder);
    test::expectImport(app.ui, file);
    app.ui.expectStartingWith(QStringLiteral("The database %1 could not be opened").arg(folder), Buttons::Ok,
                              Icon::None, Answer::Ok);
    w.Import()->trigger();
    VERIFY_UI_DONE(app.ui);
    frmIMport* window = w.menus()->importWindow();
    QVERIFY(window);
    QVERIFY(window->isVisible());
    QCOMPARE(window->windowTitle(), QStringLiteral("Import Into Pelnar"));
    QCOMPARE(window->Text1->toPlainText(), QStringLiteral("Ann,ann@x.com,bob@y.org"));
    QVERIFY(!w.pleaseWait()->isVisible());

    const QString saved = app.home.file(QStringLiteral("prepared.txt"));
    app.ui.expectSaveFile(saved);
    window->SaveAs->trigger();
    VERIFY_UI_DONE(app.ui);
    QCOMPARE(readFile(saved), QByteArray("Ann,ann@x.com,bob@y.org\r\n"));
}

void ImportTest::saveAsWritesTheWholeText_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("showsPart");
    QTest::newRow("short, with lines") << QStringLiteral("a@x.com,b@y.org\r\nc@z.net") << false;
    QString longText;
    for (int i = 0; longText.size() <= frmIMport::kShownChars * 3; ++i)
        longText += QStringLiteral("user%1@example.com,").arg(i);
    QTest::newRow("longer than the box shows") << longText << true;
}

void ImportTest::saveAsWritesTheWholeText() {
    QFETCH(QString, text);
    QFETCH(bool, showsPart);
    test::TestApp app;
    frmIMport window(app.ui);
    window.setText(text);
    QCOMPARE(window.showsPart(), showsPart);
    QVERIFY(window.Text1->toPlainText().size() < frmIMport::kShownChars + 200);
    const QString saved = app.home.file(QStringLiteral("saved.txt"));
    app.ui.expectSaveFile(saved).expectSaveFile(std::nullopt);
    window.SaveAs->trigger();
    QCOMPARE(readFile(saved), (text + QStringLiteral("\r\n")).toUtf8());
    // Cancelled: nothing is written.
    QVERIFY(QFile::remove(saved));
    window.SaveAs->trigger();
    QVERIFY(!QFile::exists(saved));
    VERIFY_UI_DONE(app.ui);
}

QTEST_MAIN(ImportTest)
#include "test_import.moc"
