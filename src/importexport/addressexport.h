#pragma once

#include "platform/Error.h"
#include "platform/Progress.h"

#include <QString>

namespace pelnar {

class RowSet;

namespace importexport {

// Writes the email of every row of the set, in the set's order, each followed
// by CRLF: no header, no quoting, no other field. A NULL or empty email gives an
// empty line. The file is created or replaced; when writing fails the old file
// is left as it was. progress counts the rows written.
[[nodiscard]] Status writeAddresses(const RowSet& rows, const QString& path, const Progress& progress = {});

// The same rows as CSV with names (RFC 4180, UTF-8): the header "email,name",
// then one record per row, fields quoted where they need it, CRLF line ends.
// A field a spreadsheet would take for a formula is guarded (csvExported);
// readContacts takes the guard off again.
[[nodiscard]] Status writeAddressesCsv(const RowSet& rows, const QString& path,
                                       const Progress& progress = {});

} // namespace importexport
} // namespace pelnar
