#pragma once

#include <QString>

namespace pelnar::test {

struct InboxShape {
    int messages = 10000;
    int averageBytes = 20 * 1024;
    int attachmentPercent = 10; // messages with a base64 attachment
    quint32 seed = 1;
};

// Writes a Maildir Inbox of generated messages (varied senders, encoded and
// plain subjects and names, plain and multipart bodies, some with attachments)
// one file at a time, into <maildir>/new. The same shape and seed give the same
// files. Returns the total size written, or -1 on a write error.
qint64 generateInbox(const QString& maildir, const InboxShape& shape);

} // namespace pelnar::test
