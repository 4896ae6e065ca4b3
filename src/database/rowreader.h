#pragma once

#include "database/Query.h"
#include "database/RowSet.h"
#include "platform/Error.h"

#include <QString>
#include <QVariantList>
#include <memory>

struct sqlite3_stmt;

namespace pelnar {

class Database;
class Snapshot;

// Reading a query's rows through the engine's handle straight into a row
// set's arena: no QVariant or QString per cell, which is what makes a million
// rows cheap. Shared by the data view and the background query.
namespace rowreader {

struct StatementDeleter {
    void operator()(sqlite3_stmt* s) const;
};
using StatementPtr = std::unique_ptr<sqlite3_stmt, StatementDeleter>;

// Compiles sql and binds params in order (a row id as a number, others as text).
[[nodiscard]] Result<StatementPtr> prepare(Database& db, const QString& sql, const QVariantList& params);

// Binds params in order from the first placeholder (a row id as a number,
// others as text); returns an SQLite code.
int bind(sqlite3_stmt* stmt, const QVariantList& params);

// Steps a statement of "rowid, fields..." (or of fields alone) into rows;
// returns the last step's result code (SQLITE_DONE when all rows were read).
int readInto(sqlite3_stmt* stmt, bool withRowId, RowSet& rows);

// The column names of a prepared statement, without the leading rowid.
QStringList columnNames(sqlite3_stmt* stmt, bool withRowId);

// The rows of query (AllFields) in snapshot, counted there and read in
// windows later. The count of a whole table is the database's own; for a
// condition the matching row ids are stepped once, which notes where each
// window starts. Long cells are read whole through origin (may be null: kept
// whole in the windows then).
Result<RowSet> windowed(const std::shared_ptr<Snapshot>& snapshot, const Query& query,
                        std::shared_ptr<Database> origin);

} // namespace rowreader
} // namespace pelnar
