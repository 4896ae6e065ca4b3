#include "scheduler/tick.h"

#include "platform/datetimetext.h"

namespace pelnar::scheduler {

int weekdayNumber(const QDate& date) {
    return date.dayOfWeek() % 7 + 1;
} // Qt: Monday 1 .. Sunday 7

namespace {

// Both times cut down to a whole number of `unit` seconds of the wall clock,
// then the difference in units. Counted on the wall clock, as the boxes show
// the times, so a change of daylight saving time does not shift the count.
qint64 boundaries(const QDateTime& from, const QDateTime& to, int unit) {
    auto cut = [unit](const QDateTime& t) {
        const qint64 secs = t.time().msecsSinceStartOfDay() / 1000;
        return t.date().toJulianDay() * 86400 + secs - secs % unit;
    };
    return (cut(to) - cut(from)) / unit;
}

bool chosenToday(const QDate& today, const Weekdays& boxes) {
    // Check1..Check6 stand for Monday (2) .. Saturday (7), Check7 for Sunday (1).
    const int n = weekdayNumber(today);
    const int box = n == 1 ? 6 : n - 2;
    return boxes[size_t(box)];
}

} // namespace

qint64 hourBoundaries(const QDateTime& from, const QDateTime& to) {
    return boundaries(from, to, 3600);
}
qint64 minuteBoundaries(const QDateTime& from, const QDateTime& to) {
    return boundaries(from, to, 60);
}

std::optional<qint64> intervalNumber(const QString& text) {
    bool ok = false;
    const qint64 n = text.trimmed().toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return n;
}

TickDecision decideTick(const QDateTime& now, const QString& referenceText, const QString& hoursText,
                        const QString& minutesText, const Weekdays& boxes) {
    using A = TickDecision::Action;
    if (!chosenToday(now.date(), boxes)) {
        for (bool b : boxes)
            if (b)
                return {};
        return {A::TellNoDays, texts::NoDaysAtTick, std::nullopt};
    }
    const auto hours = intervalNumber(hoursText);
    if (!hours)
        return {A::TellBadValue, texts::notANumber(QStringLiteral("Hours"), hoursText), std::nullopt};
    const auto minutes = intervalNumber(minutesText);
    if (!minutes)
        return {A::TellBadValue, texts::notANumber(QStringLiteral("Minutes"), minutesText), std::nullopt};
    if (*hours <= 0 && *minutes <= 0)
        return {A::TellNoInterval, texts::NoIntervalAtTick, std::nullopt};
    const auto reference = platform::parseDateTime(referenceText);
    if (!reference)
        return {A::TellBadValue, texts::notADateTime(referenceText), std::nullopt};
    // The box holds whole seconds: a reference within the current second is not ahead.
    if (reference->secsTo(now) < 0)
        return {A::Nothing, {}, now};

    if (*hours > 0 && hourBoundaries(*reference, now) >= *hours)
        return {A::Run, {}, std::nullopt};
    // In hours mode the minutes still count when a number above 0 was left in
    // the (hidden) minutes box; a minutes box at 0 never starts a run.
    if (*minutes > 0 && minuteBoundaries(*reference, now) >= *minutes)
        return {A::Run, {}, std::nullopt};
    return {};
}

std::optional<QDateTime> nextRun(const QDateTime& now, const QString& referenceText, const QString& hoursText,
                                 const QString& minutesText, const Weekdays& boxes) {
    const auto hours = intervalNumber(hoursText);
    const auto minutes = intervalNumber(minutesText);
    auto reference = platform::parseDateTime(referenceText);
    if (!hours || !minutes || !reference || (*hours <= 0 && *minutes <= 0))
        return std::nullopt;
    // As in decideTick: a reference after now counts as now.
    if (reference->secsTo(now) < 0)
        reference = now;
    auto cut = [](const QDateTime& t, int unit) {
        const int secs = t.time().msecsSinceStartOfDay() / 1000;
        return QDateTime(t.date(), QTime::fromMSecsSinceStartOfDay((secs - secs % unit) * 1000));
    };
    std::optional<QDateTime> due;
    if (*hours > 0)
        due = cut(*reference, 3600).addSecs(*hours * 3600);
    if (*minutes > 0) {
        const QDateTime byMinutes = cut(*reference, 60).addSecs(*minutes * 60);
        if (!due || byMinutes < *due)
            due = byMinutes;
    }
    if (*due < now)
        due = now;
    for (int day = 0; day < 7; ++day) {
        const QDate date = due->date().addDays(day);
        if (chosenToday(date, boxes))
            return day == 0 ? *due : QDateTime(date, QTime(0, 0));
    }
    return std::nullopt;
}

namespace texts {

QString notANumber(const QString& boxName, const QString& text) {
    return QStringLiteral("The %1 box holds \"%2\", which is not a whole number. "
                          "The schedule will not run until it holds one.")
        .arg(boxName, text);
}

QString negative(const QString& boxName, const QString& text) {
    return QStringLiteral("The %1 box holds %2: an interval is 0 or more.").arg(boxName, text);
}

QString notADateTime(const QString& text) {
    return QStringLiteral(
               "The box \"Last eMail retrieval finished at:\" holds \"%1\", which is not a date and time. "
               "The schedule will not run until you press \"Start Schedule\" again.")
        .arg(text);
}

} // namespace texts

} // namespace pelnar::scheduler
