#pragma once

#include "database/RowSet.h"

#include <QString>
#include <functional>

namespace pelnar::groups {

// Cuts the text at every ";" (empty pieces kept), keeps the pieces that contain
// "@", in order, and joins them with "; ". Pieces are not trimmed: a line end
// read from a file stays inside its piece.
QString keepAddressPieces(const QString& text);

// The file of all addresses: the given column of every row, each followed by
// CRLF, in the row set's order. progress gets the percent position of each row
// whenever it changes.
QString allAddressesText(const RowSet& rows, int column, const std::function<void(int)>& progress = {});

// The value "Update" stores in groups2: the list with one space on each side.
QString storedGroupList(const QString& list);

} // namespace pelnar::groups
