#pragma once

// The parts of sending behind sender.h; not for the windows.

#include "platform/Error.h"
#include "platform/Progress.h"
#include "platform/mail/MessageStream.h"
#include "platform/mail/Profile.h"
#include "platform/mail/ServerAccess.h"
#include "platform/mail/sender.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>
#include <memory>
#include <vector>

namespace pelnar::mail::detail {

// A message whose recipients and attachment were checked: what is sent.
struct CheckedMessage {
    std::vector<MailAddress> recipients; // [0] is To, the rest Bcc
    QString subject;                     // on one line: line breaks made spaces
    QString noteText;
    QString attachmentPath;            // empty: none
    std::shared_ptr<QFile> attachment; // the attachment, open for reading (a regular file)
    qint64 attachmentBytes = 0;        // its size when it was checked
    QString unsubscribeHeading;
};

// Checks every recipient and reads the attachment; the first problem fails
// with a sentence that names it.
[[nodiscard]] Result<CheckedMessage> check(const OutgoingMessage& message);

// The List-Unsubscribe value <mailto:FROM?subject=HEADING> (no subject when
// the heading is empty).
QByteArray listUnsubscribeValue(const QByteArray& fromAscii, const QString& heading);

// The message as a stream: the attachment is read and encoded while it is sent.
[[nodiscard]] Result<MessageStream> compose(const Profile& profile, const MailAddress& from,
                                            const CheckedMessage& message);

// The envelope sender of the profile.
[[nodiscard]] Result<MailAddress> fromAddress(const Profile& profile);

// Sends over SMTP to access.url (smtp:// with STARTTLS required, smtps://).
// progress counts two steps per recipient: its RCPT, and its share of the data.
[[nodiscard]] Status sendSmtp(const ServerAccess& access, MessageStream& mime, const QByteArray& from,
                              const std::vector<MailAddress>& recipients, const Progress& progress = {});
// Signs on to the SMTP server of access (greeting, EHLO, TLS, AUTH) and closes
// the connection again without sending anything.
[[nodiscard]] Status signOnSmtp(const ServerAccess& access);
// progress counts the recipients of each run of the program.
[[nodiscard]] Status sendThroughProgram(const QString& program, MessageStream& mime, const QByteArray& from,
                                        const std::vector<MailAddress>& recipients, int timeoutSeconds,
                                        const Progress& progress = {});

// The closing sentence of a failed send: who already has the message.
QString deliveredSentence(const std::vector<MailAddress>& recipients, size_t deliveredCount);

void initGMime();

} // namespace pelnar::mail::detail
