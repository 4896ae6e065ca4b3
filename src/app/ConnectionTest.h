#pragma once

#include "platform/Error.h"
#include "platform/mail/Profile.h"

namespace pelnar {
namespace mail {
class LogonPrompt;
}

// Signs on with the account as given (saved or not), lists its Inbox and signs
// off again; the number of messages on success. It runs on a session of its
// own, so the window's session is never disturbed. prompt may be null.
Result<qint64> testConnection(const mail::Profile& account, mail::LogonPrompt* prompt, int timeoutSeconds);

// The outcome in plain words for the user.
QString connectionReport(const mail::Profile& account, const Result<qint64>& outcome);

} // namespace pelnar
