#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace pelnar {
class Database;
}

namespace pelnar::test {

// The test's own way into the tables: rows put in before the window opens the
// database or beside it, as another writer would, and values read back by plain
// SQL. Every value is bound, never spliced into the SQL.

// One row's values, in the order of the fields named; a null QVariant stores NULL.
using Values = QVariantList;

// The fields of a master row, and of a system row in the order retrieval stores them.
inline const QStringList kMasterFields = {QStringLiteral("email"), QStringLiteral("name")};
inline const QStringList kSystemFields = {QStringLiteral("email"), QStringLiteral("name"),
                                          QStringLiteral("subject"), QStringLiteral("date"),
                                          QStringLiteral("text")};

// Runs one statement with the values bound; a failure fails the test and names the statement.
void execSql(Database& db, const QString& sql, const Values& values = {});
// The same on a connection of its own to the database (a file or a URL).
void execSql(const QString& database, const QString& sql, const Values& values = {});

// Puts the rows into the table (one value a field, in the order named) in one
// transaction (the caller's, when one is open); a failure fails the test and names the row.
void insertRows(Database& db, const QString& table, const QStringList& fields, const QList<Values>& rows);
// The same on the database file, opened for the call (its folder made when
// missing): for a database filled before the window opens it.
void insertRows(const QString& database, const QString& table, const QStringList& fields,
                const QList<Values>& rows);

// One row for each value, the value followed by `rest`: rowsOf(emails, {QStringLiteral("")})
// gives master rows with an empty name.
QList<Values> rowsOf(const QStringList& values, const Values& rest = {});

// The first column of every row the SQL selects, as text (NULL as an empty text);
// "<query failed: ...>" when the SQL does not run.
QStringList selectColumn(Database& db, const QString& sql);
// The same on a connection of its own to the file; "<no database: ...>" when it cannot be opened.
QStringList selectColumn(const QString& database, const QString& sql);

} // namespace pelnar::test
