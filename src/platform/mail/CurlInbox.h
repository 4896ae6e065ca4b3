#pragma once

#include "platform/mail/IncomingSession.h"
#include "platform/mail/ServerAccess.h"

#include <memory>

namespace pelnar::mail {

// IMAP (imap:// with STARTTLS required, imaps://) and POP3 (pop3:// with STARTTLS
// required, pop3s://) over libcurl. Messages are fetched by their own URLs over a
// few parallel connections, a bounded window ahead of the one asked for.
std::unique_ptr<IncomingSession> openImap(const ServerAccess& access);
std::unique_ptr<IncomingSession> openPop3(const ServerAccess& access);

} // namespace pelnar::mail
