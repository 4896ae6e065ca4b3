#pragma once

#include "platform/Error.h"

#include <sqlite3.h>

// The tables of a Pelnar database in an SQLite file (their texts are
// pelnar::schema's, database/Database.h).
namespace pelnar::sqliteschema {

// isNew: the file holds no tables yet; it gains all of them. Otherwise the
// fields and tables added since the first version are added where missing;
// a file that cannot be written stays as it is and still opens (only the
// features that need them fail).
[[nodiscard]] Status ensure(sqlite3* connection, bool isNew);

} // namespace pelnar::sqliteschema
