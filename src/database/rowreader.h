#pragma once

#include "database/Query.h"
#include "database/RowSet.h"
#include "platform/Error.h"

#include <QString>
#include <QStringList>
#include <memory>

namespace pelnar {

class Database;
class PreparedStatement;
class Snapshot;

// Reading a query's rows through the engine's statement straight into a row
// set's arena: no QVariant or QString per cell, which is what makes a million
// rows cheap. Shared by the data view and the background query.
namespace rowreader {

// Steps a statement of "rowid, fields..." (or of fields alone) to its end
// into rows.
[[nodiscard]] Status readInto(PreparedStatement& statement, bool withRowId, RowSet& rows);

// The column names of a prepared statement, without the leading rowid.
QStringList columnNames(const PreparedStatement& statement, bool withRowId);

// The rows of query (AllFields, written for the snapshot's engine) read
// whole through db.
[[nodiscard]] Result<RowSet> whole(Database& db, const Query& query, std::shared_ptr<Database> origin);

// The rows of query (AllFields) in snapshot, counted there and read in
// windows later. The count of a whole table is the database's own; for a
// condition on SQLite the matching row ids are stepped once, which notes
// where each window starts (a server counts them instead: the windows are
// found from the nearest known start then). Long cells are read whole
// through origin (may be null: kept whole in the windows then).
Result<RowSet> windowed(const std::shared_ptr<Snapshot>& snapshot, const Query& query,
                        std::shared_ptr<Database> origin);

} // namespace rowreader
} // namespace pelnar
