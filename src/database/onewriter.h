#pragma once

#include "database/Database.h"

#include <functional>

namespace pelnar {

// A transaction of an operation that reads the list and writes by what it
// read (a copy into master, a replay, an import). The file engine lets one
// writer in at a time anyway; on a database server the writers' lock is
// taken first (Database::writeTransaction), so that no other program's write
// falls between this one's reads and writes: a replay's deletions and a
// copy's check of the do-not-mail list cannot interleave.
[[nodiscard]] inline Status asOneWriter(Database& db, const std::function<Status()>& fn) {
    if (db.engine() == location::Engine::Postgres)
        return db.writeTransaction(fn, {});
    return db.transaction(fn);
}

} // namespace pelnar
