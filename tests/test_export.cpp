#include "app/Kestrane.h"
#include "app/ResultLine.h"
#include "app/TextManipulator.h"
#include "app/commands/MenuCommands.h"
#include "database/DataView.h"
#include "importexport/addressexport.h"
#include "platform/paths.h"
#include "support/TestApp.h"
#include "support/files.h"
#include "support/uiscripts.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

using namespace pelnar;
using namespace pelnar::test;

namespace {

void add(Kestrane& w, const QString& email) {
    QVERIFY(w.Data2()->addNew({{QStringLiteral("email"), email}}));
}

} // namespace

class ExportTest : public QObject {
    Q_OBJECT
  private slots:
    void exportWritesEveryRow_data();
    void exportWritesEveryRow();
    void csvCellsAreNeverFormulas_data();
    void csvCellsAreNeverFormulas();
    void exportAfterSearchWritesAndShowsTheWholeTable();
    void exportCancelledWritesNothing();
    void exportListAs_data();
    void exportListAs();
    void exportToAnUnwritablePlaceSaysSo();
    void helpOpensTheHelpDocument();
    void helpThatCannotOpenSaysSo();
    void helpThroughTheDesktopsOpener_data();
    void helpThroughTheDesktopsOpener();
    void helpDocumentHasTheSectionsTheLabelsName();
    void manipulateTextOpensOneWindow();
};

void ExportTest::exportWritesEveryRow_data() {
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("empty master gives an empty file")
        << QStringList{} << QStringLiteral("empty.csv") << QByteArray();
    QTest::newRow("name without extension") << QStringList{"a@x.com", "b@y.org"} << QStringLiteral("list")
                                            << QByteArray("a@x.com\r\nb@y.org\r\n");
    QTest::newRow("empty email gives an empty line")
        << QStringList{"a@x.com", "", "zoë@exämple.de"} << QStringLiteral("list.txt")
        << QStringLiteral("a@x.com\r\n\r\nzoë@exämple.de\r\n").toUtf8();
    const QString longAddress = QString(300, u'a') + QStringLiteral("@example.com");
    QTest::newRow("a long address is written whole")
        << QStringList{longAddress, "b@y.org"} << QStringLiteral("long.txt")
        << (longAddress + QStringLiteral("\r\nb@y.org\r\n")).toUtf8();
}

void ExportTest::exportWritesEveryRow() {
    QFETCH(QStringList, rows);
    QFETCH(QString, fileName);
    QFETCH(QByteArray, content);
    test::TestApp app;
    Kestrane& w = app.window();
    for (const QString& r : rows)
        add(w, r);
    const QString file = app.home.file(fileName);
    QFile old(file); // an older file of that name is replaced
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("older content\r\n");
    old.close();
    test::expectExport(app.ui, file).expectTell(QStringLiteral("Finished!"));
    w.Export()->trigger();
    VERIFY_UI_DONE(app.ui);
    QCOMPARE(readFile(file), content);
    QCOMPARE(w.resultLine()->text(),
             QStringLiteral("Exported %1 to %2.")
                 .arg(rows.size() == 1 ? QStringLiteral("1 row") : QStringLiteral("%1 rows").arg(rows.size()),
                      file));
}

// "Export list as": two formats of the whole list or of the search on view;
// the CSV reads back through File > Import with its names, and the grid keeps
// showing what it showed.
void ExportTest::exportListAs_data() {
    QTest::addColumn<QString>("action");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("shownAfter");
    QTest::newRow("addresses, whole list")
        << QStringLiteral("ExportAddresses") << QByteArray("a@x.com\r\nb@y.org\r\nc@y.org\r\n") << 2;
    QTest::newRow("CSV, whole list")
        << QStringLiteral("ExportCsv")
        << QStringLiteral("email,name\r\na@x.com,\"Doe, Ann\"\r\nb@y.org,\"Bob \"\"B\"\"\"\r\nc@y.org,\r\n")
               .toUtf8()
        << 2;
    QTest::newRow("addresses, current search")
        << QStringLiteral("ExportSearchAddresses") << QByteArray("b@y.org\r\nc@y.org\r\n") << 2;
    QTest::newRow("CSV, current search")
        << QStringLiteral("ExportSearchCsv")
        << QStringLiteral("email,name\r\nb@y.org,\"Bob \"\"B\"\"\"\r\nc@y.org,\r\n").toUtf8() << 2;
}

void ExportTest::exportListAs() {
    QFETCH(QString, action);
    QFETCH(QByteArray, content);
    QFETCH(int, shownAfter);
    test::TestApp app;
    Kestrane& w = app.window();
    QVERIFY(w.Data2()->addNew({{QStringLiteral("email"), QStringLiteral("a@x.com")},
                               {QStringLiteral("name"), QStringLiteral("Doe, Ann")}}));
    QVERIFY(w.Data2()->addNew({{QStringLiteral("email"), QStringLiteral("b@y.org")},
                               {QStringLiteral("name"), QStringLiteral("Bob \"B\"")}}));
    add(w, QStringLiteral("c@y.org"));
    w.Data2()->setRecordSource(
        Query::contains(schema::Master, QStringLiteral("email"), QStringLiteral("y.org")));
    QVERIFY(w.Data2()->refresh());
    const QString file = app.home.file(QStringLiteral("out.csv"));
    app.ui.expectSaveFile(file);
    w.findChild<QAction*>(action)->trigger();
    VERIFY_UI_DONE(app.ui);
    QCOMPARE(w.resultLine()->text(),
             QStringLiteral("Wrote %1 addresses to %2.").arg(action.contains(u"Search") ? 2 : 3).arg(file));
    QCOMPARE(readFile(file), content);
    QCOMPARE(w.Data2()->recordCount(), shownAfter);

    if (!action.contains(u"Csv"))
        return;
    // Read back into an empty list: the same addresses with the same names.
    QVERIFY(w.Data2()->execute(Statement::deleteAll(schema::Master)));
    const qint64 rows = action.contains(u"Search") ? 2 : 3;
    test::expectImport(app.ui, file);
    app.ui.expectTell(QStringLiteral("Import finished: %1 added, 0 already in the list, 0 on the do-not-mail "
                                     "list, 0 not an address.")
                          .arg(rows));
    w.Import()->trigger();
    VERIFY_UI_DONE(app.ui);
    w.Data2()->setRecordSource(Query::wholeTable(schema::Master));
    QVERIFY(w.Data2()->refresh());
    QCOMPARE(w.Data2()->recordCount(), rows);
    QVERIFY(importexport::writeAddressesCsv(w.Data2()->rowSet(), file + QStringLiteral(".again")));
    QCOMPARE(readFile(file + QStringLiteral(".again")), content);
}

// A cell that starts with "=", "+", "-", "@", a tab or a carriage return is a
// formula to a spreadsheet that opens the file: the CSV writes it in quotes
// after a single quote, which a spreadsheet shows as text. File > Import
// reads the file back to the same addresses and names (the import trims the
// blanks around a name, as it does for any file).
void ExportTest::csvCellsAreNeverFormulas_data() {
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("line"); // the record written for the row
    const QString a = QStringLiteral("a@x.com");
    QTest::newRow("=") << a << QStringLiteral("=HYPERLINK(\"http://x.test\",\"see\")")
                       << QByteArray("a@x.com,\"'=HYPERLINK(\"\"http://x.test\"\",\"\"see\"\")\"");
    QTest::newRow("+") << a << QStringLiteral("+1") << QByteArray("a@x.com,\"'+1\"");
    QTest::newRow("-") << a << QStringLiteral("-2+3") << QByteArray("a@x.com,\"'-2+3\"");
    QTest::newRow("@") << a << QStringLiteral("@SUM(A1:A2)") << QByteArray("a@x.com,\"'@SUM(A1:A2)\"");
    QTest::newRow("tab") << a << QStringLiteral("\t=1") << QByteArray("a@x.com,\"'\t=1\"");
    QTest::newRow("carriage return") << a << QStringLiteral("\r=1") << QByteArray("a@x.com,\"'\r=1\"");
    QTest::newRow("a quote before a formula") << a << QStringLiteral("'=1") << QByteArray("a@x.com,\"''=1\"");
    QTest::newRow("two quotes before a formula")
        << a << QStringLiteral("''-1") << QByteArray("a@x.com,\"'''-1\"");
    QTest::newRow("a quote before text") << a << QStringLiteral("'Ann'") << QByteArray("a@x.com,'Ann'");
    QTest::newRow("signs inside") << a << QStringLiteral("Ann-Marie =+@")
                                  << QByteArray("a@x.com,Ann-Marie =+@");
    QTest::newRow("address with =") << QStringLiteral("=a@x.com") << QStringLiteral("A")
                                    << QByteArray("\"'=a@x.com\",A");
    QTest::newRow("address with +") << QStringLiteral("+a@x.com") << QString()
                                    << QByteArray("\"'+a@x.com\",");
    QTest::newRow("address with -") << QStringLiteral("-a@x.com") << QStringLiteral("-")
                                    << QByteArray("\"'-a@x.com\",\"'-\"");
}

void ExportTest::csvCellsAreNeverFormulas() {
    QFETCH(QString, email);
    QFETCH(QString, name);
    QFETCH(QByteArray, line);
    test::TestApp app;
    Kestrane& w = app.window();
    QVERIFY(w.Data2()->addNew({{QStringLiteral("email"), email}, {QStringLiteral("name"), name}}));
    const QString file = app.home.file(QStringLiteral("list.csv"));
    app.ui.expectSaveFile(file);
    w.findChild<QAction*>(QStringLiteral("ExportCsv"))->trigger();
    VERIFY_UI_DONE(app.ui);
    QCOMPARE(readFile(file), "email,name\r\n" + line + "\r\n");

    QVERIFY(w.Data2()->execute(Statement::deleteAll(schema::Master)));
    test::expectImport(app.ui, file);
    app.ui.expectTell(QStringLiteral(
        "Import finished: 1 added, 0 already in the list, 0 on the do-not-mail list, 0 not an address."));
    w.Import()->trigger();
    VERIFY_UI_DONE(app.ui);
    w.Data2()->setRecordSource(Query::wholeTable(schema::Master));
    QVERIFY(w.Data2()->refresh());
    QCOMPARE(w.Data2()->recordCount(), 1);
    QCOMPARE(w.Data2()->text(QStringLiteral("email")), email);
    QCOMPARE(w.Data2()->text(QStringLiteral("name")), name.trimmed());
}

void ExportTest::exportAfterSearchWritesAndShowsTheWholeTable() {
    test::TestApp app;
    Kestrane& w = app.window();
    for (const char* e : {"one@x.com", "two@y.org", "three@x.com"})
        add(w, QString::fromLatin1(e));
    w.Data2()->setRecordSource(
        Query::contains(schema::Master, QStringLiteral("email"), QStringLiteral("y.org")));
    QVERIFY(w.Data2()->refresh());
    QCOMPARE(w.Data2()->recordCount(), 1);
    const QString file = app.home.file(QStringLiteral("all.txt"));
    QFile old(file);
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("an older and longer file that is replaced\r\n");
    old.close();
    test::expectExport(app.ui, file).expectTell(QStringLiteral("Finished!"));
    w.Export()->trigger();
    VERIFY_UI_DONE(app.ui);
    QCOMPARE(readFile(file), QByteArray("one@x.com\r\ntwo@y.org\r\nthree@x.com\r\n"));
    QCOMPARE(w.Data2()->recordSource(), Query::wholeTable(schema::Master));
    QCOMPARE(w.Data2()->recordCount(), 3);
}

void ExportTest::exportCancelledWritesNothing() {
    test::TestApp app;
    Kestrane& w = app.window();
    add(w, QStringLiteral("a@x.com"));
    test::expectExport(app.ui, std::nullopt);
    w.Export()->trigger();
    VERIFY_UI_DONE(app.ui);
    const QStringList files = QDir(app.home.defaultFolder()).entryList(QDir::Files);
    QVERIFY2(files.filter(QStringLiteral("Pelnar.db")) == files, qPrintable(files.join(u' ')));
}

void ExportTest::exportToAnUnwritablePlaceSaysSo() {
    test::TestApp app;
    Kestrane& w = app.window();
    add(w, QStringLiteral("a@x.com"));
    const QString file = app.home.file(QStringLiteral("no/such/folder/list.txt"));
    test::expectExport(app.ui, file)
        .expectStartingWith(QStringLiteral("The file %1 could not be written").arg(file), Buttons::Ok,
                            Icon::Exclamation, Answer::Ok);
    w.Export()->trigger();
    VERIFY_UI_DONE(app.ui);
    QVERIFY(!QFile::exists(file));
    QCOMPARE(w.Data2()->recordCount(), 1); // the view stays usable
}

void ExportTest::helpOpensTheHelpDocument() {
    test::TestApp app;
    Kestrane& w = app.window();
    QList<QUrl> opened;
    w.menus()->setHelpLauncher([&](const QUrl& url) {
        opened << url;
        return true;
    });
    const QFileInfo help(platform::helpDocument());
    QVERIFY(help.exists());
    app.ui.expectTell(
        QStringLiteral("If the help file does not appear within a few seconds just search for and double "
                       "click on index.html. It's usually in the %1 folder")
            .arg(help.absolutePath() + u'/'));
    w.HelpFile()->trigger();
    VERIFY_UI_DONE(app.ui);
    QCOMPARE(opened, QList<QUrl>{QUrl::fromLocalFile(help.absoluteFilePath())});
}

void ExportTest::helpThatCannotOpenSaysSo() {
    test::TestApp app;
    Kestrane& w = app.window();
    w.menus()->setHelpLauncher([](const QUrl&) { return false; });
    app.ui
        .expectStartingWith(QStringLiteral("If the help file does not appear"), Buttons::Ok, Icon::None,
                            Answer::Ok)
        .expectTell(QStringLiteral("The help document %1 could not be opened.")
                        .arg(QFileInfo(platform::helpDocument()).absoluteFilePath()),
                    Icon::Exclamation);
    w.HelpFile()->trigger();
    VERIFY_UI_DONE(app.ui);
}

void ExportTest::helpThroughTheDesktopsOpener_data() {
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<bool>("told");
    QTest::newRow("a viewer shows it") << 0 << false;
    // Seen: with no viewer set up the opener failed and the window said nothing.
    QTest::newRow("no viewer set up") << 3 << true;
    QTest::newRow("the viewer failed") << 4 << true;
}

void ExportTest::helpThroughTheDesktopsOpener() {
    QFETCH(int, exitCode);
    QFETCH(bool, told);
    QTemporaryDir bin;
    QVERIFY(bin.isValid());
    QFile opener(bin.path() + QStringLiteral("/xdg-open"));
    QVERIFY(opener.open(QIODevice::WriteOnly));
    opener.write(QStringLiteral("#!/bin/sh\nprintf '%s' \"$1\" > \"%1/opened\"\n"
                                "echo \"xdg-open: no method available for opening '$1'\" >&2\nexit %2\n")
                     .arg(bin.path())
                     .arg(exitCode)
                     .toUtf8());
    opener.close();
    opener.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QByteArray oldPath = qgetenv("PATH");
    qputenv("PATH", bin.path().toLocal8Bit() + ':' + oldPath);
    test::TestApp app;
    Kestrane& w = app.window();
    const QString help = QFileInfo(platform::helpDocument()).absoluteFilePath();
    app.ui.expectStartingWith(QStringLiteral("If the help file does not appear"), Buttons::Ok, Icon::None,
                              Answer::Ok);
    if (told)
        app.ui.expectTell(QStringLiteral("The help document %1 could not be opened.").arg(help),
                          Icon::Exclamation);
    w.HelpFile()->trigger();
    qputenv("PATH", oldPath);
    VERIFY_UI_DONE(app.ui);
    QCOMPARE(readFile(bin.path() + QStringLiteral("/opened")), help.toUtf8());
}

void ExportTest::helpDocumentHasTheSectionsTheLabelsName() {
    const QString html = QString::fromUtf8(readFile(platform::helpDocument()));
    for (const char* anchor : {"id=\"section-2\"", "id=\"function-a\"", "id=\"function-b\"",
                               "id=\"section-3\"", "id=\"section-3-1\""})
        QVERIFY2(html.contains(QString::fromLatin1(anchor)), anchor);
    for (const char* heading : {">Section 2:", ">Section 3:", ">Section 3.1:"})
        QVERIFY2(html.contains(QString::fromLatin1(heading)), heading);
}

void ExportTest::manipulateTextOpensOneWindow() {
    test::TestApp app;
    Kestrane& w = app.window();
    QVERIFY(!w.menus()->textManipulator());
    w.ManipulateText()->trigger();
    TextManipulator* first = w.menus()->textManipulator();
    QVERIFY(first);
    QVERIFY(first->isVisible());
    QVERIFY(!first->isModal());
    QCOMPARE(first->windowTitle(), QStringLiteral("Text Manipulator"));
    w.ManipulateText()->trigger();
    QCOMPARE(w.menus()->textManipulator(), first);
    VERIFY_UI_DONE(app.ui);
}

QTEST_MAIN(ExportTest)
#include "test_export.moc"
