#include "app/Kestrane.h"
#include "app/PleaseWait.h"
#include "support/TestApp.h"

#include <QAbstractButton>
#include <QAction>
#include <QGroupBox>
#include <QLabel>
#include <QTabWidget>
#include <QTest>
#include <memory>

using namespace pelnar;

// Every named control stands on its page with its caption and tooltip; hidden
// controls exist and are hidden.
class WindowTest : public QObject {
    Q_OBJECT
    std::unique_ptr<test::TestApp> app_;
  private slots:
    void initTestCase() {
        app_ = std::make_unique<test::TestApp>();
        app_->window().show();
    }
    void cleanupTestCase() { app_.reset(); }
    void controls_data();
    void controls();
    void menuItems();
    void waitingWindowOpensAndClosesIdempotently();
};

void WindowTest::controls_data() {
    QTest::addColumn<int>("page");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("tooltip");
    QTest::addColumn<bool>("hidden");
    auto row = [](int page, const char* name, const char* caption, const char* tooltip = "",
                  bool hidden = false) {
        QTest::addRow("%s", name) << page << QString::fromUtf8(name) << QString::fromUtf8(caption)
                                  << QString::fromUtf8(tooltip) << hidden;
    };
    row(0, "Command44", "Add To Master",
        "This button adds all the unique email addresses from the system database to the master database ");
    row(0, "Command43", "Delete A Record");
    row(0, "Command42", "Delete All Records");
    row(0, "Command37", "Search Name");
    row(0, "Command36", "Count");
    row(0, "Command33", "Sort");
    row(0, "Command21", "Change");
    row(0, "cmdADD", "Add");
    row(0, "Command19", "Search Email");
    row(0, "Command20", "Refresh");
    row(0, "cmdLargeScreen", "View Large Screen");
    row(0, "Text2", "", "", true);
    row(1, "Command47", "Get File");
    row(1, "Command46", "<<<");
    row(1, "Command26", "Show all email addresses", "Show All eMail Addresses And Groups In Database");
    row(1, "Check14", "Multiple Recipients");
    row(1, "List1", "", "List of All eMail Addresses in the Database");
    row(1, "Command14", "Refresh", "Clear Address List");
    row(1, "Text12", "", "Insert eMail Address Here");
    row(1, "Label28", "Address (Double Click Address Box To View Complete List)");
    row(1, "Text13", "", "Insert Subject Here");
    row(1, "Label29", "Subject");
    row(1, "Text14", "", "Insert Message HEre");
    row(1, "Label30", "Message");
    row(1, "cmdAttachment", "Attachment", "Add An Attachment");
    row(1, "Check9", "Use Mail Client ");
    row(1, "Command13", "Send Mail", "Send eMails");
    row(1, "Command29", "Create Group", "Send eMails");
    row(1, "Command34", "Get File", "", true);
    row(2, "Command41", "Make smaller groups");
    row(2, "Command30", "Make a text file of all addresses", "Add eMail Addresses To Group");
    row(2, "cmdUpdateToDB", "Update");
    row(2, "Text30", "", "For System Use", true);
    row(3, "Label14", "Log file path");
    row(3, "Command40", "Set Log Path");
    row(3, "Command39", "Clear Log");
    row(3, "Command38", "View Log");
    row(3, "Label13", "Log of deleted emails and emails with s/head");
    row(3, "Command1", "Log", "", true);
    row(3, "Command10", "Read log and delete from database", "", true);
    row(3, "Frame5", "Profile Name");
    row(3, "cmdGet", "Get",
        "Get the currently configured mail logon profile (normally used for MS Exchange)");
    row(3, "cmdDel1", "Del", "Delete the mail logon profile when not needed");
    row(3, "Command4", "Apply / Change",
        "Change the mail logon profile (normally needed for logging onto an MS Exchange)");
    row(3, "Frame6", "Delete all incorrect addresses returned by ISP");
    row(3, "Label23", "This is function b). See Help File Section2.");
    row(3, "Frame7", "Delete all with this subject heading");
    row(3, "Label25", "This is function a). See Help File Section 2.");
    row(3, "cmdFilterit", "Filter", "Manually filter using this setting");
    row(3, "Command58", "Filter1", "Manually filter using this setting");
    row(3, "Command59", "Filter2", "Manually filter using this setting");
    row(3, "Command5", "Get", "Get the configured ISP subject heading");
    row(3, "Command7", "Get", "Get the presently configured subject heading");
    row(3, "Command9", "Del", "Delete the presently configured subject heading");
    row(3, "cmdApply", "Apply", "Change the currently configured subject heading");
    row(3, "cmdDel", "Delete", "Delete all emails in the database with the configured subject heading");
    row(3, "Frame3", "Database Location");
    row(3, "cmdGet2", "Get", "Get the presently configured database location");
    row(3, "Command35", "Apply / Change", "Change the database location");
    row(4, "Frame8", "Which days?");
    row(4, "Check1", "Monday");
    row(4, "Check6", "Saturday");
    row(4, "Check7", "Sunday");
    row(4, "Check8", "Everyday");
    row(4, "Label1", "Set Interval (reduce to 0 to view hours or minutes)");
    row(4, "Label17", "Hours");
    row(4, "Label18", "Minutes");
    row(4, "Frame9", "History");
    row(4, "Label35", "Last eMail retrieval finished at:");
    row(4, "Label33", "Session record for this schedule period");
    row(4, "Command15", "Start Schedule", "Start the schedule");
    row(4, "Command16", "Stop", "Stop all scheduled tasks");
    row(4, "Command17", "Refresh", "Stop and refresh lists and text");
    row(4, "runSchedule", "This mirrors command2 for scheduler", "", true);
    row(5, "lblVersion", "Version 1.2");
    row(5, "lblPlatform", "Intel / Win 95/98/2000 NT4");
    row(5, "Command11", "Insertall email addresses From email to email2", "", true);
    row(5, "Command22", "delete all incorrect addresses(filter)", "", true);
    row(5, "Command23", "delete incorrect subject headings from both tables", "", true);
    row(5, "Text35", "", "", true);
    row(5, "RichTextBox2", "", "", true);
    row(6, "Command45", "Delete All");
    row(6, "Command25", "Search", "Choose a column and enter all or part of the word you want to search");
    row(6, "Command28", "Refresh", "Refresh the database view");
    row(6, "Command2", "Get Emails", "Use this to manually retrieve email messages from your inbox");
    row(6, "ProgressBar1", "");
    row(6, "MSFlexGrid1", "");
}

void WindowTest::controls() {
    QFETCH(int, page);
    QFETCH(QString, name);
    QFETCH(QString, caption);
    QFETCH(QString, tooltip);
    QFETCH(bool, hidden);
    Kestrane& w = app_->window();
    QWidget* tab = w.SSTab1()->widget(page);
    w.SSTab1()->setCurrentIndex(page);
    auto* control = tab->findChild<QWidget*>(name);
    QVERIFY2(control, qPrintable(name + QStringLiteral(" is missing")));
    if (auto* b = qobject_cast<QAbstractButton*>(control))
        QCOMPARE(b->text(), caption);
    else if (auto* l = qobject_cast<QLabel*>(control))
        QCOMPARE(l->text(), caption);
    else if (auto* g = qobject_cast<QGroupBox*>(control))
        QCOMPARE(g->title(), caption);
    if (!tooltip.isEmpty())
        QCOMPARE(control->toolTip(), tooltip);
    QCOMPARE(control->isVisible(), !hidden);
}

void WindowTest::menuItems() {
    test::TestApp app;
    Kestrane& w = app.window();
    const QList<std::pair<QString, QString>> items = {
        {QStringLiteral("Export"), QStringLiteral("Export email addresses (See Help File: Section 3)")},
        {QStringLiteral("Import"),
         QStringLiteral("Import email addresses from CSV file (See Help File: Section 3)")},
        {QStringLiteral("Backup"), QStringLiteral("Backup database")},
        {QStringLiteral("ManipulateText"),
         QStringLiteral("Manipulate a text file for import (See Help File: Section 3.1)")},
        {QStringLiteral("HelpFile"), QStringLiteral("HelpFile")},
    };
    for (const auto& [name, caption] : items) {
        auto* action = w.findChild<QAction*>(name);
        QVERIFY2(action, qPrintable(name));
        QCOMPARE(action->text(), caption);
    }
}

void WindowTest::waitingWindowOpensAndClosesIdempotently() {
    test::TestApp app;
    Kestrane& w = app.window();
    QCOMPARE(w.pleaseWait()->windowTitle(), QStringLiteral("Please Wait!"));
    w.pleaseWait()->close();
    QVERIFY(!w.pleaseWait()->isVisible());
    w.pleaseWait()->open();
    w.pleaseWait()->open();
    QVERIFY(w.pleaseWait()->isVisible());
    QVERIFY(!w.pleaseWait()->isModal());
    w.pleaseWait()->close();
    w.pleaseWait()->close();
    QVERIFY(!w.pleaseWait()->isVisible());
}

QTEST_MAIN(WindowTest)
#include "test_window.moc"
