#include "app/Kestrane.h"
#include "app/commands/GroupCommands.h"
#include "app/commands/SendCommands.h"
#include "app/pages/CreateGroupPage.h"
#include "app/pages/MasterPage.h"
#include "app/pages/PropertiesPage.h"
#include "app/pages/SendMailPage.h"
#include "database/DataView.h"
#include "support/TestApp.h"
#include "support/files.h"
#include "support/tablerows.h"

#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSqlQuery>
#include <QTest>

using namespace pelnar;
using test::TestApp;

namespace {

void exec(Kestrane& w, const QString& sql, const QVariantList& values = {}) {
    auto db = w.Data1()->database();
    QVERIFY(db);
    test::execSql(**db, sql, values);
}

void addMaster(Kestrane& w, const QStringList& emails) {
    auto db = w.Data1()->database();
    QVERIFY(db);
    test::insertRows(**db, schema::Master, test::kMasterFields, test::rowsOf(emails, {QStringLiteral("")}));
    QVERIFY(w.Data2()->refresh());
}

QString groupsOf(Kestrane& w, const QString& group) {
    auto db = w.Data1()->database();
    QSqlQuery q((*db)->connection());
    q.prepare(QStringLiteral("SELECT groups2 FROM email WHERE groups = ?"));
    q.addBindValue(group);
    q.exec();
    return q.next() ? (q.value(0).isNull() ? QStringLiteral("<null>") : q.value(0).toString())
                    : QStringLiteral("<none>");
}

const QString kAskForFile =
    QStringLiteral("Please enter a filename and path where you would like you group list to be stored!");
const QString kFailure =
    QStringLiteral("An error occurred. Please check that there is at least one record in the "
                   "database. If the error continues, please report with full details to ") +
    app::kSupportAddress + u'.';

} // namespace

class GroupsTest : public QObject {
    Q_OBJECT
  private slots:
    void createGroupSavesTheBoxAsTyped();
    void createGroupNeedsAnAddress();
    void allAddressesOnePerLine();
    void allAddressesEvenAfterASearch();
    void allAddressesCutsAtSemicolons();
    void allAddressesFailures_data();
    void allAddressesFailures();
    void smallerGroupsExplains();
    void updateStoresTheGroupList_data();
    void updateStoresTheGroupList();
};

void GroupsTest::createGroupSavesTheBoxAsTyped() {
    TestApp app;
    Kestrane& w = app.window();
    w.sendMail()->Text12->setPlainText(QStringLiteral("a@x.com; b@y.com; "));
    // Saved without an extension, "Get File" (which shows *.txt) could not find it again.
    const QString given = app.home.file(QStringLiteral("friends"));
    const QString path = given + QStringLiteral(".txt");
    app.ui.expectSaveFile(given);
    w.groups()->Command29_Click();
    QCOMPARE(app.ui.lastFilter(), QStringLiteral("Text files (*.TXT *.txt)"));
    QCOMPARE(app.ui.lastFolder(), app.home.defaultFolder());
    QVERIFY(!QFile::exists(given));
    QCOMPARE(test::readFile(path), QByteArray("a@x.com; b@y.com; "));
    // An extension the user gave stays.
    const QString csv = app.home.file(QStringLiteral("friends.csv"));
    app.ui.expectSaveFile(csv);
    w.groups()->Command29_Click();
    QCOMPARE(test::readFile(csv), QByteArray("a@x.com; b@y.com; "));
    QFile::remove(path);
    w.createGroup()->RichTextBox1->clear();
    app.ui.expectSaveFile(std::nullopt);
    w.groups()->Command29_Click(); // cancelled: no file, the list still shows the box
    QVERIFY(!QFile::exists(path));
    QCOMPARE(w.createGroup()->RichTextBox1->toPlainText(), QStringLiteral("a@x.com; b@y.com; "));
    VERIFY_UI_DONE(app.ui);
}

void GroupsTest::createGroupNeedsAnAddress() {
    TestApp app;
    Kestrane& w = app.window();
    w.sendMail()->Text12->clear();
    app.ui.expectTell(QStringLiteral("You must have at least one email address in the Address Box"));
    w.groups()->Command29_Click();
    VERIFY_UI_DONE(app.ui);
}

void GroupsTest::allAddressesOnePerLine() {
    TestApp app;
    Kestrane& w = app.window();
    addMaster(w, {QStringLiteral("a@x.com"), QStringLiteral("b@y.com"), QStringLiteral("c@z.org")});
    const QString path = app.home.file(QStringLiteral("all.txt"));
    app.ui.expectTell(kAskForFile).expectSaveFile(path);
    w.groups()->Command30_Click();
    VERIFY_UI_DONE(app.ui);
    QCOMPARE(test::readFile(path), QByteArray("a@x.com\r\nb@y.com\r\nc@z.org\r\n"));
    QCOMPARE(w.createGroup()->ProgressBar2->value(), 0);
    QCOMPARE(w.Data2()->recordSource(), Query::distinctEmail(schema::Master));
    QCOMPARE(w.Data2()->rowSet().columnNames(), QStringList({QStringLiteral("email")}));
    QCOMPARE(w.Data2()->recordCount(), 3);
}

// Seen: the first press wrote the rows of the last master search, the second all of them.
void GroupsTest::allAddressesEvenAfterASearch() {
    TestApp app;
    Kestrane& w = app.window();
    addMaster(w, {QStringLiteral("a@x.com"), QStringLiteral("b@y.com"), QStringLiteral("c@x.com")});
    w.master()->Text23->setText(QStringLiteral("X.COM"));
    app.ui.expect(QStringLiteral("Do you want to email to this list?"), Buttons::OkCancel, Icon::Question,
                  Answer::Cancel);
    w.master()->Command19->click();
    QCOMPARE(w.Data2()->recordCount(), 2);
    for (const char* name : {"first.txt", "second.txt"}) {
        const QString path = app.home.file(QString::fromLatin1(name));
        app.ui.expectTell(kAskForFile).expectSaveFile(path);
        w.createGroup()->Command30->click();
        VERIFY_UI_DONE(app.ui);
        QCOMPARE(test::readFile(path), QByteArray("a@x.com\r\nb@y.com\r\nc@x.com\r\n"));
    }
    QCOMPARE(w.Data2()->recordCount(), 3); // the view now shows every distinct address
}

void GroupsTest::allAddressesCutsAtSemicolons() {
    TestApp app;
    Kestrane& w = app.window();
    addMaster(
        w, {QStringLiteral("a@x.com"), QStringLiteral("odd;b@y.com"), QStringLiteral("word;c@z.org;more")});
    const QString path = app.home.file(QStringLiteral("cut.txt"));
    app.ui.expectTell(kAskForFile).expectSaveFile(path);
    w.groups()->Command30_Click();
    VERIFY_UI_DONE(app.ui);
    QCOMPARE(test::readFile(path),
             QByteArray("a@x.com\r\nodd; b@y.com\r\nword; c@z.org")); // "more" and its line end go
}

void GroupsTest::allAddressesFailures_data() {
    QTest::addColumn<bool>("withRows");
    QTest::newRow("empty master") << false;
    QTest::newRow("file cannot be written") << true;
}

void GroupsTest::allAddressesFailures() {
    QFETCH(bool, withRows);
    TestApp app;
    Kestrane& w = app.window();
    if (withRows) {
        // A file that cannot be written is named, with the reason; the old file stays.
        const QString path = app.home.file(QStringLiteral("no/such/folder/all.txt"));
        addMaster(w, {QStringLiteral("a@x.com")});
        app.ui.expectTell(kAskForFile)
            .expectSaveFile(path)
            .expectStartingWith(QStringLiteral("The file %1 could not be written: ").arg(path), Buttons::Ok,
                                Icon::Exclamation, Answer::Ok);
    } else {
        app.ui.expectTell(kFailure, Icon::Information);
    }
    w.groups()->Command30_Click();
    VERIFY_UI_DONE(app.ui);
    QCOMPARE(w.createGroup()->RichTextBox1->toPlainText(),
             withRows ? QStringLiteral("a@x.com\n") : QString());
}

void GroupsTest::smallerGroupsExplains() {
    TestApp app;
    Kestrane& w = app.window();
    app.ui.expectStartingWith(
        QStringLiteral("To make smaller groups click the send mail tab. Then click on 'Show all "
                       "email addresses' to retrieve the email list."),
        Buttons::Ok, Icon::Information, Answer::Ok);
    w.groups()->Command41_Click();
    VERIFY_UI_DONE(app.ui);
}

void GroupsTest::updateStoresTheGroupList_data() {
    QTest::addColumn<QString>("group");
    QTest::addColumn<QString>("friends");
    QTest::addColumn<QString>("family");
    QTest::newRow("matching group") << QStringLiteral("FRIEND") << QStringLiteral(" a@x.com; b@y.com ")
                                    << QStringLiteral("<null>");
    QTest::newRow("no group matches")
        << QStringLiteral("Colleagues") << QStringLiteral("<null>") << QStringLiteral("<null>");
    QTest::newRow("a quote matches only itself")
        << QStringLiteral("'") << QStringLiteral("<null>") << QStringLiteral("<null>");
}

void GroupsTest::updateStoresTheGroupList() {
    QFETCH(QString, group);
    QFETCH(QString, friends);
    QFETCH(QString, family);
    TestApp app;
    Kestrane& w = app.window();
    exec(w, QStringLiteral("INSERT INTO email(groups) VALUES ('Friends'), ('Family')"));
    w.createGroup()->RichTextBox1->setPlainText(QStringLiteral("a@x.com; b@y.com"));
    w.properties()->Text29->setText(group);
    w.groups()->cmdUpdateToDB_Click();
    VERIFY_UI_DONE(app.ui); // nothing is said
    QCOMPARE(groupsOf(w, QStringLiteral("Friends")), friends);
    QCOMPARE(groupsOf(w, QStringLiteral("Family")), family);
    w.properties()->Text29->clear();
    app.ui.expectTell(
        QStringLiteral("Please enter a group name in the text box and add it to the Database by "
                       "clickong on the group button"));
    w.groups()->cmdUpdateToDB_Click();
    VERIFY_UI_DONE(app.ui);
}

QTEST_MAIN(GroupsTest)
#include "test_groups.moc"
