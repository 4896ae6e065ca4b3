#pragma once

#include "database/RowSet.h"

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

} // namespace pelnar
