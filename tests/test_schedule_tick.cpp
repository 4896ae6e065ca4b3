#include "platform/datetimetext.h"
#include "scheduler/tick.h"

#include <QTest>

using namespace pelnar;
using namespace pelnar::scheduler;
using A = TickDecision::Action;

Q_DECLARE_METATYPE(pelnar::scheduler::TickDecision::Action)

namespace {
// 2026-12-14 is a Monday.
QDateTime at(int day, int h, int m, int s = 0) {
    return QDateTime(QDate(2026, 12, day), QTime(h, m, s));
}

// Monday..Sunday as "1111100".
Weekdays days(const char* mask) {
    Weekdays d{};
    for (size_t i = 0; i < 7; ++i)
        d[i] = mask[i] == '1';
    return d;
}
} // namespace

class ScheduleTickTest : public QObject {
    Q_OBJECT
  private slots:
    void weekdayNumbers();
    void decide_data();
    void decide();
    void messagesOfTheTick();
    void futureReferenceCountsAsNow_data();
    void futureReferenceCountsAsNow();
    void nextRun_data();
    void nextRun();
};

void ScheduleTickTest::weekdayNumbers() {
    QCOMPARE(weekdayNumber(QDate(2026, 12, 20)), 1); // Sunday
    QCOMPARE(weekdayNumber(QDate(2026, 12, 14)), 2); // Monday
    QCOMPARE(weekdayNumber(QDate(2026, 12, 19)), 7); // Saturday
}

void ScheduleTickTest::decide_data() {
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<QString>("reference");
    QTest::addColumn<QString>("hours");
    QTest::addColumn<QString>("minutes");
    QTest::addColumn<QString>("weekdays");
    QTest::addColumn<A>("expected");

    const QString ref1000 = platform::formatDateTime(at(14, 10, 0, 30));
    const QString ref1059 = platform::formatDateTime(at(14, 10, 59, 0));
    const QString all = QStringLiteral("1111111");
    auto row = [](const char* name, QDateTime now, QString ref, const char* h, const char* m, QString d,
                  A a) {
        QTest::newRow(name) << now << ref << QString::fromLatin1(h) << QString::fromLatin1(m) << d << a;
    };

    // Minutes mode, M = 2, started at 10:00:30.
    row("M2 first tick, count 1", at(14, 10, 1, 30), ref1000, "0", "2", all, A::Nothing);
    row("M2 count 1 just before the boundary", at(14, 10, 1, 59), ref1000, "0", "2", all, A::Nothing);
    row("M2 second tick, count 2", at(14, 10, 2, 30), ref1000, "0", "2", all, A::Run);
    row("M2 count 2 at the boundary", at(14, 10, 2, 0), ref1000, "0", "2", all, A::Run);
    // A late tick (a long run, a sleeping machine) still runs.
    row("M2 late tick, count 7", at(14, 10, 7, 30), ref1000, "0", "2", all, A::Run);
    row("Mon-Fri, last run Friday, tick Monday", at(14, 8, 0, 0), platform::formatDateTime(at(11, 17, 0, 0)),
        "0", "30", QStringLiteral("1111100"), A::Run);

    // Hours mode, H = 1, started at 10:59: the first run comes at about 11:00.
    row("H1 before the hour", at(14, 10, 59, 59), ref1059, "1", "0", all, A::Nothing);
    row("H1 first tick after the hour", at(14, 11, 0, 0), ref1059, "1", "0", all, A::Run);
    row("H1 from 10:00:30, at 10:59:30", at(14, 10, 59, 30), ref1000, "1", "0", all, A::Nothing);
    row("H2 one boundary passed", at(14, 11, 30, 0), ref1000, "2", "0", all, A::Nothing);
    row("H1 across midnight", at(15, 0, 0, 30), platform::formatDateTime(at(14, 23, 30, 0)), "1", "0", all,
        A::Run);

    // H = 1 with M = 5 left in the hidden minutes box: the minute count runs first.
    row("H1 M5 count 4", at(14, 10, 4, 30), ref1000, "1", "5", all, A::Nothing);
    row("H1 M5 count 5", at(14, 10, 5, 30), ref1000, "1", "5", all, A::Run);

    // Weekdays: Everyday checked, then Sunday unchecked.
    row("Sunday unchecked, on Sunday", at(20, 12, 0, 0), platform::formatDateTime(at(20, 10, 0, 0)), "0", "2",
        QStringLiteral("1111110"), A::Nothing);
    row("Sunday unchecked, on Monday", at(14, 10, 5, 0), ref1000, "0", "2", QStringLiteral("1111110"),
        A::Run);
    row("only Sunday, on Sunday", at(20, 10, 5, 0), platform::formatDateTime(at(20, 10, 0, 0)), "0", "2",
        QStringLiteral("0000001"), A::Run);
    row("only Monday, on Saturday", at(19, 10, 5, 0), platform::formatDateTime(at(19, 10, 0, 0)), "0", "2",
        QStringLiteral("1000000"), A::Nothing);
    row("no day checked", at(14, 10, 5, 0), ref1000, "0", "2", QStringLiteral("0000000"), A::TellNoDays);

    // No interval.
    row("both intervals 0", at(14, 10, 5, 0), ref1000, "0", "0", all, A::TellNoInterval);
    row("negative hours, minutes 0", at(14, 10, 5, 0), ref1000, "-1", "0", all, A::TellNoInterval);

    // Text that is not a number or not a date-time.
    row("hours not a number", at(14, 10, 5, 0), ref1000, "one", "0", all, A::TellBadValue);
    row("minutes empty", at(14, 10, 5, 0), ref1000, "0", "", all, A::TellBadValue);
    row("minutes a fraction", at(14, 10, 5, 0), ref1000, "0", "1.5", all, A::TellBadValue);
    row("reference not a date-time", at(14, 10, 5, 0), QStringLiteral("yesterday"), "0", "2", all,
        A::TellBadValue);
    row("reference empty", at(14, 10, 5, 0), QString(), "0", "2", all, A::TellBadValue);
    row("bad text on a day not chosen", at(19, 10, 5, 0), QStringLiteral("x"), "x", "x",
        QStringLiteral("1000000"), A::Nothing);
    row("number with blanks", at(14, 10, 5, 0), ref1000, " 0 ", " 2", all, A::Run);
}

void ScheduleTickTest::decide() {
    QFETCH(QDateTime, now);
    QFETCH(QString, reference);
    QFETCH(QString, hours);
    QFETCH(QString, minutes);
    QFETCH(QString, weekdays);
    QFETCH(A, expected);
    const TickDecision d = decideTick(now, reference, hours, minutes, days(qPrintable(weekdays)));
    QCOMPARE(d.action, expected);
    QCOMPARE(d.message.isEmpty(), expected == A::Nothing || expected == A::Run);
}

void ScheduleTickTest::messagesOfTheTick() {
    const QString ref = platform::formatDateTime(at(14, 10, 0, 30));
    QCOMPARE(
        decideTick(at(14, 10, 5), ref, QStringLiteral("0"), QStringLiteral("2"), days("0000000")).message,
        QStringLiteral("Please indicate which days you would like to run the schedule!"));
    QCOMPARE(
        decideTick(at(14, 10, 5), ref, QStringLiteral("0"), QStringLiteral("0"), days("1111111")).message,
        QStringLiteral("You have to set the interval between program runs"));
    const QString bad =
        decideTick(at(14, 10, 5), ref, QStringLiteral("2h"), QStringLiteral("0"), days("1111111")).message;
    QVERIFY2(bad.contains(QStringLiteral("Hours")) && bad.contains(QStringLiteral("\"2h\"")),
             qPrintable(bad));
}

void ScheduleTickTest::futureReferenceCountsAsNow_data() {
    QTest::addColumn<QDateTime>("reference");
    QTest::addColumn<bool>("reset");
    const QDateTime now = at(14, 10, 5, 30);
    QTest::newRow("ten years ahead") << now.addYears(10) << true;
    QTest::newRow("seven hours ahead") << now.addSecs(7 * 3600) << true;
    QTest::newRow("one second ahead") << now.addSecs(1) << true;
    QTest::newRow("now") << now << false;
    QTest::newRow("a second ago") << now.addSecs(-1) << false;
}

void ScheduleTickTest::futureReferenceCountsAsNow() {
    QFETCH(QDateTime, reference);
    QFETCH(bool, reset);
    const QDateTime now = at(14, 10, 5, 30);
    const TickDecision d = decideTick(now, platform::formatDateTime(reference), QStringLiteral("0"),
                                      QStringLiteral("1"), days("1111111"));
    QCOMPARE(d.action, A::Nothing);
    QCOMPARE(d.resetReference.has_value(), reset);
    if (reset) {
        QCOMPARE(*d.resetReference, now);
        // The next run is told as counted from now as well.
        QCOMPARE(scheduler::nextRun(now, platform::formatDateTime(reference), QStringLiteral("0"),
                                    QStringLiteral("1"), days("1111111")),
                 std::optional<QDateTime>(at(14, 10, 6, 0)));
    }
}

void ScheduleTickTest::nextRun_data() {
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<QString>("reference");
    QTest::addColumn<QString>("hours");
    QTest::addColumn<QString>("minutes");
    QTest::addColumn<QString>("weekdays");
    QTest::addColumn<QDateTime>("expected"); // invalid: none
    const QString ref1000 = platform::formatDateTime(at(14, 10, 0, 30));
    const QString all = QStringLiteral("1111111");
    auto row = [](const char* name, QDateTime now, QString ref, const char* h, const char* m, QString d,
                  QDateTime e) {
        QTest::newRow(name) << now << ref << QString::fromLatin1(h) << QString::fromLatin1(m) << d << e;
    };
    row("M2 from 10:00:30", at(14, 10, 1, 0), ref1000, "0", "2", all, at(14, 10, 2, 0));
    row("H1 from 10:59", at(14, 10, 59, 10), platform::formatDateTime(at(14, 10, 59, 0)), "1", "0", all,
        at(14, 11, 0, 0));
    row("H1 with M5 left: the minutes come first", at(14, 10, 1, 0), ref1000, "1", "5", all,
        at(14, 10, 5, 0));
    row("late: at the next tick", at(14, 10, 9, 30), ref1000, "0", "2", all, at(14, 10, 9, 30));
    row("across midnight", at(14, 23, 40, 0), platform::formatDateTime(at(14, 23, 30, 0)), "1", "0", all,
        at(15, 0, 0, 0));
    row("due on an unchecked Saturday: Monday's start", at(19, 9, 0, 0),
        platform::formatDateTime(at(19, 8, 0, 0)), "2", "0", QStringLiteral("1111100"), at(21, 0, 0, 0));
    row("no interval", at(14, 10, 0, 0), ref1000, "0", "0", all, QDateTime());
    row("no day checked", at(14, 10, 0, 0), ref1000, "0", "2", QStringLiteral("0000000"), QDateTime());
    row("not a number", at(14, 10, 0, 0), ref1000, "x", "2", all, QDateTime());
    row("not a date-time", at(14, 10, 0, 0), QStringLiteral("soon"), "0", "2", all, QDateTime());
}

// The time told is the time the tick runs: decideTick says Run there and not a
// minute before.
void ScheduleTickTest::nextRun() {
    QFETCH(QDateTime, now);
    QFETCH(QString, reference);
    QFETCH(QString, hours);
    QFETCH(QString, minutes);
    QFETCH(QString, weekdays);
    QFETCH(QDateTime, expected);
    const Weekdays boxes = days(weekdays.toLatin1().constData());
    const std::optional<QDateTime> next = scheduler::nextRun(now, reference, hours, minutes, boxes);
    QCOMPARE(next.value_or(QDateTime()), expected);
    if (!next)
        return;
    QCOMPARE(decideTick(*next, reference, hours, minutes, boxes).action, A::Run);
    const QDateTime before = next->addSecs(-60);
    if (before >= now)
        QCOMPARE(decideTick(before, reference, hours, minutes, boxes).action, A::Nothing);
}

QTEST_GUILESS_MAIN(ScheduleTickTest)
#include "test_schedule_tick.moc"
