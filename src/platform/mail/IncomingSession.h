#pragma once

#include "platform/Error.h"
#include "platform/mail/MailSystem.h"

#include <vector>

namespace pelnar::mail {

// The `what` of the error for one message that cannot be read at all (a file
// the program may not open, a link out of the mailbox, a file gone since the
// listing): the retrieval leaves that message out, counts it and goes on.
inline const QString kUnreadableMessage = QStringLiteral("unreadable message");

// One signed-on connection to an Inbox (IMAP, POP3, Maildir or mbox).
class IncomingSession {
  public:
    virtual ~IncomingSession() = default;
    // Lists the Inbox; afterwards count() is known.
    [[nodiscard]] virtual Status list() = 0;
    virtual qint64 count() const = 0;
    // Stable key of listed message index within its account, known after list() without fetching content:
    // IMAP "<UIDVALIDITY>:<UID>", POP3 the UIDL, Maildir the file's unique name (before ":2,"), mbox a digest
    // of Message-ID, date and size.
    virtual QString key(qint64 index) const = 0;
    // Limits the fetched set to these listed indexes (ascending); count() and message(i) then speak of the
    // kept set only.
    virtual void keep(std::vector<qint64> indexes) = 0;
    // The fields of message index (0..count-1), fetched on demand a few ahead.
    [[nodiscard]] virtual Result<MessageFields> message(qint64 index) = 0;
    // Leaves the mailbox as it was found (unseen flags) and disconnects.
    virtual void close() = 0;
};

} // namespace pelnar::mail
