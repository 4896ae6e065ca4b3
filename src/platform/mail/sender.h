#pragma once

#include "platform/Error.h"
#include "platform/Progress.h"
#include "platform/mail/MailSystem.h"
#include "platform/mail/Profile.h"
#include "platform/mail/ServerAccess.h"
#include "platform/mail/address.h"

#include <QByteArray>
#include <QString>

namespace pelnar::mail {

// The largest attachment sent. The message is streamed, so this bounds the
// time and the size on the wire rather than memory; most mail servers take far
// less, and say so in their SIZE, which is checked before anything is read.
inline constexpr qint64 maxAttachmentBytes = qint64(1) << 30;

// Builds the MIME message (From from the profile, To = the first recipient, no
// Bcc header, the attachment as a base64 part with its file name).
[[nodiscard]] Result<QByteArray> composeMessage(const Profile& profile, const OutgoingMessage& message);

// Sends over SMTP (smtp:// with STARTTLS required, smtps://) or through the
// profile's sendmail program. Every recipient goes into the envelope; when the
// server takes fewer recipients per transaction, further transactions follow.
// server: how to reach the profile's outgoing server and sign on there (its
// timeout also bounds a sendmail program). Nothing is sent when a recipient or
// the attachment cannot be used. progress tells how far the recipients and the
// data have gone out, on the thread that sends.
[[nodiscard]] Status sendMessage(const Profile& profile, const ServerAccess& server,
                                 const OutgoingMessage& message, const Progress& progress = {});
// The same with a password (empty: ~/.netrc or no authentication).
[[nodiscard]] Status sendMessage(const Profile& profile, const Secret& password,
                                 const OutgoingMessage& message, int timeoutSeconds);

// Signs on to the profile's outgoing SMTP server and off again, sending nothing.
// A sendmail: program has nothing to sign on to and passes.
[[nodiscard]] Status checkOutgoing(const Profile& profile, const ServerAccess& server);

// Hands the message to the desktop's mail client (xdg-email), run without a shell.
[[nodiscard]] Status handToDesktopClient(const QString& program, const OutgoingMessage& message,
                                         int timeoutSeconds = 60);

} // namespace pelnar::mail
