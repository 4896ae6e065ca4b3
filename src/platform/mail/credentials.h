#pragma once

#include "platform/Error.h"
#include "platform/Secret.h"

#include <QString>

namespace pelnar::mail {

// Runs the profile's password command (split into program and arguments, no
// shell) and returns the first line it prints. The command's own words on
// failure go into the error, its output never does.
[[nodiscard]] Result<Secret> runPasswordCommand(const QString& command, int timeoutSeconds);

// The same for the profile's token command: a fresh OAuth2 access token, kept
// as a Secret from the command's output on.
[[nodiscard]] Result<Secret> runTokenCommand(const QString& command, int timeoutSeconds);

// True when ~/.netrc has a "machine <host>" or a "default" entry, so that libcurl
// finds the password there by itself.
bool netrcHasEntry(const QString& host);

} // namespace pelnar::mail
