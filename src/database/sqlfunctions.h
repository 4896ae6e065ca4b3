#pragma once

#include <QStringList>

struct sqlite3;

namespace pelnar::sqlfunctions {

// Registers the program's SQL functions on a connection: fold(text) (full
// Unicode case folding, for contains-matches beyond ASCII), usable_address(text)
// (the mail layer's rule for an address "Send Mail" can use) and grid_key(text)
// (a cell's place in the grid's sort, see gridSortKey). Returns an SQLite code.
int add(sqlite3* connection);

// The same functions for a PostgreSQL database, as SQL functions made with
// its schema (CREATE OR REPLACE FUNCTION statements, in order):
// pelnar_fold(text) gives what fold() gives, for every character (tested
// against the server); pelnar_grid_key(text) gives the bytes grid_key()
// gives. They use the ICU collation "und-x-icu". usable_address has no
// counterpart: the mail layer's rule is applied to the rows in C++ there.
QStringList postgresFunctions();

} // namespace pelnar::sqlfunctions
