#pragma once

#include <QString>
#include <optional>

namespace pelnar {

struct Services;
} // namespace pelnar

namespace pelnar::app {

// Asks for a file to write (the save dialog in the default folder) and refuses,
// with a message, the open database's files and the program's log files: a
// user-named target may be anything but those. Nothing when the user cancels
// or the target was refused.
std::optional<QString> chooseSaveTarget(Services& services, const QString& filter);

} // namespace pelnar::app
