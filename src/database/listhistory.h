#pragma once

#include "platform/Error.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <vector>

namespace pelnar {

class Database;

// How the address list grew and why addresses left it, for the chart: a small
// table of the list's size per day (the last count of each day), and the
// removals of the do-not-mail list counted per week and reason.
namespace listhistory {

struct DaySize {
    QDate day;
    qint64 addresses = 0;
};

// Stores the list's size for the day, replacing an earlier count of that day.
[[nodiscard]] Status recordSize(Database& db, const QDate& day, qint64 addresses);
// Every day with a count, oldest first.
[[nodiscard]] Result<std::vector<DaySize>> sizes(Database& db);

// Why an address left the list, as the chart groups it.
enum class Reason { ReturnedMail, SubjectHeading, ByHand, Other };
inline constexpr int kReasons = 4;
QString reasonName(Reason reason);
// The group of a do-not-mail reason text: "returned mail", "deleted by hand",
// the deletion log's replay (other), or a subject heading (anything else).
Reason reasonOf(const QString& reasonText);

struct Removal {
    QDateTime when;
    Reason reason;
};
// The removals on the do-not-mail list, with a date that can be read.
[[nodiscard]] Result<std::vector<Removal>> removals(Database& db);

struct Week {
    QDate monday;
    qint64 counts[kReasons] = {0, 0, 0, 0};
};
// The `weeks` weeks up to the one holding `today` (Monday to Sunday), oldest
// first, each with its removals per reason; removals outside them are left out.
std::vector<Week> perWeek(const std::vector<Removal>& removals, const QDate& today, int weeks);

} // namespace listhistory
} // namespace pelnar
