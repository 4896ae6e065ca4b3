#include "app/Kestrane.h"
#include "app/commands/SendCommands.h"
#include "app/frmeMailAddresses.h"
#include "app/pages/SendMailPage.h"
#include "database/DataView.h"
#include "platform/mail/Profile.h"
#include "settings/SettingsStore.h"
#include "support/SmtpServer.h"
#include "support/TestApp.h"
#include "support/files.h"
#include "support/tablerows.h"

#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

using namespace pelnar;
using namespace pelnar::test;
using test::SmtpServer;
using test::TestApp;

namespace {

void addMaster(Kestrane& w, const QList<QVariant>& emails) {
    auto db = w.Data2()->database();
    QVERIFY(db);
    QList<Values> rows;
    for (const QVariant& e : emails)
        rows.append({e, QStringLiteral("n")});
    insertRows(**db, schema::Master, kMasterFields, rows);
    QVERIFY(w.Data2()->refresh());
}

QString writeFile(const TestApp& app, const QString& name, const QByteArray& bytes) {
    const QString path = app.home.file(name);
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
    return path;
}

QStringList entries(const QListWidget* list) {
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        out << list->item(i)->text();
    return out;
}

void clickEntry(QListWidget* list, int row) {
    const QRect r = list->visualItemRect(list->item(row));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, r.center());
}

// The page on screen (offscreen platform), so that clicks land where the user's would.
SendMailPage* showSendPage(Kestrane& w) {
    w.show();
    w.SSTab1()->setCurrentWidget(w.sendMail());
    (void)QTest::qWaitForWindowExposed(&w);
    return w.sendMail();
}

// A stand-in for xdg-email that writes its arguments, NUL-separated, to args.bin.
const QString kPassword = QStringLiteral("window-pass");

// The status bar's line of what the last command did.
QString resultLine(Kestrane& w) {
    auto* line = w.findChild<QLabel*>(QStringLiteral("ResultLine"));
    return line ? line->text() : QStringLiteral("<no result line>");
}

SmtpServer::Options login() {
    SmtpServer::Options o;
    o.user = QStringLiteral("me");
    o.password = kPassword;
    return o;
}

// profiles.ini with one profile that sends through the test server.
void useServer(TestApp& app, const SmtpServer& server) {
    mail::Profile p;
    p.name = QStringLiteral("Work");
    p.incoming = QStringLiteral("maildir:") + app.home.file(QStringLiteral("Maildir"));
    p.outgoing = server.smtpUrl();
    p.user = QStringLiteral("me");
    p.from = QStringLiteral("me@example.org");
    p.passwordCommand = QStringLiteral("/bin/echo ") + kPassword;
    p.caFile = server.certificate();
    p.isDefault = true;
    QVERIFY(mail::Profiles(app.home.configFolder()).save(p));
}

} // namespace

class SendPageTest : public QObject {
    Q_OBJECT
  private slots:
    void addressBoxShowsTheSystemViewsAddress();
    void showAllListsDistinctNonEmptyAddresses();
    void getFileAppendsLines();
    void reverseCopy_data();
    void reverseCopy();
    void clicksOnTheList();
    void keyboardOnTheList();
    void doubleClickLoadsAddressFile();
    void refreshAsks_data();
    void refreshAsks();
    void doubleClickShowsAddressWindow();
    void attachmentCancelKeepsTheBox();
    void sendCutsTheBox_data();
    void sendCutsTheBox();
    void unusableRecipients_data();
    void unusableRecipients();
    void emptyBoxes();
    void mailClientGetsTheBoxes();
    void unsubscribeHeaderArrives_data();
    void unsubscribeHeaderArrives();
};

void SendPageTest::addressBoxShowsTheSystemViewsAddress() {
    TestApp app;
    Kestrane& w = app.window();
    auto db = w.Data1()->database();
    QVERIFY(db);
    insertRows(**db, schema::System, {QStringLiteral("email"), QStringLiteral("subject")},
               {{QStringLiteral("first@x.com"), QStringLiteral("s")},
                {QStringLiteral("second@x.com"), QStringLiteral("t")}});
    QVERIFY(w.Data1()->refresh());
    QTRY_COMPARE(w.sendMail()->Text12->toPlainText(), QStringLiteral("first@x.com"));
    w.Data1()->moveNext();
    QTRY_COMPARE(w.sendMail()->Text12->toPlainText(), QStringLiteral("second@x.com"));
    w.sendMail()->Text12->setPlainText(QStringLiteral("typed@y.com")); // never written back to the view
    QVERIFY(w.Data1()->refresh());
    QTest::qWait(20);
    QCOMPARE(w.sendMail()->Text12->toPlainText(), QStringLiteral("typed@y.com"));
    QCOMPARE(w.Data1()->text(QStringLiteral("email")), QStringLiteral("first@x.com"));
}

void SendPageTest::showAllListsDistinctNonEmptyAddresses() {
    test::TestApp app;
    Kestrane& w = app.window();
    addMaster(w, {QStringLiteral("b@x.com"), QStringLiteral(""), QVariant(), QStringLiteral("a@x.com")});
    w.sendMail()->List1->addItem(QStringLiteral("old"));
    w.sending()->Command26_Click();
    QStringList got = entries(w.sendMail()->List1);
    got.sort();
    QCOMPARE(got, QStringList({QStringLiteral("a@x.com"), QStringLiteral("b@x.com")}));
    QCOMPARE(w.sendMail()->ProgressBar3->value(), 0);
    QCOMPARE(w.Data2()->recordSource(), Query::wholeTable(schema::Master));
    QCOMPARE(w.Data2()->recordCount(), 4);
    VERIFY_UI_DONE(app.ui);
}

void SendPageTest::getFileAppendsLines() {
    test::TestApp app;
    Kestrane& w = app.window();
    w.sendMail()->List1->addItem(QStringLiteral("old"));
    const QString path = writeFile(app, QStringLiteral("group.txt"), "a@x.com\r\nb@x.com; c@y.com; \nlast");
    app.ui.expectOpenFile(path)
        .expectOpenFile(std::nullopt)
        .expectOpenFile(app.home.file(QStringLiteral("none.txt")));
    w.sending()->Command47_Click();
    QCOMPARE(app.ui.lastFilter(), QStringLiteral("Text files (*.TXT *.txt)"));
    QCOMPARE(app.ui.lastFolder(), app.home.defaultFolder());
    w.sending()->Command47_Click(); // cancelled
    w.sending()->Command47_Click(); // a file that cannot be read: silence
    QCOMPARE(entries(w.sendMail()->List1),
             QStringList({QStringLiteral("old"), QStringLiteral("a@x.com"),
                          QStringLiteral("b@x.com; c@y.com; "), QStringLiteral("last")}));
    VERIFY_UI_DONE(app.ui);
}

void SendPageTest::reverseCopy_data() {
    QTest::addColumn<QStringList>("list");
    QTest::addColumn<QString>("box");
    QTest::newRow("none") << QStringList{} << QString();
    QTest::newRow("one") << QStringList{QStringLiteral("a@x.com")} << QStringLiteral("a@x.com");
    QTest::newRow("three") << QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}
                           << QStringLiteral("c;b;a");
}

void SendPageTest::reverseCopy() {
    QFETCH(QStringList, list);
    QFETCH(QString, box);
    test::TestApp app;
    Kestrane& w = app.window();
    w.sendMail()->Text12->setPlainText(QStringLiteral("before"));
    w.sendMail()->List1->addItems(list);
    QTest::mouseClick(w.sendMail()->Command46, Qt::LeftButton);
    QCOMPARE(boxText(w.sendMail()->Text12), box);
}

void SendPageTest::clicksOnTheList() {
    test::TestApp app;
    Kestrane& w = app.window();
    SendMailPage* p = showSendPage(w);
    p->List1->addItems({QStringLiteral("a"), QStringLiteral("b")});
    clickEntry(p->List1, 1);
    clickEntry(p->List1, 0);
    QCOMPARE(boxText(p->Text12), QStringLiteral("a")); // single mode: the entry alone
    p->Check14->click();
    QVERIFY(p->Check14->isChecked());
    QCOMPARE(boxText(p->Text12), QString()); // turning it on empties the box
    clickEntry(p->List1, 0);
    clickEntry(p->List1, 1);
    QCOMPARE(boxText(p->Text12), QStringLiteral("a; b; "));
    p->Check14->click();
    QCOMPARE(boxText(p->Text12), QString()); // and so does turning it off
    VERIFY_UI_DONE(app.ui);
}

// Seen: arrow keys, Return and Space never put an entry into the address box.
void SendPageTest::keyboardOnTheList() {
    test::TestApp app;
    Kestrane& w = app.window();
    SendMailPage* p = showSendPage(w);
    p->List1->addItems({QStringLiteral("a@x.com"), QStringLiteral("b@x.com"), QStringLiteral("c@x.com")});
    p->List1->setFocus();
    p->List1->setCurrentRow(0);
    // Single mode: moving to an entry chooses it, as a click does.
    QTest::keyClick(p->List1, Qt::Key_Down);
    QTRY_COMPARE(boxText(p->Text12), QStringLiteral("b@x.com"));
    QTest::keyClick(p->List1, Qt::Key_End);
    QTRY_COMPARE(boxText(p->Text12), QStringLiteral("c@x.com"));
    QTest::keyClick(p->List1, Qt::Key_Home);
    QTest::keyClick(p->List1, Qt::Key_Return);
    QTRY_COMPARE(boxText(p->Text12), QStringLiteral("a@x.com"));
    // Multiple mode: moving only moves; Space and Return add the entry.
    p->Check14->click();
    p->List1->setFocus();
    QTest::keyClick(p->List1, Qt::Key_Down);
    QTest::qWait(20);
    QCOMPARE(boxText(p->Text12), QString());
    QTest::keyClick(p->List1, Qt::Key_Space);
    QTest::keyClick(p->List1, Qt::Key_Down);
    QTest::keyClick(p->List1, Qt::Key_Return);
    QTRY_COMPARE(boxText(p->Text12), QStringLiteral("b@x.com; c@x.com; "));
    VERIFY_UI_DONE(app.ui);
}

void SendPageTest::doubleClickLoadsAddressFile() {
    test::TestApp app;
    Kestrane& w = app.window();
    SendMailPage* p = showSendPage(w);
    const QString path = writeFile(app, QStringLiteral("g.txt"), "a@x.com;b@y.com\r\n");
    w.sending()->CommonDialog1.folder = QStringLiteral("/left/by/before");
    app.ui.expectOpenFile(path).expectOpenFile(std::nullopt);
    QTest::mouseDClick(p->List1->viewport(), Qt::LeftButton, {}, QPoint(10, 10));
    QCOMPARE(app.ui.lastFolder(), QStringLiteral("/left/by/before"));
    QCOMPARE(boxText(p->Text12), QStringLiteral("a@x.com; b@y.com\r\n"));
    w.sending()->List1_DblClick(); // cancelled: the box stays
    QCOMPARE(boxText(p->Text12), QStringLiteral("a@x.com; b@y.com\r\n"));
    VERIFY_UI_DONE(app.ui);
}

void SendPageTest::refreshAsks_data() {
    QTest::addColumn<int>("answer");
    QTest::addColumn<int>("entriesLeft");
    QTest::newRow("OK clears the list") << int(Answer::Ok) << 0;
    QTest::newRow("Cancel keeps it") << int(Answer::Cancel) << 2;
}

void SendPageTest::refreshAsks() {
    QFETCH(int, answer);
    QFETCH(int, entriesLeft);
    test::TestApp app;
    Kestrane& w = app.window();
    SendMailPage* p = w.sendMail();
    p->List1->addItems({QStringLiteral("a"), QStringLiteral("b")});
    p->Text12->setPlainText(QStringLiteral("a"));
    p->Text13->setText(QStringLiteral("s"));
    p->Text14->setPlainText(QStringLiteral("m"));
    p->Text15->setText(QStringLiteral("/f"));
    app.ui.expect(QStringLiteral("Is it OK to clear the list too?"), Buttons::OkCancel, Icon::Question,
                  Answer(answer));
    QTest::mouseClick(p->Command14, Qt::LeftButton);
    VERIFY_UI_DONE(app.ui);
    QVERIFY(p->Text12->toPlainText().isEmpty() && p->Text13->text().isEmpty() &&
            p->Text14->toPlainText().isEmpty() && p->Text15->text().isEmpty());
    QCOMPARE(p->List1->count(), entriesLeft);
}

void SendPageTest::doubleClickShowsAddressWindow() {
    test::TestApp app;
    Kestrane& w = app.window();
    SendMailPage* p = showSendPage(w);
    p->Text12->setPlainText(QStringLiteral("a@x.com; b@y.com; "));
    QTest::mouseDClick(p->Text12->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
    QVERIFY(w.addresses()->isVisible());
    QVERIFY(!w.addresses()->isModal());
    QCOMPARE(w.addresses()->windowTitle(), QStringLiteral("Addresses"));
    QCOMPARE(w.addresses()->RichTextBox1->toPlainText(), QStringLiteral("a@x.com; b@y.com; "));
    w.addresses()->RichTextBox1->setPlainText(QStringLiteral("edited")); // not carried back
    QCOMPARE(p->Text12->toPlainText(), QStringLiteral("a@x.com; b@y.com; "));
}

void SendPageTest::attachmentCancelKeepsTheBox() {
    test::TestApp app;
    Kestrane& w = app.window();
    SendMailPage* p = w.sendMail();
    const QString chosen = app.home.file(QStringLiteral("report.pdf"));
    app.ui.expectOpenFile(chosen).expectOpenFile(std::nullopt);
    w.sending()->cmdAttachment_Click();
    QCOMPARE(p->Text15->text(), chosen);
    w.sending()->cmdAttachment_Click();
    QCOMPARE(p->Text15->text(), chosen);
    VERIFY_UI_DONE(app.ui);
}

void SendPageTest::sendCutsTheBox_data() {
    QTest::addColumn<QString>("box");
    QTest::addColumn<QStringList>("envelope");
    QTest::addColumn<QString>("told");
    QTest::newRow("multiple mode") << QStringLiteral("a@x.com; b@y.com; ")
                                   << QStringList{QStringLiteral("a@x.com"), QStringLiteral("b@y.com")}
                                   << QStringLiteral("Sent to 2 recipients.");
    QTest::newRow("address file, CRLF at the end")
        << QStringLiteral("a@x.com; b@y.com\r\n")
        << QStringList{QStringLiteral("a@x.com"), QStringLiteral("b@y.com")}
        << QStringLiteral("Sent to 2 recipients.");
    QTest::newRow("one") << QStringLiteral("  solo@x.com  ") << QStringList{QStringLiteral("solo@x.com")}
                         << QStringLiteral("Sent to 1 recipient.");
}

void SendPageTest::sendCutsTheBox() {
    QFETCH(QString, box);
    QFETCH(QStringList, envelope);
    QFETCH(QString, told);
    SmtpServer server(login());
    QVERIFY2(server.start(), qPrintable(server.error()));
    test::TestApp app;
    useServer(app, server);
    Kestrane& w = app.window();
    SendMailPage* p = w.sendMail();
    p->Check9->setChecked(false);
    p->Text12->setPlainText(box);
    p->Text13->setText(QStringLiteral("Subject"));
    p->Text14->setPlainText(QStringLiteral("Body"));
    QTest::mouseClick(p->Command13, Qt::LeftButton);
    VERIFY_UI_DONE(app.ui);        // no box after a good send
    QCOMPARE(resultLine(w), told); // but the status bar tells it
    QVERIFY(!app.ui.waitCursor());
    const auto got = server.messages();
    QCOMPARE(got.size(), 1);
    QCOMPARE(got[0].rcptTos, envelope);
    QVERIFY(got[0].data.contains("\r\nTo: " + envelope.first().toUtf8() + "\r\n"));
    QCOMPARE(boxText(p->Text12), box); // the boxes keep their text
    QCOMPARE(p->Text13->text(), QStringLiteral("Subject"));
    QCOMPARE(app.mail.sessionId(), 0); // signed off again
}

void SendPageTest::unusableRecipients_data() {
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("question"); // empty: none asked
    QTest::addColumn<int>("answer");
    QTest::addColumn<QString>("message");      // a box told instead, empty: none
    QTest::addColumn<QStringList>("envelope"); // empty: nothing sent
    QTest::addColumn<QString>("told");
    const QString twoBad =
        QStringLiteral("2 of the 4 recipients are not usable e-mail addresses:\n\"x\n(empty)\n\n"
                       "Send to the other 2 and leave these out? Cancel sends nothing.");
    QTest::newRow("all named at once, Cancel sends nothing")
        << QStringLiteral("a@x.com;\"x;;b@y.com") << twoBad << int(Answer::Cancel) << QString()
        << QStringList{} << QStringLiteral("Nothing was sent.");
    QTest::newRow("OK sends to the rest")
        << QStringLiteral("a@x.com;\"x;;b@y.com") << twoBad << int(Answer::Ok) << QString()
        << QStringList{QStringLiteral("a@x.com"), QStringLiteral("b@y.com")}
        << QStringLiteral("Sent to 2 recipients; 2 left out.");
    // A received sender such as "x;y"@evil.test is cut at its ";" like any other.
    QTest::newRow("nothing usable left")
        << QStringLiteral("\"x;y\"@evil.test") << QString() << 0
        << QStringLiteral("None of the 2 recipients is a usable e-mail address:\n\"x\ny\"@evil.test\n\n"
                          "Nothing was sent.")
        << QStringList{} << QStringLiteral("Nothing was sent.");
    QTest::newRow("international domains are usable")
        << QStringLiteral("a@xn--mnchen-3ya.example; b@münchen.example; ") << QString() << 0 << QString()
        << QStringList{QStringLiteral("a@xn--mnchen-3ya.example"), QStringLiteral("b@xn--mnchen-3ya.example")}
        << QStringLiteral("Sent to 2 recipients.");
}

void SendPageTest::unusableRecipients() {
    QFETCH(QString, box);
    QFETCH(QString, question);
    QFETCH(int, answer);
    QFETCH(QString, message);
    QFETCH(QStringList, envelope);
    QFETCH(QString, told);
    SmtpServer server(login());
    QVERIFY2(server.start(), qPrintable(server.error()));
    test::TestApp app;
    useServer(app, server);
    Kestrane& w = app.window();
    SendMailPage* p = w.sendMail();
    p->Check9->setChecked(false);
    p->Text12->setPlainText(box);
    if (!question.isEmpty())
        app.ui.expect(question, Buttons::OkCancel, Icon::Question, Answer(answer));
    if (!message.isEmpty())
        app.ui.expectTell(message, Icon::Exclamation);
    w.sending()->Command13_Click();
    VERIFY_UI_DONE(app.ui);
    const auto got = server.messages();
    if (envelope.isEmpty()) {
        QCOMPARE(got.size(), 0);
    } else {
        QCOMPARE(got.size(), 1);
        QCOMPARE(got[0].rcptTos, envelope);
    }
    QCOMPARE(resultLine(w), told);
}

void SendPageTest::emptyBoxes() {
    test::TestApp app;
    Kestrane& w = app.window();
    w.sendMail()->Text12->clear();
    app.ui.expectTell(QStringLiteral(" You must have at least one valid address in the Address Box"));
    w.sending()->Command13_Click();
    w.sendMail()->Text12->setPlainText(QStringLiteral("     "));
    w.sending()->Command13_Click(); // spaces only: nothing, silently
    VERIFY_UI_DONE(app.ui);
}

void SendPageTest::mailClientGetsTheBoxes() {
    QTemporaryDir dir;
    test::TestApp app;
    app.mail.setDesktopClientProgram(fakeMailClient(dir));
    Kestrane& w = app.window();
    SendMailPage* p = w.sendMail();
    QVERIFY(p->Check9->isChecked()); // on from start-up
    const QString attachment = writeFile(app, QStringLiteral("a.txt"), "x");
    p->Text12->setPlainText(QStringLiteral("a@x.com; b@y.com; "));
    p->Text13->setText(QStringLiteral("Hi"));
    p->Text14->setPlainText(QStringLiteral("Line 1\nLine 2"));
    p->Text15->setText(attachment);
    w.sending()->Command13_Click();
    VERIFY_UI_DONE(app.ui);
    QCOMPARE(recordedArgs(dir),
             QStringList({QStringLiteral("--utf8"), QStringLiteral("--bcc"), QStringLiteral("b@y.com"),
                          QStringLiteral("--subject"), QStringLiteral("Hi"), QStringLiteral("--body"),
                          QStringLiteral("Line 1\nLine 2"), QStringLiteral("--attach"), attachment,
                          QStringLiteral("mailto:a@x.com")}));
    QCOMPARE(resultLine(w), QStringLiteral("Handed to the mail client for 2 recipients."));
    // No client set up: one short message; what the opener said only behind the status line.
    QFile chatty(dir.path() + QStringLiteral("/chatty-client"));
    QVERIFY(chatty.open(QIODevice::WriteOnly));
    chatty.write("#!/bin/sh\nfor i in $(seq 40); do echo \"xdg-email: line $i of its complaint\"; done\n"
                 "echo \"mailto:a@x.com?subject=$(printf '%0300d' 0)\" >&2\nexit 3\n");
    chatty.close();
    chatty.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    app.mail.setDesktopClientProgram(chatty.fileName());
    app.ui.expectTell(
        QStringLiteral("No desktop mail client is set up, so the message could not be handed over. "
                       "Nothing was sent."),
        Icon::Exclamation);
    w.sending()->Command13_Click();
    VERIFY_UI_DONE(app.ui);
    QCOMPARE(resultLine(w), QStringLiteral("Nothing was sent."));
    auto* line = w.findChild<QLabel*>(QStringLiteral("ResultLine"));
    QVERIFY(line && line->toolTip().contains(QStringLiteral("line 40 of its complaint")));
    // No desktop client at all: one message, nothing sent.
    app.mail.setDesktopClientProgram(dir.path() + QStringLiteral("/no-such-client"));
    app.ui.expectStartingWith(QStringLiteral("No desktop mail client could be started"), Buttons::Ok,
                              Icon::Exclamation, Answer::Ok);
    w.sending()->Command13_Click();
    VERIFY_UI_DONE(app.ui);
}

// "Send Mail" names the subject heading that the filter removes in an
// unsubscribe header, as the test server receives it; the account can turn it off.
void SendPageTest::unsubscribeHeaderArrives_data() {
    QTest::addColumn<QString>("heading"); // the "Delete" heading setting
    QTest::addColumn<bool>("enabled");    // the account's option
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("heading set")
        << QStringLiteral("  Unsubscribe me ") << true
        << QByteArray("\r\nList-Unsubscribe: <mailto:me@example.org?subject=Unsubscribe%20me>\r\n");
    QTest::newRow("no heading") << QString() << true
                                << QByteArray("\r\nList-Unsubscribe: <mailto:me@example.org>\r\n");
    QTest::newRow("turned off") << QStringLiteral("Unsubscribe me") << false << QByteArray();
}

void SendPageTest::unsubscribeHeaderArrives() {
    QFETCH(QString, heading);
    QFETCH(bool, enabled);
    QFETCH(QByteArray, expected);
    SmtpServer server(login());
    QVERIFY2(server.start(), qPrintable(server.error()));
    test::TestApp app;
    useServer(app, server);
    mail::Profiles profiles(app.home.configFolder());
    mail::Profile profile = *profiles.find({});
    profile.listUnsubscribe = enabled;
    QVERIFY(profiles.save(profile));
    QCOMPARE(profiles.find({})->listUnsubscribe, enabled); // the option survives the file
    if (!heading.isEmpty())
        QVERIFY(app.settings.write(keys::Delete, heading));
    Kestrane& w = app.window();
    SendMailPage* p = w.sendMail();
    p->Check9->setChecked(false);
    p->Text12->setPlainText(QStringLiteral("reader@x.com"));
    p->Text13->setText(QStringLiteral("News"));
    QTest::mouseClick(p->Command13, Qt::LeftButton);
    VERIFY_UI_DONE(app.ui);
    const auto got = server.messages();
    QCOMPARE(got.size(), 1);
    if (expected.isEmpty())
        QVERIFY(!got[0].data.contains("List-Unsubscribe"));
    else
        QVERIFY2(got[0].data.contains(expected), got[0].data.constData());
}

QTEST_MAIN(SendPageTest)
#include "test_send_page.moc"
