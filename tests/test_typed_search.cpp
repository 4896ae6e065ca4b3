// Search as you type on the master page and sorting by a header click, in the
// real window on a real SQLite file.
#include "app/GridModel.h"
#include "app/Kestrane.h"
#include "app/ResultLine.h"
#include "app/commands/TableCommands.h"
#include "app/pages/MasterPage.h"
#include "app/pages/SendMailPage.h"
#include "database/DataView.h"
#include "support/TestApp.h"
#include "support/tablerows.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTableView>
#include <QTest>

using namespace pelnar;

namespace {

struct Fixture {
    test::TestApp app;
    Kestrane* w = nullptr;

    explicit Fixture(const QList<QPair<QString, QString>>& rows, int generated = 0) {
        QList<test::Values> master;
        for (const auto& [email, name] : rows)
            master.append({email, name.isNull() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(name)});
        for (int i = 0; i < generated; ++i)
            master.append({QStringLiteral("user%1@bulk%2.example").arg(i).arg(i % 97),
                           QStringLiteral("Bulk %1").arg(i)});
        test::insertRows(app.home.databasePath(), schema::Master, test::kMasterFields, master);
        w = &app.window();
        w->show();
        w->SSTab1()->setCurrentIndex(0);
    }
    MasterPage& m() { return *w->master(); }
    QStringList shown(int column = 0) {
        QStringList out;
        for (int r = 0; r < w->grid5()->rowCount(); ++r)
            out << w->grid5()->cellText(r, column);
        return out;
    }
    bool settled() { return !w->tables()->typedSearchBusy(); }
    void clickHeader(int column) {
        QHeaderView* h = m().MSFlexGrid5->horizontalHeader();
        const int x = h->sectionViewportPosition(column) + h->sectionSize(column) / 2;
        QTest::mouseClick(h->viewport(), Qt::LeftButton, {}, QPoint(x, h->height() / 2));
    }
};

const QList<QPair<QString, QString>> kPeople = {
    {QStringLiteral("ann@x.com"), QStringLiteral("Ann Smith")},
    {QStringLiteral("bob@y.org"), QStringLiteral("Bob")},
    {QStringLiteral("zoe@y.org"), QStringLiteral("Zoë Ünal")},
    {QStringLiteral("carl@x.com"), QString()},
    {QStringLiteral("dana@z.net"), QStringLiteral("dana annex")},
};

} // namespace

class TypedSearchTest : public QObject {
    Q_OBJECT
  private slots:
    void typingFilters_data();
    void typingFilters();
    void theLastKeyWinsOverARunningQuery();
    void aButtonAfterTypingWins();
    void headerClickSortsAndReverses();
};

void TypedSearchTest::typingFilters_data() {
    QTest::addColumn<bool>("byName");
    QTest::addColumn<QString>("typed"); // keys; "\b" is Backspace
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QString>("resultLine");
    QTest::newRow("email part") << false << QStringLiteral("y.or") << QStringList{"bob@y.org", "zoe@y.org"}
                                << QStringLiteral("2 addresses with \"y.or\" in the email.");
    QTest::newRow("name, any letter case")
        << true << QStringLiteral("ANN") << QStringList{"ann@x.com", "dana@z.net"}
        << QStringLiteral("2 addresses with \"ANN\" in the name.");
    QTest::newRow("name, non-ASCII letter case")
        << true << QStringLiteral("zoË ü") << QStringList{"zoe@y.org"}
        << QStringLiteral("1 address with \"zoË ü\" in the name.");
    QTest::newRow("wildcards match only themselves")
        << false << QStringLiteral("%") << QStringList{}
        << QStringLiteral("0 addresses with \"%\" in the email.");
    QTest::newRow("emptied box shows the whole list")
        << false << QStringLiteral("bob\b\b\b")
        << QStringList{"ann@x.com", "bob@y.org", "zoe@y.org", "carl@x.com", "dana@z.net"}
        << QStringLiteral("The whole list: 5 addresses.");
}

void TypedSearchTest::typingFilters() {
    QFETCH(bool, byName);
    QFETCH(QString, typed);
    QFETCH(QStringList, expected);
    QFETCH(QString, resultLine);
    Fixture f(kPeople);
    f.w->sendMail()->List1->addItem(QStringLiteral("kept"));
    QLineEdit* box = byName ? f.m().Text16 : f.m().Text23;
    box->setFocus();
    for (const QChar c : typed) {
        if (c == u'\b')
            QTest::keyClick(box, Qt::Key_Backspace);
        else // a key event with its text, as a keyboard of any language sends it
            QTest::sendKeyEvent(QTest::Click, box, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
    QTRY_VERIFY(f.settled());
    QCOMPARE(f.shown(), expected);
    QCOMPARE(f.w->Data2()->recordCount(), qint64(expected.size()));
    QCOMPARE(f.w->resultLine()->text(), resultLine);
    // Typing asks nothing and leaves the send list alone.
    VERIFY_UI_DONE(f.app.ui);
    QCOMPARE(f.w->sendMail()->List1->count(), 1);
}

// Each key interrupts the query of the text before it; the grid ends on the
// rows of the last text, never on an older result that finished later.
void TypedSearchTest::theLastKeyWinsOverARunningQuery() {
    Fixture f(kPeople, 60000);
    TableCommands& t = *f.w->tables();
    for (const QString& text : {QStringLiteral("u"), QStringLiteral("us"), QStringLiteral("user1"),
                                QStringLiteral("user12"), QStringLiteral("user123")}) {
        t.searchTyped(QStringLiteral("email"), text);
        QTest::qWait(TableCommands::kTypingPauseMs + 5); // the query starts, the next key comes while it runs
    }
    t.searchTyped(QStringLiteral("email"), QStringLiteral("user1234@"));
    QTRY_VERIFY(f.settled());
    QTest::qWait(50); // nothing stale arrives afterwards
    QCOMPARE(f.shown(), QStringList{"user1234@bulk70.example"});
    QCOMPARE(f.w->Data2()->recordSource(),
             Query::contains(schema::Master, QStringLiteral("email"), QStringLiteral("user1234@")));
}

// "Search Email" pressed right after typing shows its own result and asks its
// questions; the typed search pending at that moment never replaces it.
void TypedSearchTest::aButtonAfterTypingWins() {
    Fixture f(kPeople);
    f.m().Text23->setFocus();
    QTest::keyClicks(f.m().Text23, QStringLiteral("x.c"));
    f.m().Text23->setText(QStringLiteral("z.net"));
    f.app.ui.expect(QStringLiteral("Do you want to email to this list?"), Buttons::OkCancel, Icon::Question,
                    Answer::Cancel);
    QTest::mouseClick(f.m().Command19, Qt::LeftButton);
    VERIFY_UI_DONE(f.app.ui);
    QTest::qWait(TableCommands::kTypingPauseMs * 2);
    QTRY_VERIFY(f.settled());
    QCOMPARE(f.shown(), QStringList{"dana@z.net"});
}

void TypedSearchTest::headerClickSortsAndReverses() {
    Fixture f(kPeople);
    QHeaderView* header = f.m().MSFlexGrid5->horizontalHeader();
    f.clickHeader(0);
    QCOMPARE(f.shown(), (QStringList{"ann@x.com", "bob@y.org", "carl@x.com", "dana@z.net", "zoe@y.org"}));
    QVERIFY(header->isSortIndicatorShown());
    QCOMPARE(header->sortIndicatorOrder(), Qt::AscendingOrder);
    QCOMPARE(f.m().Text2->text(), QString()); // the header click chooses no address
    f.clickHeader(0);
    QCOMPARE(f.shown(), (QStringList{"zoe@y.org", "dana@z.net", "carl@x.com", "bob@y.org", "ann@x.com"}));
    QCOMPARE(header->sortIndicatorOrder(), Qt::DescendingOrder);
    f.clickHeader(1); // another column starts ascending, in the grid's own comparison
    QCOMPARE(f.shown(1), (QStringList{"", "Ann Smith", "Bob", "Zoë Ünal", "dana annex"}));
    QCOMPARE(header->sortIndicatorSection(), 1);
    // A click on a row after the sort acts on the row shown there.
    const QModelIndex cell = f.w->grid5()->index(2, 0);
    QTest::mouseClick(f.m().MSFlexGrid5->viewport(), Qt::LeftButton, {},
                      f.m().MSFlexGrid5->visualRect(cell).center());
    QCOMPARE(f.w->Data2()->text(QStringLiteral("email")), QStringLiteral("bob@y.org"));
    // A new row set comes in its own order.
    QTest::mouseClick(f.m().Command20, Qt::LeftButton);
    QVERIFY(!header->isSortIndicatorShown());
    QCOMPARE(f.shown().first(), QStringLiteral("ann@x.com"));
}

QTEST_MAIN(TypedSearchTest)
#include "test_typed_search.moc"
