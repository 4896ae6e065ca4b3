#pragma once

struct sqlite3;

namespace pelnar::sqlfunctions {

// Registers the program's SQL functions on a connection: fold(text) (full
// Unicode case folding, for contains-matches beyond ASCII), usable_address(text)
// (the mail layer's rule for an address "Send Mail" can use) and grid_key(text)
// (a cell's place in the grid's sort, see gridSortKey). Returns an SQLite code.
int add(sqlite3* connection);

} // namespace pelnar::sqlfunctions
