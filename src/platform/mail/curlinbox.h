#pragma once

#include "platform/mail/IncomingSession.h"
#include "platform/mail/ServerAccess.h"

#include <functional>
#include <memory>

namespace pelnar::mail {

// Called now and then while the caller waits for the server; false stops the run.
using KeepGoing = std::function<bool()>;

// IMAP (imap:// with STARTTLS required, imaps://) and POP3 (pop3:// with STARTTLS
// required, pop3s://). libcurl connects and signs on; the messages then stream
// in over a few connections (IMAP) or one pipelined connection (POP3), a
// bounded window ahead of the one asked for. Neither changes the mailbox: IMAP
// opens it read-only and reads with BODY.PEEK, POP3 reads with TOP and never
// deletes.
std::unique_ptr<IncomingSession> openImap(const ServerAccess& access, KeepGoing keepGoing);
std::unique_ptr<IncomingSession> openPop3(const ServerAccess& access, KeepGoing keepGoing);

// A size for a message ("20.0 GB", "3.4 MB", "512 bytes").
QString sizeText(qint64 bytes);
// The messages of a message refused for its size or its time, naming the server.
Error tooLarge(const ServerAccess& access, qint64 announced);
Error tooSlow(const ServerAccess& access);
// The server's refusal (its own words) of an operation.
Error refusedBy(const ServerAccess& access, const QString& what, const QString& said);

} // namespace pelnar::mail
