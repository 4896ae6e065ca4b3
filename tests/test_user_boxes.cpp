// What the user typed or put into a box stays there: the Send Mail address box
// follows the system view's current address only until the user puts addresses
// of their own into it, and the filter runs clear only the boxes they filled.
#include "app/Kestrane.h"
#include "app/commands/RetrievalCommands.h"
#include "app/commands/ScheduleCommands.h"
#include "app/commands/SendCommands.h"
#include "app/pages/CreateGroupPage.h"
#include "app/pages/MasterPage.h"
#include "app/pages/PropertiesPage.h"
#include "app/pages/SendMailPage.h"
#include "app/pages/SystemPage.h"
#include "database/DataView.h"
#include "platform/mail/Profile.h"
#include "settings/SettingsStore.h"
#include "support/SmtpServer.h"
#include "support/TestApp.h"
#include "support/mailboxfiles.h"
#include "support/tablerows.h"
#include "support/uiscripts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

using namespace pelnar;
using test::TestApp;
namespace rt = pelnar::retrievaltexts;

namespace {

const QString kChosen = QStringLiteral("friend@example.com");

void addSystemRows(Kestrane& w) {
    auto db = w.Data1()->database();
    QVERIFY(db);
    test::insertRows(**db, schema::System, {QStringLiteral("email"), QStringLiteral("subject")},
                     {{QStringLiteral("sender@inbox.example"), QStringLiteral("Hello")},
                      {QStringLiteral("bounce@isp.example"), QStringLiteral("Undeliverable")}});
    QVERIFY(w.Data1()->refresh());
}

// A Maildir Inbox with the test messages, read by the default profile "Local".
void makeInbox(TestApp& app) {
    const QString folder = app.home.file(QStringLiteral("Maildir"));
    QVERIFY(test::writeMaildir(folder, test::testMessages()));
    mail::Profile p;
    p.name = QStringLiteral("Local");
    p.incoming = QStringLiteral("maildir:") + folder;
    p.isDefault = true;
    QVERIFY(mail::Profiles(app.home.configFolder()).save(p));
    QVERIFY(app.settings.write(keys::Profile, QStringLiteral("Local")));
}

SendMailPage* showSendPage(Kestrane& w) {
    w.show();
    w.SSTab1()->setCurrentWidget(w.sendMail());
    (void)QTest::qWaitForWindowExposed(&w);
    return w.sendMail();
}

// Lets the box's pending update from the view run.
void settle() {
    QTest::qWait(20);
}

// Runs one of the commands that show the system view again.
void runRoad(TestApp& app, const QString& road) {
    Kestrane& w = app.window();
    if (road == QLatin1String("system Refresh")) {
        w.systemPage()->Command28->click();
    } else if (road == QLatin1String("system Search")) {
        w.systemPage()->Combo1->setCurrentIndex(0);
        w.systemPage()->Text26->setText(QStringLiteral("inbox"));
        w.systemPage()->Command25->click();
    } else if (road == QLatin1String("Get Emails")) {
        test::expectFilterQuestions(app.ui);
        test::expectRetrievalStart(app.ui);
        w.systemPage()->Command2->click();
    } else if (road == QLatin1String("returned-mail filter")) {
        app.ui.expectTell(QStringLiteral("Finished!"));
        w.properties()->cmdFilterit->click();
    } else if (road == QLatin1String("subject filter")) {
        app.ui.expectTell(QStringLiteral("Finished!"));
        w.properties()->cmdDel->click();
    } else if (road == QLatin1String("scheduled run")) {
        (void)w.scheduler()->runSchedule_Click();
    } else {
        QFAIL(qPrintable(road));
    }
    settle();
}

} // namespace

class UserBoxesTest : public QObject {
    Q_OBJECT
  private slots:
    void followsTheViewUntilTheUserTypes();
    void noRoadReplacesTypedAddresses_data();
    void noRoadReplacesTypedAddresses();
    void addressesPutThereStay_data();
    void addressesPutThereStay();
    void refreshedViewDoesNotChangeWhoGetsTheMail();
    void filterRunsKeepWhatTheUserTyped_data();
    void filterRunsKeepWhatTheUserTyped();
};

void UserBoxesTest::followsTheViewUntilTheUserTypes() {
    TestApp app;
    Kestrane& w = app.window();
    SendMailPage* p = showSendPage(w);
    addSystemRows(w);
    QTRY_COMPARE(p->Text12->toPlainText(), QStringLiteral("sender@inbox.example"));
    w.Data1()->moveNext();
    QTRY_COMPARE(p->Text12->toPlainText(), QStringLiteral("bounce@isp.example"));

    // Typed over: the view no longer writes into the box.
    p->Text12->setFocus();
    p->Text12->selectAll();
    QTest::keyClicks(p->Text12, kChosen);
    QCOMPARE(p->Text12->toPlainText(), kChosen);
    w.Data1()->moveFirst();
    QVERIFY(w.Data1()->refresh());
    settle();
    QCOMPARE(p->Text12->toPlainText(), kChosen);

    // Emptied by the user: it follows the view again.
    p->Text12->selectAll();
    QTest::keyClick(p->Text12, Qt::Key_Delete);
    QCOMPARE(p->Text12->toPlainText(), QString());
    QVERIFY(w.Data1()->refresh());
    QTRY_COMPARE(p->Text12->toPlainText(), QStringLiteral("sender@inbox.example"));
    VERIFY_UI_DONE(app.ui);
}

void UserBoxesTest::noRoadReplacesTypedAddresses_data() {
    QTest::addColumn<QString>("road");
    for (const char* road : {"system Refresh", "system Search", "Get Emails", "returned-mail filter",
                             "subject filter", "scheduled run"})
        QTest::newRow(road) << QString::fromLatin1(road);
}

void UserBoxesTest::noRoadReplacesTypedAddresses() {
    QFETCH(QString, road);
    TestApp app;
    makeInbox(app);
    QVERIFY(app.settings.write(keys::Filter, QStringLiteral("Undeliverable")));
    QVERIFY(app.settings.write(keys::Delete, QStringLiteral("Hello")));
    Kestrane& w = app.window();
    SendMailPage* p = showSendPage(w);
    addSystemRows(w);
    QTRY_COMPARE(p->Text12->toPlainText(), QStringLiteral("sender@inbox.example"));
    p->Text12->setFocus();
    p->Text12->selectAll();
    QTest::keyClicks(p->Text12, kChosen + QStringLiteral("; other@example.com"));
    runRoad(app, road);
    VERIFY_UI_DONE(app.ui);
    QCOMPARE(p->Text12->toPlainText(), kChosen + QStringLiteral("; other@example.com"));
}

void UserBoxesTest::addressesPutThereStay_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("box");
    QTest::newRow("a click on the list") << "click"
                                         << "a@list.example";
    QTest::newRow("clicks in multiple mode") << "multiple"
                                             << "a@list.example; b@list.example; ";
    QTest::newRow("<<<") << "<<<"
                         << "b@list.example;a@list.example";
    QTest::newRow("an address file") << "file"
                                     << "file@x.example; other@x.example\n";
}

void UserBoxesTest::addressesPutThereStay() {
    QFETCH(QString, how);
    QFETCH(QString, box);
    TestApp app;
    Kestrane& w = app.window();
    SendMailPage* p = showSendPage(w);
    addSystemRows(w);
    QTRY_COMPARE(p->Text12->toPlainText(), QStringLiteral("sender@inbox.example"));
    p->List1->addItems({QStringLiteral("a@list.example"), QStringLiteral("b@list.example")});
    auto click = [p](int row) {
        QTest::mouseClick(p->List1->viewport(), Qt::LeftButton, {},
                          p->List1->visualItemRect(p->List1->item(row)).center());
    };
    if (how == QLatin1String("click")) {
        click(0);
    } else if (how == QLatin1String("multiple")) {
        p->Check14->click();
        click(0);
        click(1);
    } else if (how == QLatin1String("<<<")) {
        p->Command46->click();
    } else {
        const QString path = app.home.file(QStringLiteral("group.txt"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("file@x.example;other@x.example\r\n");
        f.close();
        app.ui.expectOpenFile(path);
        QTest::mouseDClick(p->List1->viewport(), Qt::LeftButton, {},
                           QPoint(5, p->List1->viewport()->height() - 5));
    }
    settle();
    QCOMPARE(p->Text12->toPlainText(), box);
    w.systemPage()->Command28->click();
    w.Data1()->moveNext();
    settle();
    QCOMPARE(p->Text12->toPlainText(), box);
    VERIFY_UI_DONE(app.ui);
}

// What was seen: typed an address, pressed "Refresh" on the system page, sent:
// the message went to an Inbox sender.
void UserBoxesTest::refreshedViewDoesNotChangeWhoGetsTheMail() {
    test::SmtpServer::Options o;
    o.user = QStringLiteral("me");
    o.password = QStringLiteral("box-pass");
    test::SmtpServer server(o);
    QVERIFY2(server.start(), qPrintable(server.error()));
    TestApp app;
    mail::Profile profile;
    profile.name = QStringLiteral("Work");
    profile.incoming = QStringLiteral("maildir:") + app.home.file(QStringLiteral("Maildir"));
    profile.outgoing = server.smtpUrl();
    profile.user = QStringLiteral("me");
    profile.from = QStringLiteral("me@example.org");
    profile.passwordCommand = QStringLiteral("/bin/echo box-pass");
    profile.caFile = server.certificate();
    profile.isDefault = true;
    QVERIFY(mail::Profiles(app.home.configFolder()).save(profile));
    Kestrane& w = app.window();
    SendMailPage* p = showSendPage(w);
    addSystemRows(w);
    QTRY_COMPARE(p->Text12->toPlainText(), QStringLiteral("sender@inbox.example"));
    p->Check9->setChecked(false);
    p->Text12->setFocus();
    p->Text12->selectAll();
    QTest::keyClicks(p->Text12, kChosen);
    w.SSTab1()->setCurrentWidget(w.systemPage());
    w.systemPage()->Command28->click();
    settle();
    w.SSTab1()->setCurrentWidget(w.sendMail());
    p->Text13->setText(QStringLiteral("Hello"));
    p->Command13->click();
    VERIFY_UI_DONE(app.ui);
    const auto got = server.messages();
    QCOMPARE(got.size(), 1);
    QCOMPARE(got[0].rcptTos, QStringList{kChosen});
}

void UserBoxesTest::filterRunsKeepWhatTheUserTyped_data() {
    QTest::addColumn<QString>("road");
    QTest::addColumn<bool>("clearsWhatItFilled"); // the returned-mail filter fills Add and the group list
    QTest::newRow("returned-mail filter") << "returned-mail filter" << true;
    QTest::newRow("subject filter") << "subject filter" << false;
    QTest::newRow("scheduled run") << "scheduled run" << false;
}

// Seen: every filter run, scheduled ones too, emptied the Add and Search boxes
// and the group list; "Update" afterwards stored an empty list.
void UserBoxesTest::filterRunsKeepWhatTheUserTyped() {
    QFETCH(QString, road);
    QFETCH(bool, clearsWhatItFilled);
    TestApp app;
    makeInbox(app);
    QVERIFY(app.settings.write(keys::Filter, QStringLiteral("Undeliverable")));
    QVERIFY(app.settings.write(keys::Delete, QStringLiteral("Hello")));
    Kestrane& w = app.window();
    addSystemRows(w);
    const QString add = QStringLiteral("typed@x.example");
    const QString search = QStringLiteral("example");
    const QString changeTo = QStringLiteral("new@x.example");
    const QString list = QStringLiteral("one@x.example; two@x.example; ");
    w.master()->Text1->setText(add);
    w.master()->Text23->setText(search);
    w.master()->Text7->setText(changeTo);
    w.createGroup()->RichTextBox1->setPlainText(list);
    runRoad(app, road);
    VERIFY_UI_DONE(app.ui);
    QCOMPARE(w.master()->Text23->text(), search);
    QCOMPARE(w.master()->Text7->text(), changeTo);
    QCOMPARE(w.master()->Text1->text(), clearsWhatItFilled ? QString() : add);
    QCOMPARE(w.createGroup()->RichTextBox1->toPlainText(), clearsWhatItFilled ? QString() : list);
}

QTEST_MAIN(UserBoxesTest)
#include "test_user_boxes.moc"
