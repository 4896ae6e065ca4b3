#pragma once

#include <QDateTime>
#include <QString>
#include <array>
#include <optional>

namespace pelnar::scheduler {

// What one tick of the schedule timer does.
struct TickDecision {
    enum class Action {
        Nothing,        // today not chosen, or the interval has not passed yet
        TellNoDays,     // no weekday box is checked
        TellNoInterval, // neither hours nor minutes above 0
        TellBadValue,   // a box holds text that is not a number or not a date-time
        Run,            // start the scheduled run
    };
    Action action = Action::Nothing;
    QString message; // the text to show for the Tell actions
    // The reference time lay in the future (the clock was set back, the zone
    // changed): it counts as now, and the box is to show this time instead,
    // so that the interval runs from here.
    std::optional<QDateTime> resetReference;
};

// The weekday boxes Monday..Sunday (Check1..Check7), true when checked.
using Weekdays = std::array<bool, 7>;

// The weekday number the schedule uses: Sunday 1, Monday 2, ... Saturday 7.
int weekdayNumber(const QDate& date);

// Boundaries passed from `from` to `to` with both times cut down to the whole
// hour (minute): 10:59:59 to 11:00:00 is one hour boundary.
qint64 hourBoundaries(const QDateTime& from, const QDateTime& to);
qint64 minuteBoundaries(const QDateTime& from, const QDateTime& to);

// The number in an interval box, or nothing when the text is not a whole number.
std::optional<qint64> intervalNumber(const QString& text);

// Decides the tick at `now` from the reference time box, the hours box, the
// minutes box and the weekday boxes. A count at or above the interval runs, so
// a late tick (a long run, a sleeping machine) does not stop the schedule; a
// reference after now counts as now (see resetReference), so a clock set back
// does not hold it up for as long as it went back.
TickDecision decideTick(const QDateTime& now, const QString& referenceText, const QString& hoursText,
                        const QString& minutesText, const Weekdays& boxes);

// When the next scheduled run is due, as decideTick will see it: the
// reference time cut to the whole hour (minute) plus the interval, now at the
// earliest (a late run starts at the next tick), moved to the start of the
// next checked weekday when its day is not checked. Nothing when the boxes
// cannot start a run.
std::optional<QDateTime> nextRun(const QDateTime& now, const QString& referenceText, const QString& hoursText,
                                 const QString& minutesText, const Weekdays& boxes);

// Messages of the schedule.
namespace texts {
inline const QString NoDaysAtStart =
    QStringLiteral("Please indicate which days you would like to run the program!");
inline const QString NoIntervalAtStart = QStringLiteral("Please enter the interval between program runs");
inline const QString NoDaysAtTick =
    QStringLiteral("Please indicate which days you would like to run the schedule!");
inline const QString NoIntervalAtTick = QStringLiteral("You have to set the interval between program runs");
inline const QString Stopped = QStringLiteral("The schedule has been stopped!");
QString notANumber(const QString& boxName, const QString& text);
// An interval box below zero.
QString negative(const QString& boxName, const QString& text);
QString notADateTime(const QString& text);
} // namespace texts

} // namespace pelnar::scheduler
