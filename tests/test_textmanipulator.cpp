#include "app/Kestrane.h"
#include "app/PleaseWait.h"
#include "app/TextManipulator.h"
#include "app/commands/MenuCommands.h"
#include "app/controls.h"
#include "app/databasechoice.h"
#include "database/DataView.h"
#include "importexport/listcleaning.h"
#include "settings/SettingsStore.h"
#include "support/TestApp.h"
#include "support/files.h"
#include "support/uiscripts.h"

#include <QAction>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QTableView>
#include <QTest>

using namespace pelnar;
using namespace pelnar::test;

namespace {

const QString kCommasQuestion = QStringLiteral("This command will put the contents of the view box into the "
                                               "correct file format for import. See the help file "
                                               "(Press F1)section 3.1. Please ensure that the last line has "
                                               "a comma after it else the program won't see it.");
const QString kFilterAdvice = QStringLiteral("This function will remove all lines that do not contain the "
                                             "character in the box to the left of this command. "
                                             "This function can only be performed from a file. You will be "
                                             "asked to choose a file. If you want to perform "
                                             "this function with the contents of the view box then save the "
                                             "contents to a file using the File>Save File As "
                                             "Text command.");
const QString kGetFileAdvice = QStringLiteral("This program may not be able to import very large files or "
                                              "may seem to hang momentarily whilst importing large "
                                              "files");

QString boxText(TextManipulator& t) {
    return importexport::withCrlf(t.Text3->toPlainText());
}

QStringList importRows(TextManipulator& t) {
    QStringList out;
    auto db = t.Data1->database();
    if (!db)
        return {QStringLiteral("<no database>")};
    QSqlQuery q((*db)->connection());
    q.exec(QStringLiteral("SELECT email FROM import ORDER BY rowid"));
    while (q.next())
        out << q.value(0).toString();
    return out;
}

TextManipulator& open(Kestrane& w) {
    w.ManipulateText()->trigger();
    return *w.menus()->textManipulator();
}

} // namespace

class TextManipulatorTest : public QObject {
    Q_OBJECT
  private slots:
    void transformations_data();
    void transformations();
    void controlsAndCaptions_data();
    void controlsAndCaptions();
    void buttonsTransformTheViewBox_data();
    void buttonsTransformTheViewBox();
    void lineFilterKeepsFileOrder();
    void lineFilterNeedsACharacter();
    void getFileReplacesTheViewBox();
    void saveWritesTheViewBox();
    void importThenExportGivesTheSameAddresses();
    void exportOfAnEmptyTableGivesAnEmptyFile();
    void deleteAllAsksFirst();
    void usesTheDefaultDatabaseWhateverTheSetting();
};

void TextManipulatorTest::transformations_data() {
    QTest::addColumn<QString>("op");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("find");
    QTest::addColumn<QString>("replacement");
    QTest::addColumn<QString>("expected");
    QTest::newRow("replace every occurrence, case-sensitive") << "replace"
                                                              << "Bob b@x.com BOB Bob"
                                                              << "Bob"
                                                              << "C"
                                                              << "C b@x.com BOB C";
    QTest::newRow("replace with nothing") << "replace"
                                          << "<a@x.com>"
                                          << "<"
                                          << ""
                                          << "a@x.com>";
    QTest::newRow("empty find text changes nothing") << "replace"
                                                     << "abc"
                                                     << ""
                                                     << "x"
                                                     << "abc";
    QTest::newRow("replacement containing the find text") << "replace"
                                                          << "a,b"
                                                          << ","
                                                          << ",,"
                                                          << "a,,b";
    QTest::newRow("spaces to commas") << "space"
                                      << "a@x.com b@y.org c@z.net "
                                      << ""
                                      << ""
                                      << "a@x.com,b@y.org,c@z.net,";
    QTest::newRow("semicolons to commas") << "semicolon"
                                          << "a@x.com;b@y.org; c@z.net"
                                          << ""
                                          << ""
                                          << "a@x.com,b@y.org, c@z.net";
    QTest::newRow("commas to lines: no final comma drops the last") << "commas"
                                                                    << "a@x.com,b@y.org,c@z.net"
                                                                    << ""
                                                                    << ""
                                                                    << "b@y.org\r\na@x.com\r\n";
    QTest::newRow("commas to lines: a final comma keeps all, last first")
        << "commas"
        << "a@x.com,b@y.org,c@z.net,"
        << ""
        << ""
        << "c@z.net\r\nb@y.org\r\na@x.com\r\n";
    QTest::newRow("commas to lines: no comma at all gives nothing") << "commas"
                                                                    << "a@x.com"
                                                                    << ""
                                                                    << ""
                                                                    << "";
    QTest::newRow("commas to lines: empty pieces become empty lines") << "commas"
                                                                      << "a,,b,"
                                                                      << ""
                                                                      << ""
                                                                      << "b\r\n\r\na\r\n";
    QTest::newRow("space list ending in a space, then commas to lines")
        << "space+commas"
        << "a@x.com b@y.org c@z.net "
        << ""
        << ""
        << "c@z.net\r\nb@y.org\r\na@x.com\r\n";
}

void TextManipulatorTest::transformations() {
    QFETCH(QString, op);
    QFETCH(QString, text);
    QFETCH(QString, find);
    QFETCH(QString, replacement);
    QFETCH(QString, expected);
    QString out;
    if (op == u"replace")
        out = importexport::replaceAll(text, find, replacement);
    else if (op == u"space")
        out = importexport::replaceAll(text, QStringLiteral(" "), QStringLiteral(","));
    else if (op == u"semicolon")
        out = importexport::replaceAll(text, QStringLiteral(";"), QStringLiteral(","));
    else if (op == u"commas")
        out = importexport::commasToLines(text);
    else
        out = importexport::commasToLines(
            importexport::replaceAll(text, QStringLiteral(" "), QStringLiteral(",")));
    QCOMPARE(out, expected);
}

void TextManipulatorTest::controlsAndCaptions_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("caption");
    QTest::newRow("Label1") << "Label1"
                            << "View Box";
    QTest::newRow("Text1") << "Text1"
                           << "B";
    QTest::newRow("Text2") << "Text2"
                           << "C";
    QTest::newRow("Text6") << "Text6"
                           << "A";
    QTest::newRow("Command1") << "Command1"
                              << "Replace";
    QTest::newRow("Command3") << "Command3"
                              << "Remove  lines that do not contain";
    QTest::newRow("Command2") << "Command2"
                              << "Replace \",\" with NEXT LINE";
    QTest::newRow("Command4") << "Command4"
                              << "Replace space with \",\"";
    QTest::newRow("Command5") << "Command5"
                              << "Replace \";\" with \",\"";
    QTest::newRow("Command6") << "Command6"
                              << "Delete All";
    QTest::newRow("GetFile") << "GetFile"
                             << "Get File For View";
    QTest::newRow("SaveFile") << "SaveFile"
                              << "Save File As CSV";
    QTest::newRow("SaveFiletxt") << "SaveFiletxt"
                                 << "Save File as Text";
    QTest::newRow("ImportToClean") << "ImportToClean"
                                   << "Import A File To Clean";
    QTest::newRow("ExportClean") << "ExportClean"
                                 << "Export A File After Clean";
    QTest::newRow("File") << "File"
                          << "File";
    QTest::newRow("Help") << "Help"
                          << "Help";
}

void TextManipulatorTest::controlsAndCaptions() {
    QFETCH(QString, name);
    QFETCH(QString, caption);
    test::TestApp app;
    TextManipulator& t = open(app.window());
    QObject* o = t.findChild<QObject*>(name);
    QVERIFY2(o, qPrintable(name));
    QString shown;
    if (auto* b = qobject_cast<QPushButton*>(o))
        shown = b->text();
    else if (auto* l = qobject_cast<QLabel*>(o))
        shown = l->text();
    else if (auto* e = qobject_cast<QLineEdit*>(o))
        shown = e->text();
    else if (auto* a = qobject_cast<QAction*>(o))
        shown = a->text();
    else if (auto* m = qobject_cast<QMenu*>(o))
        shown = m->title();
    QCOMPARE(shown, caption);
    QVERIFY(t.Help->actions().isEmpty());
    QCOMPARE(t.MSFlexGrid1->horizontalHeader()->sectionSize(0), app::twipsToPixels(&t, 3500));
}

void TextManipulatorTest::buttonsTransformTheViewBox_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("confirm");
    QTest::addColumn<QString>("expected");
    QTest::newRow("Replace B with C") << "Command1"
                                      << "Bob B b\r\nB" << false << "Cob C b\r\nC";
    QTest::newRow("space to comma") << "Command4"
                                    << "a b\r\nc d" << false << "a,b\r\nc,d";
    QTest::newRow("semicolon to comma") << "Command5"
                                        << "a;b;" << false << "a,b,";
    QTest::newRow("next line, confirmed") << "Command2"
                                          << "a@x.com,b@y.org," << true << "b@y.org\r\na@x.com\r\n";
    QTest::newRow("next line, cancelled") << "Command2"
                                          << "a@x.com,b@y.org," << false << "a@x.com,b@y.org,";
}

void TextManipulatorTest::buttonsTransformTheViewBox() {
    QFETCH(QString, button);
    QFETCH(QString, text);
    QFETCH(bool, confirm);
    QFETCH(QString, expected);
    test::TestApp app;
    TextManipulator& t = open(app.window());
    t.Text3->setPlainText(text);
    if (button == u"Command2")
        app.ui.expect(kCommasQuestion, Buttons::OkCancel, Icon::Question,
                      confirm ? Answer::Ok : Answer::Cancel);
    t.findChild<QPushButton*>(button)->click();
    VERIFY_UI_DONE(app.ui);
    QCOMPARE(boxText(t), expected);
}

void TextManipulatorTest::lineFilterKeepsFileOrder() {
    test::TestApp app;
    Kestrane& w = app.window();
    TextManipulator& t = open(w);
    t.Text3->setPlainText(QStringLiteral("replaced"));
    t.Text6->setText(QStringLiteral("@"));
    const QString file = app.home.file(QStringLiteral("mixed.txt"));
    writeFile(file, "Name,Email\r\nzed@z.net\nno address\r\nAnn,ann@x.com\rlast@y.org");
    app.ui.expectTell(kFilterAdvice, Icon::Information)
        .expectOpenFile(file)
        .expectTell(QStringLiteral("finished!"));
    t.Command3->click();
    VERIFY_UI_DONE(app.ui);
    QCOMPARE(boxText(t), QStringLiteral("zed@z.net\r\nAnn,ann@x.com\r\nlast@y.org\r\n"));
    QVERIFY(!w.pleaseWait()->isVisible());

    // A longer text in the box, searched for whole and case-sensitively.
    t.Text6->setText(QStringLiteral("Ann,"));
    app.ui.expectTell(kFilterAdvice, Icon::Information)
        .expectOpenFile(file)
        .expectTell(QStringLiteral("finished!"));
    t.Command3->click();
    VERIFY_UI_DONE(app.ui);
    QCOMPARE(boxText(t), QStringLiteral("Ann,ann@x.com\r\n"));

    // No file chosen: nothing changes.
    app.ui.expectTell(kFilterAdvice, Icon::Information).expectOpenFile(std::nullopt);
    t.Command3->click();
    VERIFY_UI_DONE(app.ui);
    QCOMPARE(boxText(t), QStringLiteral("Ann,ann@x.com\r\n"));
    QVERIFY(!w.pleaseWait()->isVisible());
}

void TextManipulatorTest::lineFilterNeedsACharacter() {
    test::TestApp app;
    TextManipulator& t = open(app.window());
    t.Text6->clear();
    t.Text3->setPlainText(QStringLiteral("kept"));
    app.ui.expectTell(kFilterAdvice, Icon::Information)
        .expectTell(QStringLiteral(
            "Some character that all lines in the list should contain must be inserted in the "
            "character box. For example, in an email list all lines would have a @ character."));
    t.Command3->click(); // no file dialog follows
    VERIFY_UI_DONE(app.ui);
    QCOMPARE(boxText(t), QStringLiteral("kept"));
}

void TextManipulatorTest::getFileReplacesTheViewBox() {
    test::TestApp app;
    TextManipulator& t = open(app.window());
    const QString first = app.home.file(QStringLiteral("first.txt"));
    const QString second = app.home.file(QStringLiteral("second.txt"));
    const QString binary = app.home.file(QStringLiteral("binary.bin"));
    writeFile(first, "one\r\ntwo\r\n");
    writeFile(second, "caf\xe9\nthree"); // Windows-1252, LF
    writeFile(binary, QByteArray("x\0y", 3));
    app.ui.expectTell(kGetFileAdvice).expectOpenFile(first);
    t.GetFile->trigger();
    QCOMPARE(boxText(t), QStringLiteral("one\r\ntwo\r\n"));
    app.ui.expectTell(kGetFileAdvice).expectOpenFile(second);
    t.GetFile->trigger();
    QCOMPARE(boxText(t), QStringLiteral("café\r\nthree\r\n"));
    // Not a text file: said so, and the box keeps its text.
    app.ui.expectTell(kGetFileAdvice)
        .expectOpenFile(binary)
        .expectTell(QStringLiteral("The file %1 is not a text file.").arg(binary));
    t.GetFile->trigger();
    app.ui.expectTell(kGetFileAdvice).expectOpenFile(std::nullopt);
    t.GetFile->trigger();
    VERIFY_UI_DONE(app.ui);
    QCOMPARE(boxText(t), QStringLiteral("café\r\nthree\r\n"));
}

void TextManipulatorTest::saveWritesTheViewBox() {
    test::TestApp app;
    TextManipulator& t = open(app.window());
    t.Text3->setPlainText(QStringLiteral("a@x.com\r\nzoë@exämple.de\r\n"));
    const QString csv = app.home.file(QStringLiteral("out"));
    const QString txt = app.home.file(QStringLiteral("out.txt"));
    app.ui.expectSaveFile(csv).expectSaveFile(txt).expectSaveFile(std::nullopt);
    t.SaveFile->trigger();
    QCOMPARE(app.ui.lastFilter(), QStringLiteral("All files (*.csv *.CSV)"));
    t.SaveFiletxt->trigger();
    QCOMPARE(app.ui.lastFilter(), QStringLiteral("All files (*.txt *.TXT)"));
    t.SaveFiletxt->trigger();
    VERIFY_UI_DONE(app.ui);
    const QByteArray expected = QStringLiteral("a@x.com\r\nzoë@exämple.de\r\n").toUtf8();
    QCOMPARE(readFile(csv), expected); // no extension is added
    QCOMPARE(readFile(txt), expected);
}

void TextManipulatorTest::importThenExportGivesTheSameAddresses() {
    test::TestApp app;
    Kestrane& w = app.window();
    TextManipulator& t = open(w);
    const QString in = app.home.file(QStringLiteral("in.txt"));
    const QString out = app.home.file(QStringLiteral("out.txt"));
    writeFile(in, "a@x.com\r\nb@y.org\r\nb@y.org\r\nc@z.net\r\n");
    test::expectImport(app.ui, in);
    t.ImportToClean->trigger();
    VERIFY_UI_DONE(app.ui);
    QCOMPARE(importRows(t), (QStringList{"c@z.net", "b@y.org", "b@y.org", "a@x.com"}));
    QCOMPARE(t.Data1->recordCount(), 4);
    QCOMPARE(w.Data2()->recordCount(), 0); // master is untouched
    QVERIFY(!w.menus()->importWindow());
    QVERIFY(!w.pleaseWait()->isVisible());

    app.ui.expectSaveFile(out).expectTell(QStringLiteral("Finished!"));
    t.ExportClean->trigger();
    VERIFY_UI_DONE(app.ui);
    QCOMPARE(readFile(out), QByteArray("c@z.net\r\nb@y.org\r\nb@y.org\r\na@x.com\r\n"));
}

void TextManipulatorTest::exportOfAnEmptyTableGivesAnEmptyFile() {
    test::TestApp app;
    TextManipulator& t = open(app.window());
    const QString out = app.home.file(QStringLiteral("empty.txt"));
    app.ui.expectSaveFile(out).expectTell(QStringLiteral("Finished!")).expectSaveFile(std::nullopt);
    t.ExportClean->trigger();
    QCOMPARE(readFile(out), QByteArray());
    QVERIFY(QFile::remove(out));
    t.ExportClean->trigger(); // no file name: nothing written, no message
    VERIFY_UI_DONE(app.ui);
    QVERIFY(!QFile::exists(out));
}

void TextManipulatorTest::deleteAllAsksFirst() {
    test::TestApp app;
    TextManipulator& t = open(app.window());
    for (const char* e : {"a@x.com", "b@y.org"})
        QVERIFY(t.Data1->addNew({{QStringLiteral("email"), QString::fromLatin1(e)}}));
    const QString question = QStringLiteral("Are you sure you want to delete all records?");
    app.ui.expect(question, Buttons::OkCancel, Icon::Question, Answer::Cancel);
    t.Command6->click();
    QCOMPARE(importRows(t).size(), 2);
    app.ui.expect(question, Buttons::OkCancel, Icon::Question, Answer::Ok);
    t.Command6->click();
    VERIFY_UI_DONE(app.ui);
    QCOMPARE(importRows(t), QStringList{});
    QCOMPARE(t.Data1->recordCount(), 0);
}

void TextManipulatorTest::usesTheDefaultDatabaseWhateverTheSetting() {
    test::TestApp app;
    const QString other = app.home.file(QStringLiteral("other.db"));
    QVERIFY(app.settings.write(keys::Database, other));
    app.ui.expect(app::newDatabaseQuestion(other), Buttons::YesNo, Icon::Question, Answer::Yes);
    Kestrane& w = app.window();
    QCOMPARE(w.Data2()->databaseName(), other);
    TextManipulator& t = open(w);
    QCOMPARE(t.Data1->databaseName(), app.home.databasePath());
    QVERIFY(QFile::exists(app.home.databasePath()));
}

QTEST_MAIN(TextManipulatorTest)
#include "test_textmanipulator.moc"
