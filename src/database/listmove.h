#pragma once

#include "platform/Error.h"
#include "platform/Progress.h"

#include <QString>

namespace pelnar {

class Database;

// Moving a whole list to another database, of either engine: every table the
// program keeps, each row with its row id (the grids show rows in that order,
// and the note of the messages not yet copied into master names a system row).
namespace listmove {

// What a move copied, table by table.
struct Counts {
    qint64 addresses = 0; // master
    qint64 messages = 0;  // system
    qint64 doNotMail = 0;
    qint64 fetched = 0; // the records of fetched messages
    qint64 groups = 0;  // the groups table (email)
    qint64 toClean = 0; // the list-cleaning window's import table
    qint64 days = 0;    // the list's size per day, for the chart
    qint64 bounces = 0; // bounce_counts
    qint64 uncopied = 0;
    qint64 total() const;
};

// Copies the list of source into target. The source is only read, all of it
// at one moment (one read transaction). The target must hold no list: one
// that does is refused with a plain error and left as it is. It is filled in
// one transaction, so that a failure part-way leaves it empty. progress counts
// the rows.
[[nodiscard]] Result<Counts> copy(Database& source, Database& target, const Progress& progress = {});

// The rows the list of db holds, table by table (also to tell whether it holds one).
[[nodiscard]] Result<Counts> count(Database& db);

// "1,000 addresses, 20 messages, 3 do-not-mail entries and 20 fetched-message
// records", with the other tables named where they hold rows.
QString describe(const Counts& counts);

} // namespace listmove

} // namespace pelnar
