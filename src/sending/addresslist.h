#pragma once

#include "platform/Error.h"

#include <QStringList>
#include <functional>

namespace pelnar {
class Database;
}

namespace pelnar::sending {

// The distinct non-empty addresses of master, read in one pass straight into
// the entries of the address list. progress gets the position over the table's
// row count (0..100) whenever it changes.
[[nodiscard]] Result<QStringList> distinctAddresses(Database& db, const std::function<void(int)>& progress = {});

} // namespace pelnar::sending
