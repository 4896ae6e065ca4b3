#pragma once

#include "platform/Error.h"

#include <QString>

// Where a list is kept: an SQLite file, or a PostgreSQL database named by
// libpq's URL form. The text is what the user types in the "Database Location"
// box and what the settings keep, so it never holds a password.
namespace pelnar::location {

enum class Engine { Sqlite, Postgres };

struct Location {
    Engine engine = Engine::Sqlite;
    QString path; // the SQLite file, as given
    QString url;  // the libpq URL (postgresql://user@host:port/dbname?...), without a password
};

// "postgresql://" or "postgres://" (the scheme in any case) names a PostgreSQL
// database; the URL must be one libpq reads, and one holding a password
// (user:secret@ or ?password=) is refused. Anything else is a file path, kept
// as it is (an empty one included: opening it says no file is set).
[[nodiscard]] Result<Location> parse(const QString& text);

// For messages: the file path, or the URL as typed (it holds no password).
QString shown(const Location& location);

} // namespace pelnar::location
