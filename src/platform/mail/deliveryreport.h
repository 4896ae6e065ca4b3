#pragma once

#include "platform/mail/bounce.h"

#include <QString>
#include <vector>

typedef struct _GMimeMessage GMimeMessage;

namespace pelnar::mail {

// The recipients of the body of a message/delivery-status part (RFC 3464):
// one per Final-Recipient, and one more for an Original-Recipient that names
// another address. Failed recipients are classed by Status and Diagnostic-Code;
// delayed, delivered, relayed and expanded ones are NotAFailure.
std::vector<BouncedRecipient> readDeliveryStatus(const QString& body);

// What a fetched message says as returned mail: the recipients of its standard
// delivery report (also one inside multipart/mixed), else its words read up to
// the returned original (noteText, the text the program stores of it); feedback
// reports (RFC 5965), read confirmations (RFC 8098) and auto-replies are
// notices. The returned original itself is never read.
BounceReading readBounce(GMimeMessage* message, const QString& noteText);

} // namespace pelnar::mail
