// The master and system pages: every command through the real window on a
// real SQLite file, answers scripted.
#include "app/GridModel.h"
#include "app/Kestrane.h"
#include "app/LargeScreen.h"
#include "app/PleaseWait.h"
#include "app/ResultLine.h"
#include "app/commands/TableCommands.h"
#include "app/controls.h"
#include "app/pages/MasterPage.h"
#include "app/pages/SendMailPage.h"
#include "app/pages/SystemPage.h"
#include "database/DataView.h"
#include "database/roworder.h"
#include "support/TestApp.h"
#include "support/tablerows.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSqlQuery>
#include <QTableView>
#include <QTest>
#include <algorithm>
#include <optional>

using namespace pelnar;

namespace {

using Row = std::pair<QString, std::optional<QString>>; // email, name (nullopt: NULL)

const QString NullName = QStringLiteral("<null>");

// Runs SQL on the test's own connection to the window's database file.
class Side {
  public:
    explicit Side(const QString& path) {
        QDir().mkpath(QFileInfo(path).path());
        auto opened = Database::open(path);
        if (!opened)
            qFatal("cannot open %s: %s", qPrintable(path), qPrintable(opened.error().message()));
        db_ = std::move(*opened);
    }
    void exec(const QString& sql, const QVariantList& params = {}) { test::execSql(*db_, sql, params); }
    Database& db() { return *db_; }
    // "email|name" per row in storage order, NULL names shown as <null>.
    QStringList rows(const QString& table) {
        QSqlQuery q(db_->connection());
        q.exec(QStringLiteral("SELECT email, name FROM %1 ORDER BY rowid").arg(table));
        QStringList out;
        while (q.next())
            out << q.value(0).toString() + u'|' + (q.value(1).isNull() ? NullName : q.value(1).toString());
        return out;
    }
    QStringList emails(const QString& table) {
        QStringList out;
        for (const QString& r : rows(table))
            out << r.section(u'|', 0, 0);
        return out;
    }

  private:
    std::unique_ptr<Database> db_;
};

// The window over a database that holds the given rows before start-up.
struct Fixture {
    test::TestApp app;
    std::unique_ptr<Side> side;
    Kestrane* w = nullptr;

    explicit Fixture(const QList<Row>& master, const QStringList& systemRows = {}) {
        side = std::make_unique<Side>(app.home.databasePath());
        QList<test::Values> masterRows, system;
        for (const Row& r : master)
            masterRows.append(
                {r.first, r.second ? QVariant(*r.second) : QVariant(QMetaType(QMetaType::QString))});
        test::insertRows(side->db(), schema::Master, test::kMasterFields, masterRows);
        // system rows as "email|name|subject"
        for (const QString& s : systemRows)
            system.append({s.section(u'|', 0, 0), s.section(u'|', 1, 1), s.section(u'|', 2, 2),
                           QStringLiteral(""), QStringLiteral("")});
        test::insertRows(side->db(), schema::System, test::kSystemFields, system);
        w = &app.window();
        w->show();
        w->SSTab1()->setCurrentIndex(0);
    }

    MasterPage& m() { return *w->master(); }
    QTableView* grid5() { return w->master()->MSFlexGrid5; }

    // What the master grid shows in one column, top to bottom.
    QStringList shown(int column = 0) {
        QStringList out;
        for (int r = 0; r < w->grid5()->rowCount(); ++r)
            out << w->grid5()->cellText(r, column);
        return out;
    }
    QStringList list1() {
        QStringList out;
        for (int i = 0; i < w->sendMail()->List1->count(); ++i)
            out << w->sendMail()->List1->item(i)->text();
        return out;
    }
    // A real mouse click on a grid cell.
    void click(int row, int column) {
        QTableView* g = grid5();
        const QModelIndex cell = w->grid5()->index(row, column);
        g->scrollTo(cell);
        QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, g->visualRect(cell).center());
    }
    void press(QPushButton* b) { QTest::mouseClick(b, Qt::LeftButton); }
};

Row r(const char* email, const char* name = nullptr) {
    return {QString::fromUtf8(email), name ? std::optional<QString>(QString::fromUtf8(name)) : std::nullopt};
}

const QString AddRefused = QStringLiteral("An error occurred. This error may be caused because you are "
                                          "trying to add an invalid or dupkicate eMail address.");
const QString AskEmailList = QStringLiteral("Do you want to email to this list?");
const QString AskAddToList =
    QStringLiteral("Do you want to add to the list? Press cancel if you want to email to just this list?");
const QString AskSort =
    QStringLiteral("This will sort data in ascending order. Click CANCEL to sort in descending order?");
const QString DeleteHint =
    QStringLiteral("To delete a record, click on the record you wish to delete and then press this button");
const QString AskDeleteOne = QStringLiteral("Are you sure you want to delete this record?");
const QString AskDeleteAll = QStringLiteral("Are you sure you want to delete ALL records?");

} // namespace

Q_DECLARE_METATYPE(pelnar::Icon)

class TablesTest : public QObject {
    Q_OBJECT
  private slots:
    void add_data();
    void add();
    void addReRunsTheSearchOnView();
    void addToMasterCopiesNewAddressesOnce();
    void addToMasterSkipsUnusableAddresses();
    void controlCharactersStayOutOfMaster_data();
    void controlCharactersStayOutOfMaster();
    void headerClickChoosesNothing();
    void change_data();
    void change();
    void searchFeedsTheSendList_data();
    void searchFeedsTheSendList();
    void searchTexts_data();
    void searchTexts();
    void searchNameWithEmptyTextSkipsNullNames();
    void countCountsWhatTheGridShows();
    void refreshShowsAllOfMaster();
    void sortedRowOrder_data();
    void sortedRowOrder();
    void sortIsNumericAndOrdersTheGridOnly();
    void sortOrderDoesNotDependOnTheRowsOrder();
    void deleteAfterSortDeletesTheRowShown();
    void deleteARecordCases();
    void deleteAllRecords();
    void systemSearch_data();
    void systemSearch();
    void systemDeleteAllKeepsTheSearchOnView();
    void systemRefreshBarAndWidths();
    void engineFailuresAreToldAndLoseNothing_data();
    void engineFailuresAreToldAndLoseNothing();
    void emailColumnsFitTheirAddresses_data();
    void emailColumnsFitTheirAddresses();
    void largeScreenSharesTheGrid();
};

// ---- Add -------------------------------------------------------------------

void TablesTest::add_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("icon");
    QTest::addColumn<QStringList>("after");
    QTest::addColumn<QString>("boxAfter");
    const QStringList before = {QStringLiteral("a@x.com")};
    const int none = int(Icon::None);
    const int warn = int(Icon::Exclamation);
    QTest::newRow("new address, stored without the blanks around it")
        << QStringLiteral(" New@Y.org") << QString() << none
        << QStringList({QStringLiteral("a@x.com"), QStringLiteral("New@Y.org")}) << QString();
    QTest::newRow("empty box") << QString() << QStringLiteral("Please enter an eMail address in the textbox")
                               << none << before << QString();
    QTest::newRow("duplicate keeps the box")
        << QStringLiteral("a@x.com") << AddRefused << none << before << QStringLiteral("a@x.com");
    QTest::newRow("duplicate in other letter case")
        << QStringLiteral("A@X.COM") << AddRefused << none << before << QStringLiteral("A@X.COM");
    QTest::newRow("two words")
        << QStringLiteral("hello world")
        << QStringLiteral("\"hello world\" is not a usable e-mail address: it is not exactly one address. "
                          "Nothing was added.")
        << warn << before << QStringLiteral("hello world");
    QTest::newRow("no domain") << QStringLiteral("someone@")
                               << QStringLiteral(
                                      "\"someone@\" is not a usable e-mail address: it has no local "
                                      "part, no \"@\" or no domain. Nothing was added.")
                               << warn << before << QStringLiteral("someone@");
    QTest::newRow("quoted local part")
        << QStringLiteral("\"x;y\"@evil.test")
        << QStringLiteral(
               "\"\"x;y\"@evil.test\" is not a usable e-mail address: its part before the \"@\" is "
               "in quotes. Nothing was added.")
        << warn << before << QStringLiteral("\"x;y\"@evil.test");
    QTest::newRow("A-label domain") << QStringLiteral("a@xn--mnchen-3ya.example") << QString() << none
                                    << QStringList({QStringLiteral("a@x.com"),
                                                    QStringLiteral("a@xn--mnchen-3ya.example")})
                                    << QString();
    QTest::newRow("Unicode domain") << QStringLiteral("b@münchen.example") << QString() << none
                                    << QStringList(
                                           {QStringLiteral("a@x.com"), QStringLiteral("b@münchen.example")})
                                    << QString();
}

void TablesTest::add() {
    QFETCH(QString, typed);
    QFETCH(QString, message);
    QFETCH(int, icon);
    QFETCH(QStringList, after);
    QFETCH(QString, boxAfter);
    Fixture f({r("a@x.com")});
    if (!message.isEmpty())
        f.app.ui.expectTell(message, Icon(icon));
    f.m().Text1->setText(typed);
    f.press(f.m().cmdADD);
    VERIFY_UI_DONE(f.app.ui);
    QCOMPARE(f.side->emails(QStringLiteral("master")), after);
    QCOMPARE(f.shown(), after);
    QCOMPARE(f.m().Text1->text(), boxAfter);
}

void TablesTest::addReRunsTheSearchOnView() {
    Fixture f({r("a@x.com"), r("b@y.org")});
    f.m().Text23->setText(QStringLiteral("x.com"));
    f.app.ui.expect(AskEmailList, Buttons::OkCancel, Icon::Question, Answer::Cancel);
    f.press(f.m().Command19);
    f.m().Text1->setText(QStringLiteral("c@x.com"));
    f.press(f.m().cmdADD);
    VERIFY_UI_DONE(f.app.ui);
    QCOMPARE(f.shown(), QStringList({QStringLiteral("a@x.com"), QStringLiteral("c@x.com")}));
}

// A control character (NUL among them, which a database server refuses to
// store) is never part of an address in master: the copy from system leaves
// out a sender that holds one, wherever it stands, and "Add" refuses one
// inside the address, with the rule's own words, and stores the address
// without the blanks and line ends around it.
void TablesTest::controlCharactersStayOutOfMaster_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("inside"); // inside the address, not in the blanks around it
    auto with = [](const char* pattern, char16_t c) {
        return QString::fromLatin1(pattern).replace(u'#', QChar(c));
    };
    QTest::newRow("NUL inside") << with("a#b@x.com", 0) << true;
    QTest::newRow("NUL at the end") << with("a@x.com#", 0) << true;
    QTest::newRow("start of heading inside") << with("a#b@x.com", 0x01) << true;
    QTest::newRow("escape at the start") << with("#a@x.com", 0x1B) << true;
    QTest::newRow("delete at the end") << with("a@x.com#", 0x7F) << true;
    QTest::newRow("tab inside") << with("a#b@x.com", u'\t') << true;
    QTest::newRow("C1 control inside") << with("a@x#y.com", 0x9F) << true;
    QTest::newRow("tab at the end") << with("a@x.com#", u'\t') << false;
    QTest::newRow("line break at the start") << with("#a@x.com", u'\n') << false;
    QTest::newRow("carriage return at the end") << with("a@x.com#", u'\r') << false;
    QTest::newRow("next line at the end") << with("a@x.com#", 0x85) << false;
}

void TablesTest::controlCharactersStayOutOfMaster() {
    QFETCH(QString, text);
    QFETCH(bool, inside);
    Fixture f({r("kept@x.com")}, {text + QStringLiteral("|Sender|s1"), QStringLiteral("fine@y.org|Fine|s2")});
    f.press(f.m().Command44);
    VERIFY_UI_DONE(f.app.ui);
    QCOMPARE(f.side->emails(QStringLiteral("master")),
             QStringList({QStringLiteral("kept@x.com"), QStringLiteral("fine@y.org")}));

    if (inside)
        f.app.ui.expectTell(QStringLiteral("\"%1\" is not a usable e-mail address: it holds a line break or "
                                           "another control character. Nothing was added.")
                                .arg(text.trimmed()),
                            Icon::Exclamation);
    f.m().Text1->setText(text);
    f.press(f.m().cmdADD);
    VERIFY_UI_DONE(f.app.ui);
    QStringList expected = {QStringLiteral("kept@x.com"), QStringLiteral("fine@y.org")};
    if (!inside)
        expected << text.trimmed();
    QCOMPARE(f.side->emails(QStringLiteral("master")), expected);
}

// ---- Add To Master / Command11 --------------------------------------------

void TablesTest::addToMasterCopiesNewAddressesOnce() {
    Fixture f({r("kept@x.com", "Stored Name")},
              {QStringLiteral("new@x.com|First|s1"), QStringLiteral("kept@x.com|Newer|s2"),
               QStringLiteral("NEW@x.com|Second|s3"), QStringLiteral("other@y.org|Other|s4")});
    const QStringList expected = {QStringLiteral("kept@x.com|Stored Name"), QStringLiteral("new@x.com|First"),
                                  QStringLiteral("other@y.org|Other")};
    const int yieldsBefore = f.app.ui.yields();
    f.press(f.m().Command44);
    QVERIFY(f.app.ui.yields() > yieldsBefore); // the waiting window was painted
    QVERIFY(!f.w->pleaseWait()->isVisible());
    QCOMPARE(f.side->rows(QStringLiteral("master")), expected);
    QCOMPARE(f.shown(), QStringList({QStringLiteral("kept@x.com"), QStringLiteral("new@x.com"),
                                     QStringLiteral("other@y.org")}));
    QCOMPARE(f.w->resultLine()->text(), QStringLiteral("Copied 2 new addresses into the master list."));
    f.press(f.m().Command44); // nothing new: no message, nothing added
    VERIFY_UI_DONE(f.app.ui);
    QCOMPARE(f.side->rows(QStringLiteral("master")), expected);
    QCOMPARE(f.w->resultLine()->text(), QStringLiteral("Copied 0 new addresses into the master list."));
}

// The copy takes only what "Send Mail" could send to: one address that cannot be
// used would otherwise stop every send to the whole list.
void TablesTest::addToMasterSkipsUnusableAddresses() {
    Fixture f({r("kept@x.com", "Stored Name")},
              {QStringLiteral("\"x;y\"@evil.test|Evil|s1"), QStringLiteral("hello world|Words|s2"),
               QStringLiteral("a@xn--mnchen-3ya.example|Stadt|s3"),
               QStringLiteral("b@münchen.example|Stadt|s4"), QStringLiteral("nobody@|None|s5"),
               QStringLiteral("fine@y.org|Fine|s6")});
    f.press(f.m().Command44);
    VERIFY_UI_DONE(f.app.ui);
    QCOMPARE(f.side->emails(QStringLiteral("master")),
             QStringList({QStringLiteral("kept@x.com"), QStringLiteral("a@xn--mnchen-3ya.example"),
                          QStringLiteral("b@münchen.example"), QStringLiteral("fine@y.org")}));
    // The grid shows an international domain as people read it, whatever form is stored.
    QCOMPARE(f.w->grid5()->data(f.w->grid5()->index(1, 0)).toString(), QStringLiteral("a@münchen.example"));
    QCOMPARE(f.w->grid5()->data(f.w->grid5()->index(1, 1)).toString(), QStringLiteral("Stadt"));
    QCOMPARE(f.w->grid5()->data(f.w->grid5()->index(3, 0)).toString(), QStringLiteral("fine@y.org"));
}

// Seen: a click on the header row put the field name into the Change box as
// if it were an address.
void TablesTest::headerClickChoosesNothing() {
    Fixture f({r("a@x.com"), r("b@y.org", "Bob")});
    f.click(1, 0);
    QCOMPARE(f.m().Text2->text(), QStringLiteral("b@y.org"));
    QHeaderView* header = f.grid5()->horizontalHeader();
    for (int column : {0, 1}) {
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(column) + 5, header->height() / 2));
        QCOMPARE(f.m().Text2->text(), QStringLiteral("b@y.org"));
        QCOMPARE(f.m().Text7->text(), QStringLiteral("b@y.org"));
    }
    VERIFY_UI_DONE(f.app.ui);
}

// ---- Change ----------------------------------------------------------------

void TablesTest::change_data() {
    QTest::addColumn<int>("row"); // grid cell clicked, -1 none
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("message"); // start of the refusal, empty when changed
    QTest::addColumn<QStringList>("after");
    // master: a@x.com, aa@x.com (contains "a@x.com"), " c@z.com " (stored with spaces), b@y.org named
    // "a@x.com"
    const QStringList before = {QStringLiteral("a@x.com"), QStringLiteral("aa@x.com"),
                                QStringLiteral(" c@z.com "), QStringLiteral("b@y.org")};
    QTest::newRow("only the clicked row, as typed")
        << 0 << 0 << QStringLiteral("n@x.com") << QString()
        << QStringList({QStringLiteral("n@x.com"), QStringLiteral("aa@x.com"), QStringLiteral(" c@z.com "),
                        QStringLiteral("b@y.org")});
    QTest::newRow("stored spaces, clicked trimmed")
        << 2 << 0 << QStringLiteral("c@w.com") << QString()
        << QStringList({QStringLiteral("a@x.com"), QStringLiteral("aa@x.com"), QStringLiteral("c@w.com"),
                        QStringLiteral("b@y.org")});
    QTest::newRow("letter case of the same address")
        << 1 << 0 << QStringLiteral("AA@x.com") << QString()
        << QStringList({QStringLiteral("a@x.com"), QStringLiteral("AA@x.com"), QStringLiteral(" c@z.com "),
                        QStringLiteral("b@y.org")});
    QTest::newRow("nothing clicked") << -1 << 0 << QStringLiteral("n@x.com")
                                     << QStringLiteral("First click the address") << before;
    QTest::newRow("a name cell clicked")
        << 1 << 1 << QStringLiteral("n@x.com") << QStringLiteral("\"Ann\" is not an address") << before;
    QTest::newRow("empty new box") << 0 << 0 << QString() << QStringLiteral("Type the new address") << before;
    QTest::newRow("blank new box") << 0 << 0 << QStringLiteral("  ") << QStringLiteral("Type the new address")
                                   << before;
    QTest::newRow("new text is no address")
        << 0 << 0 << QStringLiteral("hello world")
        << QStringLiteral("\"hello world\" is not a usable e-mail address: it is not exactly one address. "
                          "Nothing was changed.")
        << before;
    QTest::newRow("new address with a quoted local part")
        << 0 << 0 << QStringLiteral("\"a b\"@x.com") << QStringLiteral("\"\"a b\"@x.com\" is not a usable")
        << before;
    QTest::newRow("international domain, stored without the blanks around it")
        << 0 << 0 << QStringLiteral(" a@xn--mnchen-3ya.example ") << QString()
        << QStringList({QStringLiteral("a@xn--mnchen-3ya.example"), QStringLiteral("aa@x.com"),
                        QStringLiteral(" c@z.com "), QStringLiteral("b@y.org")});
    QTest::newRow("new address already there")
        << 0 << 0 << QStringLiteral("B@Y.org") << QStringLiteral("The address \"B@Y.org\" is already")
        << before;
}

void TablesTest::change() {
    QFETCH(int, row);
    QFETCH(int, column);
    QFETCH(QString, typed);
    QFETCH(QString, message);
    QFETCH(QStringList, after);
    Fixture f({r("a@x.com"), r("aa@x.com", "Ann"), r(" c@z.com "), r("b@y.org", "a@x.com")});
    if (row >= 0)
        f.click(row, column);
    f.m().Text7->setText(typed);
    if (!message.isEmpty())
        f.app.ui.expectStartingWith(message, Buttons::Ok, Icon::Exclamation, Answer::Ok);
    f.press(f.m().Command21);
    VERIFY_UI_DONE(f.app.ui);
    QCOMPARE(f.side->emails(QStringLiteral("master")), after);
    QCOMPARE(f.shown(), after);
}

// ---- Search Email / Search Name -------------------------------------------

void TablesTest::searchFeedsTheSendList_data() {
    QTest::addColumn<bool>("byName");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<int>>("answers"); // 1 OK, 0 Cancel, for the questions that come
    QTest::addColumn<QStringList>("list1");
    const QString old = QStringLiteral("old@list.net");
    QTest::newRow("email, add to the list")
        << false << QStringLiteral("X.COM") << QList<int>{1, 1}
        << QStringList({old, QStringLiteral("a@x.com"), QStringLiteral("c@x.com")});
    QTest::newRow("email, just this list")
        << false << QStringLiteral("x.com") << QList<int>{1, 0}
        << QStringList({QStringLiteral("a@x.com"), QStringLiteral("c@x.com")});
    QTest::newRow("email, not to the list")
        << false << QStringLiteral("x.com") << QList<int>{0} << QStringList({old});
    QTest::newRow("email, no match asks nothing")
        << false << QStringLiteral("nowhere") << QList<int>{} << QStringList({old});
    QTest::newRow("name, just this list")
        << true << QStringLiteral("smith") << QList<int>{1, 0}
        << QStringList({QStringLiteral("b@y.org"), QStringLiteral("c@x.com")});
}

void TablesTest::searchFeedsTheSendList() {
    QFETCH(bool, byName);
    QFETCH(QString, text);
    QFETCH(QList<int>, answers);
    QFETCH(QStringList, list1);
    Fixture f({r("a@x.com", "Ann"), r("b@y.org", "Bob Smith"), r("c@x.com", "Cy SMITH")});
    f.w->sendMail()->List1->addItem(QStringLiteral("old@list.net"));
    const QStringList questions = {AskEmailList, AskAddToList};
    for (int i = 0; i < answers.size(); ++i)
        f.app.ui.expect(questions[i], Buttons::OkCancel, Icon::Question,
                        answers[i] ? Answer::Ok : Answer::Cancel);
    (byName ? f.m().Text16 : f.m().Text23)->setText(text);
    f.press(byName ? f.m().Command37 : f.m().Command19);
    VERIFY_UI_DONE(f.app.ui);
    QCOMPARE(f.list1(), list1);
    // The grid keeps the search result, with its query in place.
    QCOMPARE(f.w->Data2()->recordSource(),
             Query::contains(QStringLiteral("master"),
                             byName ? QStringLiteral("name") : QStringLiteral("email"), text));
    QCOMPARE(f.shown().size(), byName || text != QStringLiteral("nowhere") ? 2 : 0);
}

void TablesTest::searchTexts_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("found");
    QTest::newRow("quote") << QStringLiteral("'") << QStringList({QStringLiteral("o'neil@x.com")});
    QTest::newRow("star") << QStringLiteral("*") << QStringList({QStringLiteral("st*r@x.com")});
    QTest::newRow("percent") << QStringLiteral("%") << QStringList();
    QTest::newRow("underscore") << QStringLiteral("_") << QStringList({QStringLiteral("under_score@x.com")});
    QTest::newRow("letter case beyond ASCII")
        << QStringLiteral("ÄRGER") << QStringList({QStringLiteral("ärger@x.de")});
}

void TablesTest::searchTexts() {
    QFETCH(QString, text);
    QFETCH(QStringList, found);
    Fixture f(
        {r("o'neil@x.com"), r("st*r@x.com"), r("plain@x.com"), r("under_score@x.com"), r("ärger@x.de")});
    if (!found.isEmpty())
        f.app.ui.expect(AskEmailList, Buttons::OkCancel, Icon::Question, Answer::Cancel);
    f.m().Text23->setText(text);
    f.press(f.m().Command19);
    VERIFY_UI_DONE(f.app.ui);
    QCOMPARE(f.shown(), found);
}

void TablesTest::searchNameWithEmptyTextSkipsNullNames() {
    Fixture f({r("named@x.com", "N"), r("hand@x.com"), r("empty@x.com", "")});
    f.app.ui.expect(AskEmailList, Buttons::OkCancel, Icon::Question, Answer::Cancel);
    f.press(f.m().Command37);
    VERIFY_UI_DONE(f.app.ui);
    QCOMPARE(f.shown(), QStringList({QStringLiteral("named@x.com"), QStringLiteral("empty@x.com")}));
}

// ---- Count, Refresh --------------------------------------------------------

void TablesTest::countCountsWhatTheGridShows() {
    Fixture f({r("a@x.com"), r("b@y.org"), r("c@x.com")});
    f.app.ui.expect(AskEmailList, Buttons::OkCancel, Icon::Question, Answer::Cancel);
    f.m().Text23->setText(QStringLiteral("x.com"));
    f.press(f.m().Command19);
    f.app.ui.expectTell(QStringLiteral("Number of unique records is:   2"));
    f.press(f.m().Command36);
    VERIFY_UI_DONE(f.app.ui);
    // All of master is pending; the grid still shows the search.
    QCOMPARE(f.w->Data2()->recordSource(), Query::wholeTable(QStringLiteral("master")));
    QCOMPARE(f.shown().size(), 2);
    // The next re-run, by any command, shows all of master.
    f.m().Text1->setText(QStringLiteral("d@z.net"));
    f.press(f.m().cmdADD);
    QCOMPARE(f.shown().size(), 4);
    f.app.ui.expectTell(QStringLiteral("Number of unique records is:   4"));
    f.press(f.m().Command36);
    VERIFY_UI_DONE(f.app.ui);
}

void TablesTest::refreshShowsAllOfMaster() {
    Fixture f({r("a@x.com"), r("b@y.org")});
    f.app.ui.expect(AskEmailList, Buttons::OkCancel, Icon::Question, Answer::Cancel);
    f.m().Text23->setText(QStringLiteral("b@"));
    f.press(f.m().Command19);
    f.w->systemPage()->ProgressBar1->setValue(40);
    f.press(f.m().Command20);
    VERIFY_UI_DONE(f.app.ui);
    QCOMPARE(f.shown().size(), 2);
    QCOMPARE(f.w->Data2()->recordSource(), Query::wholeTable(QStringLiteral("master")));
    QCOMPARE(f.w->systemPage()->ProgressBar1->value(), 0);
}

// ---- Sort, Delete A Record -------------------------------------------------

// The grid's comparison on its own: cells in grid order, labels to tell rows apart.
void TablesTest::sortedRowOrder_data() {
    QTest::addColumn<QStringList>("cells"); // <null> for NULL
    QTest::addColumn<bool>("ascending");
    QTest::addColumn<QList<qint64>>("before"); // the grid's order before; empty: the row set's
    QTest::addColumn<QList<qint64>>("after");  // row set positions, top to bottom
    const QList<qint64> none;
    QTest::newRow("numbers as numbers, equal ones keep their order")
        << QStringList({"10", "9", "100", "-2.5", "1e1", " 7 "}) << true << none
        << QList<qint64>{3, 5, 1, 0, 4, 2};
    QTest::newRow("empty and NULL, then numbers, then texts")
        << QStringList({"b", NullName, "", "5", "a", "-", NullName}) << true << none
        << QList<qint64>{1, 2, 6, 3, 5, 4, 0};
    QTest::newRow("descending, equal ones still keep their order")
        << QStringList({"x", "A", "x", "a"}) << false << none << QList<qint64>{0, 2, 3, 1};
    QTest::newRow("texts longer than the key")
        << QStringList({"averyveryverylongprefix-b", "averyveryverylongprefix-a", "abcdefghijklmnopq",
                        "abcdefghijklmnop"})
        << true << none << QList<qint64>{3, 2, 1, 0};
    QTest::newRow("code point order") << QStringList({QStringLiteral("\U0001D11E"), QStringLiteral("\uFFFD"),
                                                      QStringLiteral("é"), QStringLiteral("z")})
                                      << true << none << QList<qint64>{3, 2, 1, 0};
    QTest::newRow("nan and inf are texts")
        << QStringList({"nan", "1", "inf"}) << true << none << QList<qint64>{1, 2, 0};
    QTest::newRow("zero and minus zero are equal")
        << QStringList({"0", "-0", "-1"}) << true << none << QList<qint64>{2, 0, 1};
    QTest::newRow("ties keep the grid's order before")
        << QStringList({"same", "same", "same", "first"}) << true << QList<qint64>{2, 0, 3, 1}
        << QList<qint64>{3, 2, 0, 1};
}

void TablesTest::sortedRowOrder() {
    QFETCH(QStringList, cells);
    QFETCH(bool, ascending);
    QFETCH(QList<qint64>, before);
    QFETCH(QList<qint64>, after);
    RowSet rows(QStringList({QStringLiteral("cell")}));
    for (const QString& c : cells) {
        const QByteArray utf8 = c.toUtf8();
        rows.appendCell(utf8, c == NullName);
    }
    const std::vector<qint64> order =
        pelnar::sortedRowOrder(rows, 0, ascending, std::vector<qint64>(before.begin(), before.end()));
    QCOMPARE(QList<qint64>(order.begin(), order.end()), after);
}

void TablesTest::sortIsNumericAndOrdersTheGridOnly() {
    Fixture f({r("a@x.com", "10"), r("b@x.com", "9"), r("c@x.com", "100"), r("d@x.com", "Zed"),
               r("e@x.com", "abc")});
    f.click(0, 1); // the name column
    f.app.ui.expect(AskSort, Buttons::OkCancel, Icon::Question, Answer::Ok);
    f.press(f.m().Command33);
    QCOMPARE(f.shown(1), QStringList({QStringLiteral("9"), QStringLiteral("10"), QStringLiteral("100"),
                                      QStringLiteral("Zed"), QStringLiteral("abc")}));
    f.app.ui.expect(AskSort, Buttons::OkCancel, Icon::Question, Answer::Cancel);
    f.press(f.m().Command33);
    VERIFY_UI_DONE(f.app.ui);
    QCOMPARE(f.shown(1), QStringList({QStringLiteral("abc"), QStringLiteral("Zed"), QStringLiteral("100"),
                                      QStringLiteral("10"), QStringLiteral("9")}));
    // The view's row set and the table keep their order.
    QCOMPARE(f.w->Data2()->rowSet().value(0, 0), QStringLiteral("a@x.com"));
    QCOMPARE(f.side->emails(QStringLiteral("master")).first(), QStringLiteral("a@x.com"));
    // The selected cell stays in its place and shows the row sorted there.
    QCOMPARE(f.grid5()->currentIndex().row(), 0);
    QCOMPARE(f.grid5()->currentIndex().column(), 1);
}

// Texts that read as numbers beside texts that do not (and "nan") must sort
// the same whatever order the rows came in.
void TablesTest::sortOrderDoesNotDependOnTheRowsOrder() {
    QStringList names = {QStringLiteral("10"), QStringLiteral("9"), QStringLiteral("1a"),
                         QStringLiteral("nan"), QStringLiteral("-1")};
    std::sort(names.begin(), names.end());
    std::optional<QStringList> first;
    do {
        QList<Row> rows;
        for (int i = 0; i < names.size(); ++i)
            rows << Row{QStringLiteral("m%1@x.com").arg(i), names[i]};
        Fixture f(rows);
        f.click(0, 1);
        f.app.ui.expect(AskSort, Buttons::OkCancel, Icon::Question, Answer::Ok);
        f.press(f.m().Command33);
        VERIFY_UI_DONE(f.app.ui);
        if (!first)
            first = f.shown(1);
        QCOMPARE(f.shown(1), *first);
    } while (std::next_permutation(names.begin(), names.end()) && names.first() == QStringLiteral("-1"));
    QCOMPARE(first->first(), QStringLiteral("-1"));
}

void TablesTest::deleteAfterSortDeletesTheRowShown() {
    Fixture f({r("a@x.com"), r("b@x.com"), r("c@x.com")});
    f.click(0, 0);
    f.app.ui.expect(AskSort, Buttons::OkCancel, Icon::Question, Answer::Cancel); // descending
    f.press(f.m().Command33);
    QCOMPARE(f.shown(),
             QStringList({QStringLiteral("c@x.com"), QStringLiteral("b@x.com"), QStringLiteral("a@x.com")}));
    f.app.ui.expect(DeleteHint, Buttons::Ok, Icon::Information, Answer::Ok);
    f.app.ui.expect(AskDeleteOne, Buttons::OkCancel, Icon::Question, Answer::Ok);
    f.press(f.m().Command43); // the selection stayed on grid row 0, which now shows c@x.com
    QCOMPARE(f.side->emails(QStringLiteral("master")),
             QStringList({QStringLiteral("a@x.com"), QStringLiteral("b@x.com")}));
    // A click after a sort acts on the row shown, too.
    f.click(0, 0);
    f.app.ui.expect(AskSort, Buttons::OkCancel, Icon::Question, Answer::Cancel);
    f.press(f.m().Command33);
    f.click(0, 0);
    QCOMPARE(f.m().Text2->text(), QStringLiteral("b@x.com"));
    QCOMPARE(f.w->Data2()->text(QStringLiteral("email")), QStringLiteral("b@x.com"));
    f.app.ui.expect(DeleteHint, Buttons::Ok, Icon::Information, Answer::Ok);
    f.app.ui.expect(AskDeleteOne, Buttons::OkCancel, Icon::Question, Answer::Ok);
    f.press(f.m().Command43);
    VERIFY_UI_DONE(f.app.ui);
    QCOMPARE(f.side->emails(QStringLiteral("master")), QStringList({QStringLiteral("a@x.com")}));
}

void TablesTest::deleteARecordCases() {
    {
        Fixture f({});
        f.app.ui.expect(DeleteHint, Buttons::Ok, Icon::Information, Answer::Ok);
        f.app.ui.expectTell(QStringLiteral("The database has no records to delete"));
        f.press(f.m().Command43);
        VERIFY_UI_DONE(f.app.ui);
    }
    {
        Fixture f({r("a@x.com"), r("b@x.com"), r("c@y.org")});
        f.click(1, 0);
        f.app.ui.expect(DeleteHint, Buttons::Ok, Icon::Information, Answer::Ok);
        f.app.ui.expect(AskDeleteOne, Buttons::OkCancel, Icon::Question, Answer::Cancel);
        f.press(f.m().Command43);
        QCOMPARE(f.side->emails(QStringLiteral("master")).size(), 3);
        // With a search on view the delete re-runs the search.
        f.app.ui.expect(AskEmailList, Buttons::OkCancel, Icon::Question, Answer::Cancel);
        f.m().Text23->setText(QStringLiteral("x.com"));
        f.press(f.m().Command19);
        f.click(1, 0);
        f.app.ui.expect(DeleteHint, Buttons::Ok, Icon::Information, Answer::Ok);
        f.app.ui.expect(AskDeleteOne, Buttons::OkCancel, Icon::Question, Answer::Ok);
        f.press(f.m().Command43);
        VERIFY_UI_DONE(f.app.ui);
        QCOMPARE(f.side->emails(QStringLiteral("master")),
                 QStringList({QStringLiteral("a@x.com"), QStringLiteral("c@y.org")}));
        QCOMPARE(f.shown(), QStringList({QStringLiteral("a@x.com")}));
    }
}

void TablesTest::deleteAllRecords() {
    Fixture f({r("a@x.com"), r("b@y.org")});
    f.app.ui.expect(AskDeleteAll, Buttons::OkCancel, Icon::Question, Answer::Cancel);
    f.press(f.m().Command42);
    QCOMPARE(f.side->emails(QStringLiteral("master")).size(), 2);
    f.app.ui.expect(AskDeleteAll, Buttons::OkCancel, Icon::Question, Answer::Ok);
    f.press(f.m().Command42);
    VERIFY_UI_DONE(f.app.ui);
    QVERIFY(f.side->emails(QStringLiteral("master")).isEmpty());
    QVERIFY(f.shown().isEmpty());
}

// ---- "New Email (System Table)" -------------------------------------------

void TablesTest::systemSearch_data() {
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("found");
    QTest::newRow("eMail") << 0 << QStringLiteral("X.COM")
                           << QStringList({QStringLiteral("a@x.com"), QStringLiteral("c@x.com")});
    QTest::newRow("Subject") << 1 << QStringLiteral("undeliver")
                             << QStringList({QStringLiteral("c@x.com"), QStringLiteral("d@z.net")});
    QTest::newRow("Subject with a quote")
        << 1 << QStringLiteral("o'clock") << QStringList({QStringLiteral("b@y.org")});
    QTest::newRow("no column chosen") << -1 << QStringLiteral("x") << QStringList();
}

void TablesTest::systemSearch() {
    QFETCH(int, column);
    QFETCH(QString, text);
    QFETCH(QStringList, found);
    Fixture f({}, {QStringLiteral("a@x.com|A|Hello"), QStringLiteral("b@y.org|B|Five o'clock"),
                   QStringLiteral("c@x.com|C|Undeliverable mail"), QStringLiteral("d@z.net|D|UNDELIVERED")});
    SystemPage* s = f.w->systemPage();
    QCOMPARE(s->Combo1->currentIndex(), -1);
    QCOMPARE(s->Combo1->placeholderText(), QStringLiteral("Search Column?"));
    s->Combo1->setCurrentIndex(column);
    s->Text26->setText(text);
    if (column < 0)
        f.app.ui.expectTell(QStringLiteral("Please use the drop down list to select a search criteria"));
    f.press(s->Command25);
    VERIFY_UI_DONE(f.app.ui);
    QStringList shown;
    for (int row = 0; row < f.w->grid1()->rowCount(); ++row)
        shown << f.w->grid1()->cellText(row, 0);
    QCOMPARE(shown, column < 0 ? QStringList({QStringLiteral("a@x.com"), QStringLiteral("b@y.org"),
                                              QStringLiteral("c@x.com"), QStringLiteral("d@z.net")})
                               : found);
}

void TablesTest::systemDeleteAllKeepsTheSearchOnView() {
    Fixture f({r("kept@x.com")}, {QStringLiteral("a@x.com|A|Hello"), QStringLiteral("b@y.org|B|Bye")});
    SystemPage* s = f.w->systemPage();
    s->Combo1->setCurrentIndex(0);
    s->Text26->setText(QStringLiteral("a@"));
    f.press(s->Command25);
    QCOMPARE(f.w->grid1()->rowCount(), 1);
    f.app.ui.expect(AskDeleteAll, Buttons::OkCancel, Icon::Question, Answer::Cancel);
    f.press(s->Command45);
    QCOMPARE(f.side->emails(QStringLiteral("system")).size(), 2);
    f.app.ui.expect(AskDeleteAll, Buttons::OkCancel, Icon::Question, Answer::Ok);
    f.app.ui.expect(tabletexts::AskReadWholeInboxAgain, Buttons::YesNo, Icon::Question, Answer::No);
    f.press(s->Command45);
    VERIFY_UI_DONE(f.app.ui);
    QVERIFY(f.side->emails(QStringLiteral("system")).isEmpty());
    QCOMPARE(f.side->emails(QStringLiteral("master")).size(), 1);
    QCOMPARE(f.w->Data1()->recordSource(),
             Query::contains(QStringLiteral("system"), QStringLiteral("email"), QStringLiteral("a@")));
    QCOMPARE(f.w->grid1()->rowCount(), 0);
    QCOMPARE(f.w->grid1()->columnCount(), 5);
}

void TablesTest::systemRefreshBarAndWidths() {
    QStringList system;
    for (int i = 0; i < 8; ++i)
        system << QStringLiteral("m%1@x.com|M|s").arg(i);
    Fixture f({}, system);
    SystemPage* s = f.w->systemPage();
    QHeaderView* header = s->MSFlexGrid1->horizontalHeader();
    const int widths[] = {2500, 3000, 3500, 5000, 2500};
    auto narrow = [&] {
        for (int c = 0; c < 5; ++c)
            header->resizeSection(c, 40);
    };
    // With rows: the bar ends at 0 and the widths are set again.
    f.w->Data1()->setAbsolutePosition(6);
    s->ProgressBar1->setValue(55);
    narrow();
    f.press(s->Command28);
    QCOMPARE(s->ProgressBar1->value(), 0);
    for (int c = 0; c < 5; ++c)
        QCOMPARE(header->sectionSize(c), app::twipsToPixels(f.w, widths[c]));
    // The table emptied behind the view: the bar takes the old row set's
    // percent position (row 6 of 8), and with no rows to show the bar and the
    // widths stay so.
    f.w->Data1()->setAbsolutePosition(6);
    f.side->exec(QStringLiteral("DELETE FROM system"));
    narrow();
    f.press(s->Command28);
    QCOMPARE(s->ProgressBar1->value(), 75);
    QCOMPARE(header->sectionSize(0), 40);
    // A search with no rows on view has no current row: that step is skipped.
    s->Combo1->setCurrentIndex(0);
    s->Text26->setText(QStringLiteral("none"));
    f.press(s->Command25);
    s->ProgressBar1->setValue(55);
    f.press(s->Command28);
    VERIFY_UI_DONE(f.app.ui);
    QCOMPARE(s->ProgressBar1->value(), 55);
    QCOMPARE(header->sectionSize(0), 40);
    QCOMPARE(f.w->Data1()->recordSource(), Query::wholeTable(QStringLiteral("system")));
}

// ---- Failures the engine reports ------------------------------------------

void TablesTest::engineFailuresAreToldAndLoseNothing_data() {
    QTest::addColumn<QString>("sabotage"); // SQL run on the file before the command
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("message"); // start of the message
    QTest::addColumn<Icon>("icon");
    const QString noDelete = QStringLiteral(
        "CREATE TRIGGER t BEFORE DELETE ON %1 BEGIN SELECT RAISE(ABORT, 'refused by the test'); END");
    QTest::newRow("Delete All Records")
        << noDelete.arg(QStringLiteral("master")) << QStringLiteral("Command42")
        << QStringLiteral("The master table could not be emptied.") << Icon::Exclamation;
    QTest::newRow("Delete A Record")
        << noDelete.arg(QStringLiteral("master")) << QStringLiteral("Command43")
        << QStringLiteral("An error occurred. Ensure that there are records in the database")
        << Icon::Information;
    QTest::newRow("Delete All") << noDelete.arg(QStringLiteral("system")) << QStringLiteral("Command45")
                                << QStringLiteral("The system table could not be emptied.")
                                << Icon::Exclamation;
    QTest::newRow("Add To Master") << QStringLiteral("CREATE TRIGGER t BEFORE INSERT ON master BEGIN SELECT "
                                                     "RAISE(ABORT, 'refused by the test'); END")
                                   << QStringLiteral("Command44")
                                   << QStringLiteral(
                                          "The addresses could not be copied into the master table.")
                                   << Icon::Exclamation;
    QTest::newRow("Change") << QStringLiteral("CREATE TRIGGER t BEFORE UPDATE ON master BEGIN SELECT "
                                              "RAISE(ABORT, 'refused by the test'); END")
                            << QStringLiteral("Command21")
                            << QStringLiteral("The address could not be changed.") << Icon::Exclamation;
    QTest::newRow("Search Name") << QStringLiteral("ALTER TABLE master RENAME TO gone")
                                 << QStringLiteral("Command37")
                                 << QStringLiteral("The master table could not be searched.")
                                 << Icon::Exclamation;
    QTest::newRow("Search") << QStringLiteral("ALTER TABLE system RENAME TO gone")
                            << QStringLiteral("Command25")
                            << QStringLiteral("The system table could not be searched.") << Icon::Exclamation;
    QTest::newRow("Search Email") << QStringLiteral("ALTER TABLE master RENAME TO gone")
                                  << QStringLiteral("Command19")
                                  << QStringLiteral(
                                         "An error has occurred! If you tried to add an eMail address")
                                  << Icon::None;
}

void TablesTest::engineFailuresAreToldAndLoseNothing() {
    QFETCH(QString, sabotage);
    QFETCH(QString, command);
    QFETCH(QString, message);
    QFETCH(Icon, icon);
    Fixture f({r("a@x.com")}, {QStringLiteral("new@x.com|N|s")});
    f.click(0, 0);
    f.m().Text7->setText(QStringLiteral("changed@x.com"));
    f.w->systemPage()->Combo1->setCurrentIndex(0);
    f.side->exec(sabotage);
    if (command == QStringLiteral("Command42") || command == QStringLiteral("Command45"))
        f.app.ui.expect(AskDeleteAll, Buttons::OkCancel, Icon::Question, Answer::Ok);
    if (command == QStringLiteral("Command43")) {
        f.app.ui.expect(DeleteHint, Buttons::Ok, Icon::Information, Answer::Ok);
        f.app.ui.expect(AskDeleteOne, Buttons::OkCancel, Icon::Question, Answer::Ok);
    }
    f.app.ui.expectStartingWith(message, Buttons::Ok, icon, Answer::Ok);
    f.press(f.w->findChild<QPushButton*>(command));
    VERIFY_UI_DONE(f.app.ui);
    if (icon == Icon::Exclamation) // the engine's own words
        QVERIFY(f.app.ui.shown().last().contains(QStringLiteral("refused by the test")) ||
                f.app.ui.shown().last().contains(QStringLiteral("no such table")));
    QVERIFY(!f.w->pleaseWait()->isVisible());
    if (!sabotage.startsWith(QStringLiteral("ALTER"))) {
        QCOMPARE(f.side->emails(QStringLiteral("master")), QStringList({QStringLiteral("a@x.com")}));
        QCOMPARE(f.side->emails(QStringLiteral("system")), QStringList({QStringLiteral("new@x.com")}));
    }
    // The window goes on working.
    f.app.ui.expectTell(QStringLiteral("Number of unique records is:   %1").arg(f.w->Data2()->recordCount()));
    f.press(f.m().Command36);
    VERIFY_UI_DONE(f.app.ui);
}

// ---- View Large Screen -----------------------------------------------------

void TablesTest::emailColumnsFitTheirAddresses_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("capped"); // wider than half the screen: cut there
    QTest::newRow("short") << QStringLiteral("anna@x.com") << false;
    QTest::newRow("long") << QStringLiteral("first.middle.last-name.department@subdomain.example-company.org")
                          << false;
    QTest::newRow("wider than half the screen")
        << (QString(150, u'a') + QStringLiteral("@example.org")) << true;
}

// The email column of both grids shows the longest address whole, at start-up
// and after a refresh brings a longer one; it never takes more than half the
// screen, and the other columns keep their widths.
void TablesTest::emailColumnsFitTheirAddresses() {
    QFETCH(QString, address);
    QFETCH(bool, capped);
    Fixture f({r("bo@x.com", "Bo")}, {QStringLiteral("bo@x.com|Bo|s")});
    QTableView* grids[] = {f.grid5(), f.w->systemPage()->MSFlexGrid1};
    const int start = app::twipsToPixels(f.w, 2500);
    for (QTableView* g : grids)
        QCOMPARE(g->horizontalHeader()->sectionSize(0), start);

    f.side->exec(QStringLiteral("INSERT INTO master(email, name) VALUES (?, 'N')"), {address});
    f.side->exec(
        QStringLiteral("INSERT INTO system(email, name, subject, date, text) VALUES (?, 'N', 's', '', '')"),
        {address});
    f.press(f.m().Command20);
    f.w->SSTab1()->setCurrentIndex(6);
    f.press(f.w->systemPage()->Command28);
    QApplication::processEvents();
    const int half = f.w->screen()->availableGeometry().width() / 2;
    for (QTableView* g : grids) {
        QHeaderView* header = g->horizontalHeader();
        const int text = g->fontMetrics().horizontalAdvance(address);
        QVERIFY2(header->sectionSize(0) >= std::min(text, half),
                 qPrintable(QStringLiteral("%1: %2 px for %3 px of text")
                                .arg(g->objectName())
                                .arg(header->sectionSize(0))
                                .arg(text)));
        QVERIFY(header->sectionSize(0) >= start);
        QVERIFY(header->sectionSize(0) <= std::max(start, half));
        if (capped)
            QCOMPARE(header->sectionSize(0), half);
    }
    QCOMPARE(f.grid5()->horizontalHeader()->sectionSize(1) >= app::twipsToPixels(f.w, 3000), true);
    QCOMPARE(f.w->systemPage()->MSFlexGrid1->horizontalHeader()->sectionSize(1),
             app::twipsToPixels(f.w, 3000));
    VERIFY_UI_DONE(f.app.ui);
}

void TablesTest::largeScreenSharesTheGrid() {
    Fixture f({r("a@x.com"), r("b@y.org")});
    f.press(f.m().cmdLargeScreen);
    LargeScreen* large = f.w->tables()->largeScreen();
    QVERIFY(large && large->isVisible());
    QCOMPARE(large->grid->model(), f.grid5()->model());
    QVERIFY(large->width() >= f.grid5()->width());
    const QModelIndex cell = f.w->grid5()->index(1, 0);
    QTest::mouseClick(large->grid->viewport(), Qt::LeftButton, {}, large->grid->visualRect(cell).center());
    QCOMPARE(f.m().Text2->text(), QStringLiteral("b@y.org"));
    QCOMPARE(f.grid5()->currentIndex(), cell);
    large->close();
}

QTEST_MAIN(TablesTest)
#include "test_tables.moc"
