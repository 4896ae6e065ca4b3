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

// Steps a statement of "rowid, fields..." (or of fields alone) into rows;
// returns the last step's result code (SQLITE_DONE when all rows were read).
int readInto(sqlite3_stmt* stmt, bool withRowId, RowSet& rows);

// The column names of a prepared statement, without the leading rowid.
QStringList columnNames(sqlite3_stmt* stmt, bool withRowId);

} // namespace rowreader
} // namespace pelnar
