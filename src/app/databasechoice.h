#pragma once

#include "platform/Error.h"

#include <QString>

namespace pelnar {

class Ui;
} // namespace pelnar

namespace pelnar::app {

// The question before a database is made where the user named a file that
// holds none.
QString newDatabaseQuestion(const QString& path);

// Whether the location is meant as a PostgreSQL database rather than a file:
// a URL, whether or not location::parse takes it.
bool isServerLocation(const QString& location);

// The text of the features that work on a database file only.
QString fileOnlyText(const QString& feature);

// Whether the window may open the database file at path (a PostgreSQL URL:
// when location::parse takes it, since the opening checks the rest): true for a Pelnar
// database, and where there is none yet (no file, or an empty one) at the
// default path or when the user agrees to a new, empty database there; false
// when the user does not. A file of another program, or no SQLite file, fails
// with the refusal (database/databasefile.h) for the caller to tell; it stays
// as it is.
Result<bool> agreeToDatabase(Ui& ui, const QString& path);

} // namespace pelnar::app
