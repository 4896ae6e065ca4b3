// The list chart: day counts kept as the list changes, removals counted per
// week and reason, drawn from a seeded database and saved as a PNG.
#include "app/Kestrane.h"
#include "app/ListChartWindow.h"
#include "app/ResultLine.h"
#include "app/commands/ChartCommands.h"
#include "database/DataView.h"
#include "database/donotmail.h"
#include "database/listhistory.h"
#include "platform/datetimetext.h"
#include "support/TestApp.h"

#include <QAction>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QImage>
#include <QLineSeries>
#include <QPushButton>
#include <QSqlQuery>
#include <QStackedBarSeries>
#include <QTest>

using namespace pelnar;
using namespace pelnar::listhistory;

Q_DECLARE_METATYPE(pelnar::listhistory::Reason)

namespace {

QDateTime at(int month, int day, int h = 12) {
    return QDateTime(QDate(2026, month, day), QTime(h, 0));
}

// The do-not-mail entries a removal leaves, as the filters write them.
void addRemoval(Database& db, const QString& email, const QDateTime& when, const QString& reason) {
    QVERIFY(donotmail::add(db, {donotmail::Entry{email, platform::formatDateTime(when), reason, {}, {}}}));
}

QList<qreal> barValues(QChartView* view, int set) {
    auto* bars = qobject_cast<QStackedBarSeries*>(view->chart()->series().value(0));
    QList<qreal> out;
    if (!bars || set >= bars->count())
        return out;
    for (int i = 0; i < bars->barSets()[set]->count(); ++i)
        out << bars->barSets()[set]->at(i);
    return out;
}

} // namespace

class ChartTest : public QObject {
    Q_OBJECT
  private slots:
    void reasons_data();
    void reasons();
    void perWeekCountsEachWeekMondayToSunday();
    void sizeIsRecordedAsTheListChanges();
    void chartDrawsTheSeededDatabaseAndSavesAPng();
};

void ChartTest::reasons_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<Reason>("reason");
    QTest::newRow("returned mail") << QStringLiteral("returned mail") << Reason::ReturnedMail;
    QTest::newRow("letter case and spaces") << QStringLiteral(" Returned Mail ") << Reason::ReturnedMail;
    QTest::newRow("by hand") << QStringLiteral("deleted by hand") << Reason::ByHand;
    QTest::newRow("the deletion log") << QStringLiteral("deletion log") << Reason::Other;
    QTest::newRow("a subject heading") << QStringLiteral("REMOVE ME") << Reason::SubjectHeading;
    QTest::newRow("a heading that names a reason")
        << QStringLiteral("returned mail please") << Reason::SubjectHeading;
}

void ChartTest::reasons() {
    QFETCH(QString, text);
    QFETCH(Reason, reason);
    QCOMPARE(reasonOf(text), reason);
}

void ChartTest::perWeekCountsEachWeekMondayToSunday() {
    const QDate friday(2026, 12, 18);
    const std::vector<Removal> removals = {
        {at(12, 14, 0), Reason::ReturnedMail},    // Monday of this week, midnight
        {at(12, 18), Reason::ReturnedMail},       // today
        {at(12, 19), Reason::ByHand},             // Saturday of this week, still ahead
        {at(12, 13, 23), Reason::SubjectHeading}, // Sunday of the week before
        {at(11, 30, 0), Reason::Other},           // Monday three weeks back: the first week shown
        {at(11, 29, 23), Reason::ReturnedMail},   // before it: left out
        {at(12, 21, 0), Reason::ReturnedMail},    // next week: left out
    };
    const std::vector<Week> weeks = perWeek(removals, friday, 3);
    QCOMPARE(weeks.size(), size_t(3));
    QCOMPARE(weeks[0].monday, QDate(2026, 11, 30));
    QCOMPARE(weeks[2].monday, QDate(2026, 12, 14));
    auto counts = [](const Week& w) {
        return QList<qint64>{w.counts[0], w.counts[1], w.counts[2], w.counts[3]};
    };
    QCOMPARE(counts(weeks[0]), (QList<qint64>{0, 0, 0, 1}));
    QCOMPARE(counts(weeks[1]), (QList<qint64>{0, 1, 0, 0}));
    QCOMPARE(counts(weeks[2]), (QList<qint64>{2, 0, 1, 0}));
    // A Monday is its own week's first day.
    QCOMPARE(perWeek({}, QDate(2026, 12, 14), 1).front().monday, QDate(2026, 12, 14));
}

// The count of the day follows the whole list on view; a search result is not
// the list's size, and a later count of the same day replaces the earlier.
void ChartTest::sizeIsRecordedAsTheListChanges() {
    test::TestApp app;
    Kestrane& w = app.window();
    auto db = w.Data2()->database();
    QVERIFY(db);
    auto days = [&]() {
        QList<QPair<QDate, qint64>> out;
        const Result<std::vector<DaySize>> stored = sizes(**db);
        for (const DaySize& d : *stored)
            out.append({d.day, d.addresses});
        return out;
    };
    const QDate today = app.clock.now().date();
    QCOMPARE(days(), (QList<QPair<QDate, qint64>>{{today, 0}})); // start-up counts the empty list
    for (const char* e : {"a@x.com", "b@x.com", "c@y.org"})
        QVERIFY(w.Data2()->addNew({{QStringLiteral("email"), QString::fromLatin1(e)}}));
    w.Data2()->setRecordSource(
        Query::contains(schema::Master, QStringLiteral("email"), QStringLiteral("y.org")));
    QVERIFY(w.Data2()->refresh());
    QCOMPARE(days(), (QList<QPair<QDate, qint64>>{{today, 0}}));
    w.Data2()->setRecordSource(Query::wholeTable(schema::Master));
    QVERIFY(w.Data2()->refresh());
    QCOMPARE(days(), (QList<QPair<QDate, qint64>>{{today, 3}}));
    app.clock.advanceSecs(86400);
    QVERIFY(w.Data2()->execute(Statement::deleteAll(schema::Master)));
    QVERIFY(w.Data2()->refresh());
    QCOMPARE(days(), (QList<QPair<QDate, qint64>>{{today, 3}, {today.addDays(1), 0}}));
}

void ChartTest::chartDrawsTheSeededDatabaseAndSavesAPng() {
    test::TestApp app;
    app.clock.set(at(12, 18, 10)); // a Friday
    Kestrane& w = app.window();
    auto db = w.Data2()->database();
    QVERIFY(db);
    // Eight weeks of a growing list, with removals of every kind.
    for (int d = 56; d >= 1; --d)
        QVERIFY(recordSize(**db, QDate(2026, 12, 18).addDays(-d), 1000 + (56 - d) * 25 - (d % 7) * 3));
    int n = 0;
    auto remove = [&](int month, int day, const QString& reason, int count) {
        for (int i = 0; i < count; ++i)
            addRemoval(**db, QStringLiteral("gone%1@x.com").arg(n++), at(month, day), reason);
    };
    remove(12, 15, QStringLiteral("returned mail"), 6);
    remove(12, 16, QStringLiteral("REMOVE"), 3);
    remove(12, 17, QStringLiteral("deleted by hand"), 2);
    remove(12, 8, QStringLiteral("returned mail"), 4);
    remove(12, 1, QStringLiteral("deletion log"), 1);
    remove(9, 20, QStringLiteral("returned mail"), 9); // before the twelve weeks (from 28 September)
    for (int i = 0; i < 50; ++i)
        QVERIFY(w.Data2()->addNew({{QStringLiteral("email"), QStringLiteral("now%1@x.com").arg(i)}}));
    QVERIFY(w.Data2()->refresh());

    w.ListChart()->trigger();
    ListChartWindow* chart = w.charts()->chartWindow();
    QVERIFY(chart && chart->isVisible());
    auto* line = qobject_cast<QLineSeries*>(chart->sizeChart->chart()->series().value(0));
    QVERIFY(line);
    QCOMPARE(line->count(), 57); // 56 seeded days and today's count
    QCOMPARE(line->at(56).y(), 50.0);
    QVERIFY(chart->sizeChart->chart()->title().startsWith(QStringLiteral("Addresses in the list: 50 on ")));
    QCOMPARE(chart->removalChart->chart()->title(),
             QStringLiteral("Addresses removed per week (16 in 12 weeks)"));
    const QList<qreal> returned = barValues(chart->removalChart, int(Reason::ReturnedMail));
    QCOMPARE(returned.size(), ListChartWindow::kWeeks);
    QCOMPARE(returned.last(), 6.0);
    QCOMPARE(returned[returned.size() - 2], 4.0);
    QCOMPARE(barValues(chart->removalChart, int(Reason::SubjectHeading)).last(), 3.0);
    QCOMPARE(barValues(chart->removalChart, int(Reason::ByHand)).last(), 2.0);
    QCOMPARE(barValues(chart->removalChart, int(Reason::Other))[ListChartWindow::kWeeks - 3], 1.0);

    const QString png = app.home.file(QStringLiteral("chart.png"));
    app.ui.expectSaveFile(png);
    QTest::mouseClick(chart->cmdSavePng, Qt::LeftButton);
    VERIFY_UI_DONE(app.ui);
    QCOMPARE(w.resultLine()->text(), QStringLiteral("Saved the chart to %1.").arg(png));
    const QImage saved(png);
    QVERIFY(!saved.isNull());
    QCOMPARE(saved.size(), chart->charts->size() * chart->devicePixelRatio());
    if (!qEnvironmentVariableIsEmpty("PELNAR_CHART_PICTURE"))
        saved.save(qEnvironmentVariable("PELNAR_CHART_PICTURE"));

    // Saving over the open database is refused; nothing is written.
    app.ui.expectSaveFile(app.home.databasePath())
        .expectStartingWith(app.home.databasePath() + QStringLiteral(" belongs to the open database"),
                            Buttons::Ok, Icon::Exclamation, Answer::Ok);
    QTest::mouseClick(chart->cmdSavePng, Qt::LeftButton);
    VERIFY_UI_DONE(app.ui);
}

QTEST_MAIN(ChartTest)
#include "test_chart.moc"
