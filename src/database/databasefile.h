#pragma once

#include "platform/Error.h"

#include <QString>

namespace pelnar::databasefile {

// What a file named as the database holds.
enum class Kind {
    Missing, // no file: opening would make a new database
    Empty,   // a file of no bytes, or an SQLite file without a table: nothing to lose
    Pelnar,  // an SQLite file with the master and system tables
    Foreign, // an SQLite file of another program
    NotSqlite,
};

// Looks at the file through SQLite, read-only and without a journal or
// shared-memory file of its own, so the file and its folder stay as they
// were. Fails only when the file cannot be read at all.
Result<Kind> inspect(const QString& path);

// Whether a database may be made where there is none without asking: only at
// the default path, which is the program's own place.
bool isDefaultPath(const QString& path);

// The refusal of a Foreign or NotSqlite file, in plain words, for the
// messages "The database ... could not be opened: ...".
Error refusal(Kind kind);

} // namespace pelnar::databasefile
