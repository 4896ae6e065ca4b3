#pragma once

#include "database/RowSet.h"

#include <QByteArray>
#include <QByteArrayView>
#include <vector>

namespace pelnar {

// The grid's generic sort: the rows of `current` (row set positions in the
// order the grid shows them; empty for the row set's own order) ordered on one
// column. Cells that both read as finite numbers compare as numbers, texts
// compare by code point; empty cells come first, then numbers, then texts, so
// that the comparison is an order (comparing a number with a text as texts is
// not: "9" < "10" < "1a" < "9"). Rows that compare equal keep their order in
// `current`.
std::vector<qint64> sortedRowOrder(const RowSet& rows, int column, bool ascending,
                                   const std::vector<qint64>& current);

// The same order as bytes, for the database to sort by (the grid_key SQL
// function): one kind byte (empty, number, text), then the number as eight
// bytes whose unsigned order is the numbers' order, or the text's UTF-8 bytes
// (whose byte order is the code point order).
QByteArray gridSortKey(QByteArrayView cell, bool isNull);

} // namespace pelnar
