#pragma once

#include "platform/Error.h"

#include <QString>

namespace pelnar::mail {

// Runs the profile's password command (split into program and arguments, no
// shell) and returns the first line it prints. The command's own words on
// failure go into the error, its output never does.
Result<QString> runPasswordCommand(const QString& command, int timeoutSeconds);

// True when ~/.netrc has a "machine <host>" or a "default" entry, so that libcurl
// finds the password there by itself.
bool netrcHasEntry(const QString& host);

} // namespace pelnar::mail
