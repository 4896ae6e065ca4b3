#pragma once

#include "platform/Error.h"
#include "platform/mail/Profile.h"

namespace pelnar {
namespace mail {
class LogonPrompt;
}
} // namespace pelnar

namespace pelnar::app {

// What the test found on each side of the account.
struct ConnectionOutcome {
    Result<qint64> incoming; // the number of messages in the Inbox
    Status outgoing;         // the sign-on to the outgoing server (passes when none is set)
    bool ok() const { return incoming && outgoing; }
};

// Signs on with the account as given (saved or not), lists its Inbox, signs on
// to the outgoing server and signs off again. It runs on a session of its own,
// so the window's session is never disturbed. prompt may be null.
ConnectionOutcome testConnection(const mail::Profile& account, mail::LogonPrompt* prompt, int timeoutSeconds);

// The outcome in plain words for the user, both sides.
QString connectionReport(const mail::Profile& account, const ConnectionOutcome& outcome);

} // namespace pelnar::app
