#pragma once

#include "database/Query.h"
#include "platform/Error.h"

#include <QStringList>
#include <vector>

namespace pelnar {

class Database;

// Reading rows as plain values, for the layers above.

// One row as text: its row id and the query's fields in order (NULL as a
// null QString).
struct TextRow {
    qint64 rowId = 0;
    QStringList fields;
};

// The rows a query (of all fields) selects, in table order, read into plain
// values. For the small selections that a filter walks; the views read
// through their row sets. what names the operation in an error.
[[nodiscard]] Result<std::vector<TextRow>> readTextRows(Database& db, const Query& query,
                                                        const QString& what);

// How many rows the table holds.
[[nodiscard]] Result<qint64> countRows(Database& db, const QString& table);

} // namespace pelnar
