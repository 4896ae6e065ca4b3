#include "app/DesktopUi.h"
#include "app/Kestrane.h"
#include "app/ResultLine.h"
#include "app/commands/FilterCommands.h"
#include "app/commands/LogCommands.h"
#include "app/pages/AboutPage.h"
#include "app/pages/CreateGroupPage.h"
#include "app/pages/MasterPage.h"
#include "app/pages/PropertiesPage.h"
#include "database/DataView.h"
#include "intake/deletionlog.h"
#include "intake/returnedmail.h"
#include "platform/counted.h"
#include "platform/datetimetext.h"
#include "platform/paths.h"
#include "platform/textfile.h"
#include "support/TestApp.h"
#include "support/tablerows.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

using namespace pelnar;

namespace {

struct Message {
    QString email, subject, text;
};

// A returned message of the fixture: "From:", "Subject:", an empty line, the body.
Message returned(const QString& name) {
    auto lines = platform::readLines(QStringLiteral(PELNAR_TEST_DATA "/returned/") + name);
    if (!lines || lines->size() < 3)
        qFatal("fixture %s", qPrintable(name));
    Message m;
    m.email = lines->at(0).mid(QStringLiteral("From: ").size());
    m.subject = lines->at(1).mid(QStringLiteral("Subject: ").size());
    m.text = lines->mid(3).join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
    return m;
}

const QStringList kMaster{"wrong.user@customer.example",
                          "old.wrong.user@customer.example",
                          "ann@one.example",
                          "bob@two.example",
                          "cy@three.example",
                          "keep@fine.example",
                          "friend@fine.example",
                          "promo@spam.example"};

std::vector<Message> systemRows() {
    return {returned(QStringLiteral("typical.txt")),
            returned(QStringLiteral("several.txt")),
            returned(QStringLiteral("lone-at.txt")),
            returned(QStringLiteral("no-at.txt")),
            {"friend@fine.example", "Hello", "See you at noon.\r\n"},
            {"ANN@ONE.EXAMPLE", "Re: order", "Thanks, ann@one.example\r\n"},
            {"promo@spam.example", "WIN A PRIZE", "Click here\r\n"},
            {"promo@spam.example", "WIN A PRIZE", "Click again\r\n"},
            {"promo2@spam.example", "WIN A PRIZE", "Last chance\r\n"},
            {"promo@spam.example", "Other", "More\r\n"},
            {"keep@fine.example", "Lunch", "Noon?\r\n"}};
}

// The database of the window, filled before the window opens it.
void fillDatabase(const QString& path) {
    platform::defaultFolder(); // creates the folder
    test::insertRows(path, schema::Master, test::kMasterFields, test::rowsOf(kMaster, {QStringLiteral("")}));
    QList<test::Values> system;
    for (const Message& r : systemRows())
        system.append({r.email, r.email, r.subject, QStringLiteral(""), r.text});
    test::insertRows(path, schema::System, test::kSystemFields, system);
}

QStringList masterLeft(test::TestApp& app) {
    return test::selectColumn(app.home.databasePath(),
                              QStringLiteral("SELECT email FROM master ORDER BY rowid"));
}
// System rows left, by their position (1..) in systemRows().
QList<int> systemLeft(test::TestApp& app) {
    QList<int> out;
    for (const QString& id : test::selectColumn(app.home.databasePath(),
                                                QStringLiteral("SELECT rowid FROM system ORDER BY rowid")))
        out << id.toInt();
    return out;
}

QString fileText(const QString& path) {
    auto t = platform::readText(path);
    return t ? *t : QStringLiteral("<missing>");
}

// The scripted answers for the message boxes, the program's real file dialogs.
class RealDialogsUi final : public Ui {
  public:
    explicit RealDialogsUi(test::ScriptedUi& script) : script_(script) {}
    Answer ask(const QString& text, Buttons buttons, Icon icon) override {
        return script_.ask(text, buttons, icon);
    }
    std::optional<QString> openFile(const QString& filter, const QString& folder) override {
        return desktop_.openFile(filter, folder);
    }
    std::optional<QString> saveFile(const QString& filter, const QString& folder) override {
        return desktop_.saveFile(filter, folder);
    }
    std::optional<QString> openOrNewFile(const QString& filter, const QString& folder) override {
        return desktop_.openOrNewFile(filter, folder);
    }
    void yield() override { script_.yield(); }
    void setWaitCursor(bool on) override { script_.setWaitCursor(on); }

  private:
    test::ScriptedUi& script_;
    DesktopUi desktop_;
};

// The bytes of a literal that holds NULs, without its closing one.
template <size_t N> QByteArray bytesOf(const char (&text)[N]) {
    return QByteArray(text, qsizetype(N - 1));
}

QPushButton* button(Kestrane& w, const QString& name) {
    return w.findChild<QPushButton*>(name);
}

const QString kNotSet =
    QStringLiteral("No subject heading has been set. Add a subject heading and click the apply button");

} // namespace

class FiltersPipelineTest : public QObject {
    Q_OBJECT
  private slots:
    void runButton_data();
    void runButton();
    void runWithoutHeading_data();
    void runWithoutHeading();
    void typedHeadingIsNotUsed();
    void spacesOnlyHeadingLeavesViews();
    void collectorWithoutMatchKeepsEmptySelection();
    void headingSettings_data();
    void headingSettings();
    void viewLogAfterClearLog();
    void viewLogOfMissingFile();
    void setLogPath();
    void logFollowsTheLogFileSetting();
    void failedLogWriteDeletesNothing();
    void failedLogIsNeverFinished_data();
    void failedLogIsNeverFinished();
    void missingBatchLogIsReported();
    void readingSettingsFollowTheBoxes();
    void nulInABounceReachesNoLog();
    void viewLogShowsNulsMarked_data();
    void viewLogShowsNulsMarked();
    void replayReadsABatchLogWithNuls();
    void setLogPathRefusesABinaryFile_data();
    void setLogPathRefusesABinaryFile();
    void setLogPathTakesANewFileInTheRealDialog();
};

void FiltersPipelineTest::runButton_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("heading");
    QTest::addColumn<QStringList>("logged");
    QTest::addColumn<QStringList>("masterAfter");
    QTest::addColumn<QList<int>>("systemAfter");
    QTest::addColumn<bool>("plainScan");

    // A listed address deletes only itself: old.wrong.user@ stays in every row.
    const QStringList withoutFailed{"old.wrong.user@customer.example", "keep@fine.example",
                                    "friend@fine.example", "promo@spam.example"};
    QTest::newRow("Filter, plain scan: brackets and a recipient list")
        << "cmdFilterit"
        << "Filter"
        << "MAIL DELIVERY FAILURE" << QStringList{"mailer-daemon@isp.example", "wrong.user@customer.example",
                                                  "postmaster@isp.example",    "ann@one.example",
                                                  "bob@two.example",           "cy@three.example",
                                                  "MAIL DELIVERY FAILURE"}
        << withoutFailed << QList<int>{5, 7, 8, 9, 10, 11} << true;
    // "failed permanently" without a reason is a soft bounce: counted, not removed.
    QTest::newRow("Filter: the hard-bounced recipients, not the senders")
        << "cmdFilterit"
        << "Filter"
        << "MAIL DELIVERY FAILURE" << QStringList{"wrong.user@customer.example", "MAIL DELIVERY FAILURE"}
        << QStringList(kMaster.mid(1)) << QList<int>{3, 4, 5, 6, 7, 8, 9, 10, 11} << false;
    QTest::newRow("Filter1, plain scan: a lone @ and no @ keep master")
        << "Command58"
        << "Filter1"
        << "  Undeliverable "
        << QStringList{"mailer-daemon@isp.example", "@", "mailer-daemon@isp.example", "Undeliverable"}
        << kMaster << QList<int>{2, 5, 6, 7, 8, 9, 10, 11} << true;
    QTest::newRow("Filter1: no failed recipient, only the heading")
        << "Command58"
        << "Filter1"
        << "  Undeliverable " << QStringList{"Undeliverable"} << kMaster
        << QList<int>{1, 2, 5, 6, 7, 8, 9, 10, 11} << false;
    QTest::newRow("Filter2: heading of spaces only")
        << "Command59"
        << "Filter2"
        << "   " << QStringList{} << kMaster << QList<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11} << false;
    QTest::newRow("Delete: four messages of two senders")
        << "cmdDel"
        << "Delete"
        << "WIN A PRIZE" << QStringList{"promo@spam.example", "promo2@spam.example"}
        << QStringList(kMaster.mid(0, 7)) << QList<int>{1, 2, 3, 4, 5, 6, 11} << false;
}

// The whole road of a run button: what the log files get, what leaves both
// tables, what stays, and the boxes the replay empties.
void FiltersPipelineTest::runButton() {
    QFETCH(QString, button);
    QFETCH(QString, key);
    QFETCH(QString, heading);
    QFETCH(QStringList, logged);
    QFETCH(QStringList, masterAfter);
    QFETCH(QList<int>, systemAfter);
    QFETCH(bool, plainScan);

    test::TestApp app;
    fillDatabase(app.home.databasePath());
    QVERIFY(app.settings.write(key, heading));
    if (plainScan)
        QVERIFY(app.settings.write(keys::PlainScan, QStringLiteral("yes")));
    Kestrane& w = app.window();
    w.master()->Text23->setText(QStringLiteral("x"));
    w.master()->Text7->setText(QStringLiteral("x"));
    app.ui.expectTell(QStringLiteral("Finished!"));
    ::button(w, button)->click();
    VERIFY_UI_DONE(app.ui);

    const QString block = intake::deletionBlock(
        platform::formatDateTime(app.clock.now()),
        logged.isEmpty() ? QString() : QStringLiteral("\r\n") + logged.join(QStringLiteral("\r\n")));
    QCOMPARE(fileText(platform::systemLogPath()), block);
    QCOMPARE(fileText(app.settings.read(keys::LogFile)), block);
    QCOMPARE(masterLeft(app), masterAfter);
    QCOMPARE(systemLeft(app), systemAfter);
    // Precise reading adds its counts by class when a failed recipient came up.
    const QString removedLine =
        platform::counted(kMaster.size() - masterAfter.size(), u"address removed.", u"addresses removed.");
    const bool counts = !plainScan && key == keys::Filter;
    QCOMPARE(w.resultLine()->text(),
             counts ? removedLine +
                          QStringLiteral(" Returned mail: 1 removed as hard bounces, 0 removed after soft "
                                         "bounces, 3 soft bounces counted, 0 refused because of the sender.")
                    : removedLine);

    // The boxes the run filled are empty again; what the user typed stays.
    for (QLineEdit* box : {w.master()->Text1, w.master()->Text2})
        QCOMPARE(box->text(), QString());
    for (QLineEdit* box : {w.master()->Text7, w.master()->Text23})
        QCOMPARE(box->text(), QStringLiteral("x"));
    QCOMPARE(w.createGroup()->RichTextBox1->toPlainText(), QString());
    QCOMPARE(w.properties()->Text27->toPlainText(), QString()); // the batch log's last line
    QCOMPARE(w.Data1()->recordSource(), Query::wholeTable(schema::System));
    QCOMPARE(w.Data2()->recordSource(), Query::wholeTable(schema::Master));
}

void FiltersPipelineTest::runWithoutHeading_data() {
    QTest::addColumn<QString>("button");
    QTest::newRow("Filter") << "cmdFilterit";
    QTest::newRow("Filter1") << "Command58";
    QTest::newRow("Filter2") << "Command59";
    QTest::newRow("Delete") << "cmdDel";
}

void FiltersPipelineTest::runWithoutHeading() {
    QFETCH(QString, button);
    test::TestApp app;
    fillDatabase(app.home.databasePath());
    Kestrane& w = app.window();
    app.ui.expectTell(kNotSet);
    ::button(w, button)->click();
    VERIFY_UI_DONE(app.ui);
    QVERIFY(!QFile::exists(platform::systemLogPath()));
    QVERIFY(!QFile::exists(app.settings.read(keys::LogFile)));
    QCOMPARE(masterLeft(app), kMaster);
}

void FiltersPipelineTest::typedHeadingIsNotUsed() {
    test::TestApp app;
    fillDatabase(app.home.databasePath());
    QVERIFY(app.settings.write(keys::Filter, QStringLiteral("Undeliverable")));
    Kestrane& w = app.window();
    w.properties()->Text9->setText(QStringLiteral("MAIL DELIVERY FAILURE"));
    app.ui.expectTell(QStringLiteral("Finished!"));
    w.properties()->cmdFilterit->click();
    VERIFY_UI_DONE(app.ui);
    QCOMPARE(masterLeft(app), kMaster);
    QVERIFY(fileText(platform::systemLogPath()).contains(QStringLiteral("\r\nUndeliverable\r\n")));
    QCOMPARE(app.settings.read(keys::Filter), QStringLiteral("Undeliverable"));
}

void FiltersPipelineTest::spacesOnlyHeadingLeavesViews() {
    test::TestApp app;
    fillDatabase(app.home.databasePath());
    Kestrane& w = app.window();
    const Query search = Query::contains(schema::Master, QStringLiteral("email"), QStringLiteral("fine"));
    w.Data2()->setRecordSource(search);
    w.properties()->Text27->setPlainText(QStringLiteral("old list"));
    w.filters()->ISP(QStringLiteral("    "));
    QCOMPARE(w.properties()->Text27->toPlainText(), QString());
    QCOMPARE(w.Data2()->recordSource(), search);
    QCOMPARE(w.Data1()->recordSource(), Query::wholeTable(schema::System));
    QCOMPARE(w.master()->Text1->text(), QString());
    VERIFY_UI_DONE(app.ui);
}

void FiltersPipelineTest::collectorWithoutMatchKeepsEmptySelection() {
    test::TestApp app;
    fillDatabase(app.home.databasePath());
    QVERIFY(app.settings.write(keys::Delete, QStringLiteral("no such subject")));
    Kestrane& w = app.window();
    w.properties()->Text27->setPlainText(QStringLiteral("old list"));
    w.filters()->Command23_Click();
    QCOMPARE(w.properties()->Text27->toPlainText(), QString());
    QCOMPARE(w.Data1()->recordCount(), 0);
    QCOMPARE(w.Data1()->recordSource().select, Query::Select::DistinctEmail);
}

void FiltersPipelineTest::headingSettings_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("box");
    QTest::addColumn<QStringList>("getDelApply");
    QTest::addColumn<QString>("applyQuestion");
    QTest::addColumn<QString>("applied");
    QTest::addColumn<QString>("deleteQuestion");
    const QString isp =
        QStringLiteral("Do you want to add a new or change your Returned eMail Subject Heading?");
    const QString ispApplied = QStringLiteral("Your Filter setting has been changed!");
    const QString ispDelete =
        QStringLiteral("Are you sure you want to delete this  'ISP Returned eMail Subject Heading 'setting?");
    QTest::newRow("Filter") << "Filter"
                            << "Text9" << QStringList{"Command5", "Command6", "Command8"} << isp << ispApplied
                            << ispDelete;
    QTest::newRow("Filter1")
        << "Filter1"
        << "Text28" << QStringList{"Command52", "Command54", "Command56"} << isp << ispApplied
        << "Are you sure you want to delete this  'ISP Returned eMail Subject Heading ' setting?";
    QTest::newRow("Filter2") << "Filter2"
                             << "Text29" << QStringList{"Command53", "Command55", "Command57"} << isp
                             << ispApplied << ispDelete;
    QTest::newRow("Delete")
        << "Delete"
        << "Text10" << QStringList{"Command7", "Command9", "cmdApply"}
        << "Do you want to add a new or change your Delete Subject Heading?"
        << "Your Delete setting has been changed!"
        << "Are you sure you want to delete your ' Delete Subject Heading ' configuration?";
}

// Apply, Get and Del of one heading, through every question and message.
void FiltersPipelineTest::headingSettings() {
    QFETCH(QString, key);
    QFETCH(QString, box);
    QFETCH(QStringList, getDelApply);
    QFETCH(QString, applyQuestion);
    QFETCH(QString, applied);
    QFETCH(QString, deleteQuestion);
    test::TestApp app;
    Kestrane& w = app.window();
    auto* edit = w.findChild<QLineEdit*>(box);
    QPushButton* get = button(w, getDelApply[0]);
    QPushButton* del = button(w, getDelApply[1]);
    QPushButton* apply = button(w, getDelApply[2]);
    test::ScriptedUi& ui = app.ui;

    ui.expect(applyQuestion, Buttons::YesNo, Icon::Question, Answer::Yes)
        .expectTell(QStringLiteral("Please enter a value in the text box"));
    apply->click();
    ui.expect(applyQuestion, Buttons::YesNo, Icon::Question, Answer::No);
    edit->setText(QStringLiteral(" Bounce "));
    apply->click();
    VERIFY_UI_DONE(ui);
    QVERIFY(!app.settings.isSet(key));

    ui.expect(applyQuestion, Buttons::YesNo, Icon::Question, Answer::Yes).expectTell(applied);
    apply->click();
    QCOMPARE(app.settings.read(key), QStringLiteral(" Bounce "));
    // The same value again still asks before storing it.
    ui.expect(applyQuestion, Buttons::YesNo, Icon::Question, Answer::Yes)
        .expect(QStringLiteral("You setting is presently  Bounce . Do you want to change this?"),
                Buttons::YesNo, Icon::Question, Answer::No);
    edit->setText(QStringLiteral("Other"));
    apply->click();
    QCOMPARE(app.settings.read(key), QStringLiteral(" Bounce "));
    edit->clear();
    get->click();
    QCOMPARE(edit->text(), QStringLiteral(" Bounce "));

    ui.expect(deleteQuestion, Buttons::OkCancel, Icon::Question, Answer::Cancel);
    del->click();
    QVERIFY(app.settings.isSet(key));
    ui.expect(deleteQuestion, Buttons::OkCancel, Icon::Question, Answer::Ok)
        .expectTell(QStringLiteral("Your setting has been deleted"));
    del->click();
    QVERIFY(!app.settings.isSet(key));
    QCOMPARE(edit->text(), QStringLiteral(" Bounce "));                       // the box keeps its text
    ui.expect(deleteQuestion, Buttons::OkCancel, Icon::Question, Answer::Ok); // not set: silent
    del->click();
    get->click();
    QCOMPARE(edit->text(), QString());
    VERIFY_UI_DONE(ui);
}

void FiltersPipelineTest::viewLogAfterClearLog() {
    test::TestApp app;
    Kestrane& w = app.window();
    QVERIFY(platform::writeText(w.properties()->Text17->text(), QStringLiteral("old block\r\n")));
    const QString question =
        QStringLiteral("This will permanently delete the log file contents. Are you sure?");
    app.ui.expect(question, Buttons::OkCancel, Icon::Question, Answer::Cancel);
    w.properties()->Command39->click();
    QCOMPARE(fileText(w.properties()->Text17->text()), QStringLiteral("old block\r\n"));

    app.ui.expect(question, Buttons::OkCancel, Icon::Question, Answer::Ok)
        .expectTell(QStringLiteral("The log file contents have been permanently deleted"), Icon::Exclamation);
    w.properties()->Command39->click();
    QCOMPARE(fileText(w.properties()->Text17->text()), QStringLiteral("\r\n"));
    w.properties()->Command38->click();
    QCOMPARE(LogCommands::boxText(w.properties()->Text27), QStringLiteral("\r\n"));
    QCOMPARE(w.properties()->Text27->blockCount(), 2);
    VERIFY_UI_DONE(app.ui);
}

void FiltersPipelineTest::viewLogOfMissingFile() {
    test::TestApp app;
    Kestrane& w = app.window();
    w.properties()->Text27->setPlainText(QStringLiteral("list"));
    w.properties()->Text17->setText(app.home.file(QStringLiteral("nowhere.log")));
    app.ui.expectTell(
        QStringLiteral("The File is too big or not at the default location (or of default name) of ") +
            app.home.defaultFolder() + QStringLiteral("pelnar.log"),
        Icon::Stop);
    w.properties()->Command38->click();
    QCOMPARE(w.properties()->Text27->toPlainText(), QString());
    QCOMPARE(app.settings.read(keys::LogFile), platform::defaultLogPath()); // a typed path is not stored
    VERIFY_UI_DONE(app.ui);
}

void FiltersPipelineTest::setLogPath() {
    test::TestApp app;
    Kestrane& w = app.window();
    const QString before = app.settings.read(keys::LogFile);
    const QString question =
        QStringLiteral("This will change the path to the log file. Do you wish to proceed?");
    app.ui.expect(question, Buttons::OkCancel, Icon::Question, Answer::Cancel);
    w.properties()->Command40->click();
    app.ui.expect(question, Buttons::OkCancel, Icon::Question, Answer::Ok)
        .expectOpenFile(std::nullopt)
        .expectTell(QStringLiteral("You must give the path to the log file."), Icon::Exclamation);
    w.properties()->Command40->click();
    QCOMPARE(app.settings.read(keys::LogFile), before);
    QCOMPARE(w.properties()->Text17->text(), before);

    const QString chosen = app.home.file(QStringLiteral("chosen.log"));
    app.ui.expect(question, Buttons::OkCancel, Icon::Question, Answer::Ok)
        .expectOpenFile(chosen)
        .expectTell(QStringLiteral("The log file path has been changed"), Icon::Information);
    w.properties()->Command40->click();
    QCOMPARE(app.settings.read(keys::LogFile), chosen);
    QCOMPARE(w.properties()->Text17->text(), chosen);
    QCOMPARE(app.ui.lastFilter(), QString());
    VERIFY_UI_DONE(app.ui);
}

void FiltersPipelineTest::logFollowsTheLogFileSetting() {
    test::TestApp app;
    const QString chosen = app.home.file(QStringLiteral("chosen.log"));
    QVERIFY(app.settings.write(keys::LogFile, chosen));
    Kestrane& w = app.window();
    w.properties()->Text27->setPlainText(QStringLiteral("\r\na@b.c"));
    w.log()->Command1_Click();
    w.log()->Command1_Click();
    const QString block =
        intake::deletionBlock(platform::formatDateTime(app.clock.now()), QStringLiteral("\r\na@b.c"));
    QCOMPARE(fileText(chosen), block + block);
    QCOMPARE(fileText(platform::systemLogPath()), block);
    QVERIFY(!QFile::exists(platform::defaultLogPath()));
    VERIFY_UI_DONE(app.ui);
}

void FiltersPipelineTest::failedLogWriteDeletesNothing() {
    test::TestApp app;
    fillDatabase(app.home.databasePath());
    QVERIFY(app.settings.write(keys::LogFile, app.home.file(QStringLiteral("no/such/folder/log.log"))));
    Kestrane& w = app.window();
    // An older batch log that would delete a kept address.
    QVERIFY(platform::writeText(platform::systemLogPath(),
                                QStringLiteral("date\r\n\r\nkeep@fine.example\r\n\r\n\r\n")));
    w.properties()->Text27->setPlainText(QStringLiteral("\r\nfriend@fine.example"));
    app.ui.expectStartingWith(
        QStringLiteral("The deletion log could not be written, so nothing will be deleted."), Buttons::Ok,
        Icon::Exclamation, Answer::Ok);
    w.log()->Command1_Click();
    w.log()->Command10_Click();
    VERIFY_UI_DONE(app.ui);
    QCOMPARE(masterLeft(app), kMaster);
    QCOMPARE(systemLeft(app).size(), qsizetype(systemRows().size()));
}

void FiltersPipelineTest::failedLogIsNeverFinished_data() {
    QTest::addColumn<QString>("fault");
    QTest::newRow("cumulative log cannot be written") << QStringLiteral("cumulative");
    QTest::newRow("batch log cannot be written") << QStringLiteral("batch");
}

// "Delete" with a heading: when either log cannot be written nothing is
// deleted, the cumulative log keeps no block for it, and "Finished!" does not
// follow the failure.
void FiltersPipelineTest::failedLogIsNeverFinished() {
    QFETCH(QString, fault);
    test::TestApp app;
    fillDatabase(app.home.databasePath());
    const QString cumulative = fault == QStringLiteral("cumulative")
                                   ? app.home.file(QStringLiteral("no/such/folder/log.log"))
                                   : platform::defaultLogPath();
    QVERIFY(app.settings.write(keys::LogFile, cumulative));
    QVERIFY(app.settings.write(keys::Delete, QStringLiteral("WIN A PRIZE")));
    if (fault == QStringLiteral("batch"))
        QVERIFY(QDir().mkpath(platform::systemLogPath())); // a folder where the file should be
    Kestrane& w = app.window();
    app.ui.expectStartingWith(
        QStringLiteral("The deletion log could not be written, so nothing will be deleted."), Buttons::Ok,
        Icon::Exclamation, Answer::Ok);
    w.filters()->cmdDel_Click();
    VERIFY_UI_DONE(app.ui);
    QCOMPARE(masterLeft(app), kMaster);
    QCOMPARE(systemLeft(app).size(), qsizetype(systemRows().size()));
    QVERIFY(!QFile::exists(cumulative) ||
            !fileText(cumulative).contains(QStringLiteral("promo@spam.example")));
}

void FiltersPipelineTest::missingBatchLogIsReported() {
    test::TestApp app;
    fillDatabase(app.home.databasePath());
    Kestrane& w = app.window();
    app.ui.expectStartingWith(QStringLiteral("The batch log ") + platform::systemLogPath() +
                                  QStringLiteral(" could not be read, so nothing was deleted."),
                              Buttons::Ok, Icon::Exclamation, Answer::Ok);
    w.log()->Command10_Click();
    VERIFY_UI_DONE(app.ui);
    QCOMPARE(masterLeft(app), kMaster);
}

// The boxes of how returned mail is read show the stored settings and store a
// change at once; the runs read the settings.
void FiltersPipelineTest::readingSettingsFollowTheBoxes() {
    test::TestApp app;
    QVERIFY(app.settings.write(keys::PlainScan, QStringLiteral("yes")));
    QVERIFY(app.settings.write(keys::ListAddresses, QStringLiteral("a-users@list.example")));
    Kestrane& w = app.window();
    PropertiesPage* p = w.properties();
    QVERIFY(p->chkPlainScan->isChecked());
    QVERIFY(!p->chkEveryReport->isChecked());
    QCOMPARE(p->txtListAddresses->text(), QStringLiteral("a-users@list.example"));
    p->chkPlainScan->click();
    p->chkEveryReport->click();
    QCOMPARE(app.settings.read(keys::PlainScan), QStringLiteral("no"));
    QCOMPARE(app.settings.read(keys::EveryReport), QStringLiteral("yes"));
    p->txtListAddresses->setText(QStringLiteral("a-users@list.example, b-users@list.example"));
    emit p->txtListAddresses->editingFinished();
    QCOMPARE(app.settings.read(keys::ListAddresses),
             QStringLiteral("a-users@list.example, b-users@list.example"));
    VERIFY_UI_DONE(app.ui);
}

// A bounce whose text holds a NUL beside the failed address, through the
// filter button's whole road: both logs are text without it, the address is
// deleted and the run finishes. Before, the batch log could not be read back
// ("not a text file"), nothing was deleted, yet the cumulative log listed it.
void FiltersPipelineTest::nulInABounceReachesNoLog() {
    test::TestApp app;
    platform::defaultFolder();
    {
        const QString path = app.home.databasePath();
        test::insertRows(path, schema::Master, test::kMasterFields,
                         test::rowsOf({QStringLiteral("gone@x.example"), QStringLiteral("keep@x.example")},
                                      {QStringLiteral("")}));
        test::insertRows(
            path, schema::System, test::kSystemFields,
            {{QStringLiteral("mailer-daemon@isp.example"), QStringLiteral("Mail Delivery System"),
              QStringLiteral("MAIL DELIVERY FAILURE"), QStringLiteral(""),
              QStringLiteral("Your message to gone@x.example") + QChar(0) +
                  QStringLiteral(", failed.\r\n")}});
    }
    QVERIFY(app.settings.write(keys::Filter, QStringLiteral("MAIL DELIVERY FAILURE")));
    QVERIFY(app.settings.write(keys::PlainScan, QStringLiteral("yes")));
    Kestrane& w = app.window();
    app.ui.expectTell(QStringLiteral("Finished!"));
    ::button(w, QStringLiteral("cmdFilterit"))->click();
    VERIFY_UI_DONE(app.ui);

    const QString block = intake::deletionBlock(
        platform::formatDateTime(app.clock.now()),
        QStringLiteral("\r\nmailer-daemon@isp.example\r\ngone@x.example,\r\nMAIL DELIVERY FAILURE"));
    QVERIFY(!block.contains(QChar(0)));
    for (const QString& log : {platform::systemLogPath(), app.settings.read(keys::LogFile)}) {
        QFile file(log);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(file.readAll()), block);
    }
    QCOMPARE(masterLeft(app), QStringList{QStringLiteral("keep@x.example")});
}

void FiltersPipelineTest::viewLogShowsNulsMarked_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("shown");
    const QString mark(1, QChar(0x2400));
    QTest::newRow("stray NUL in a block")
        << bytesOf("14/12/2026 10:00:30\r\n\r\na@b.c\0\r\n\r\n\r\n")
        << QStringLiteral("\r\n14/12/2026 10:00:30\r\n\r\na@b.c") + mark + QStringLiteral("\r\n\r\n");
    // What a crash leaves on some file systems: the file's new length, not its bytes.
    QTest::newRow("zero-filled tail")
        << QByteArray("14/12/2026 10:00:30\r\n\r\na@b.c\r\n\r\n\r\n") + QByteArray(4096, '\0')
        << QStringLiteral("\r\n14/12/2026 10:00:30\r\n\r\na@b.c\r\n\r\n\r\n") + mark;
    QTest::newRow("UTF-16 log with a NUL character") << bytesOf("\xFF\xFE"
                                                                "a\0@\0b\0\0\0\r\0\n\0")
                                                     << QStringLiteral("\r\na@b") + mark;
}

// "View Log" shows a log with stray NULs or a torn, zero-filled tail, the NULs
// marked, instead of refusing the whole history.
void FiltersPipelineTest::viewLogShowsNulsMarked() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, shown);
    test::TestApp app;
    Kestrane& w = app.window();
    {
        QFile file(w.properties()->Text17->text());
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(bytes), bytes.size());
    }
    w.properties()->Command38->click();
    VERIFY_UI_DONE(app.ui);
    QCOMPARE(LogCommands::boxText(w.properties()->Text27), shown);
}

// The replay reads a batch log with a stray NUL and a zero-filled tail: the
// cleaned lines are its keys, and the NUL run deletes nothing (as a pattern it
// would stop at the NUL and match every subject).
void FiltersPipelineTest::replayReadsABatchLogWithNuls() {
    test::TestApp app;
    fillDatabase(app.home.databasePath());
    Kestrane& w = app.window();
    {
        QFile file(platform::systemLogPath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytesOf("14/12/2026 10:00:30\r\n\r\nbob@two.example\0\r\n\r\n\r\n"));
        file.write(QByteArray(4096, '\0'));
    }
    w.log()->Command10_Click();
    VERIFY_UI_DONE(app.ui);
    QStringList expected = kMaster;
    expected.removeAll(QStringLiteral("bob@two.example"));
    QCOMPARE(masterLeft(app), expected);
    QCOMPARE(systemLeft(app).size(), qsizetype(systemRows().size()));
}

void FiltersPipelineTest::setLogPathRefusesABinaryFile_data() {
    QTest::addColumn<QByteArray>("bytes"); // null: the file does not exist
    QTest::addColumn<bool>("accepted");
    const QByteArray picture = bytesOf("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x10\0\0\0\x10\x08\x06\0\0\0");
    QTest::newRow("a picture") << picture.repeated(40) << false;
    QTest::newRow("a new file") << QByteArray() << true;
    QTest::newRow("a log with a zero-filled tail")
        << QByteArray("14/12/2026 10:00:30\r\n\r\na@b.c\r\n\r\n\r\n") + QByteArray(4096, '\0') << true;
    QTest::newRow("a log with a stray NUL")
        << bytesOf("14/12/2026 10:00:30\r\n\r\na@b.c\0\r\n\r\n\r\n").repeated(20) << true;
}

// "Log" appends to whatever "Set Log Path" chose: a file that is not text (a
// picture, a document) is refused there, while a log of ours, even a damaged
// one, is taken.
void FiltersPipelineTest::setLogPathRefusesABinaryFile() {
    QFETCH(QByteArray, bytes);
    QFETCH(bool, accepted);
    test::TestApp app;
    Kestrane& w = app.window();
    const QString before = app.settings.read(keys::LogFile);
    const QString chosen = app.home.file(QStringLiteral("chosen.file"));
    if (!bytes.isNull()) {
        QFile file(chosen);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    app.ui
        .expect(QStringLiteral("This will change the path to the log file. Do you wish to proceed?"),
                Buttons::OkCancel, Icon::Question, Answer::Ok)
        .expectOpenFile(chosen);
    if (accepted)
        app.ui.expectTell(QStringLiteral("The log file path has been changed"), Icon::Information);
    else
        app.ui.expectTell(QStringLiteral("The file %1 is not a text file.").arg(chosen), Icon::Exclamation);
    w.properties()->Command40->click();
    VERIFY_UI_DONE(app.ui);
    QCOMPARE(app.settings.read(keys::LogFile), accepted ? chosen : before);
    if (!bytes.isNull()) {
        QFile file(chosen);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), bytes);
    }
}

// "Set Log Path" in the real file dialog: the user types the name of a file
// that does not exist yet, the dialog takes it, and "Log" then makes the file.
void FiltersPipelineTest::setLogPathTakesANewFileInTheRealDialog() {
    test::TestApp app;
    RealDialogsUi ui(app.ui);
    Kestrane w(Services{app.settings, ui, app.mail, app.clock});
    const QString chosen = app.home.defaultFolder() + QStringLiteral("deletions.log");
    QVERIFY(!QFile::exists(chosen));
    app.ui
        .expect(QStringLiteral("This will change the path to the log file. Do you wish to proceed?"),
                Buttons::OkCancel, Icon::Question, Answer::Ok)
        .expectTell(QStringLiteral("The log file path has been changed"), Icon::Information);

    // Types the name into the dialog once it shows, as a user would, then
    // clicks its Open button. A dialog still open after 20 s is cancelled, so a
    // fault fails the test instead of hanging it.
    bool typed = false;
    int ticks = 0;
    QTimer typist;
    typist.setInterval(50);
    connect(&typist, &QTimer::timeout, this, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        if (++ticks > 400) {
            dialog->reject();
            return;
        }
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        if (!name || !name->isVisible())
            return;
        if (!typed) {
            QTest::keyClicks(name, chosen);
            typed = true;
            return;
        }
        auto* buttons = dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
        QPushButton* open = buttons ? buttons->button(QDialogButtonBox::Open) : nullptr;
        if (open && open->isEnabled())
            open->click();
    });
    typist.start();
    w.properties()->Command40->click();
    typist.stop();
    QVERIFY(typed);
    VERIFY_UI_DONE(app.ui);
    QCOMPARE(app.settings.read(keys::LogFile), chosen);
    QCOMPARE(w.properties()->Text17->text(), chosen);
    QVERIFY(!QFile::exists(chosen));

    w.properties()->Text27->setPlainText(intake::deletionListText({QStringLiteral("gone@x.example")}));
    w.properties()->Command1->click();
    VERIFY_UI_DONE(app.ui);
    QCOMPARE(fileText(chosen), intake::deletionBlock(platform::formatDateTime(app.clock.now()),
                                                     QStringLiteral("\r\ngone@x.example")));
}

QTEST_MAIN(FiltersPipelineTest)
#include "test_filters_pipeline.moc"
