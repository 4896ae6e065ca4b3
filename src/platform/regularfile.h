#pragma once

#include "platform/Error.h"

#include <QFile>
#include <QString>

namespace pelnar::platform {

// Opens a user-named file for reading only when it is a regular file (links
// followed): a FIFO would block the program until someone writes to it, and a
// device such as /dev/zero never ends. The check is made on the opened file
// itself, so nothing can be swapped in between. On failure the error's user
// text reads "The file <path> could not be read: <why>."; callers may word
// their own.
[[nodiscard]] Status openRegularFile(QFile& file, const QString& path);

} // namespace pelnar::platform
