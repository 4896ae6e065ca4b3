#pragma once

#include "database/location.h"
#include "platform/Error.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace pelnar {

class Database;

// The do-not-mail list: addresses removed from master that no copy, import or
// scheduled run may put back. One entry per address (letter case ignored, as
// master compares); an address removed again gets the newer entry.
namespace donotmail {

struct Entry {
    QString email;
    QString date;   // date-time text of the removal
    QString reason; // the subject heading that removed it, "returned mail", "deleted by hand"
    QString detail; // more about the reason (a bounce's status); null when there is none
    QString block;  // the log block the removal came from; empty when none
};

inline const QString ReturnedMail = QStringLiteral("returned mail");
inline const QString DeletedByHand = QStringLiteral("deleted by hand");
inline const QString DeletionLog = QStringLiteral("deletion log");

// Puts the entries on the list, in one transaction.
[[nodiscard]] Status add(Database& db, const std::vector<Entry>& entries);

// Puts every master row that `condition` selects on the list with the same
// date, reason, detail and block; run it inside the transaction that deletes
// those rows. `condition` is an SQL expression over master's columns written
// by the program, never text from outside.
[[nodiscard]] Status addMasterRows(Database& db, const QString& condition, const Entry& about);

// The statement that puts the addresses of source's email column on the list,
// for the rows where condition holds, with four bound values (date, reason,
// detail, block); the newer entry is kept for an address listed before. source
// and condition are the database layer's own SQL, never text from outside.
QString insertFromSql(location::Engine engine, const QString& source, const QString& condition);

// The entry of an address, if it is on the list.
[[nodiscard]] Result<std::optional<Entry>> find(Database& db, const QString& email);

// Whether the address is on the list (letter case ignored); a list that
// cannot be read counts as not holding it. Kept prepared for row loops.
bool isListed(Database& db, const QString& email);

// The entries whose address or reason contains `text` (every entry for an
// empty text), the latest removals first.
[[nodiscard]] Result<std::vector<Entry>> list(Database& db, const QString& text = {});

// Takes the addresses off the list; returns how many were on it.
[[nodiscard]] Result<qint64> lift(Database& db, const QStringList& emails);

// The entries as CSV text: a heading line, then email, date, reason, detail
// per line (CRLF), fields quoted where they hold a comma, quote or line end.
QString csvText(const std::vector<Entry>& entries);

// How many addresses the list holds.
[[nodiscard]] Result<qint64> size(Database& db);

} // namespace donotmail
} // namespace pelnar
