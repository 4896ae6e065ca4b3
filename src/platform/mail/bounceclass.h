#pragma once

#include "platform/mail/bounce.h"

#include <QString>
#include <optional>

namespace pelnar::mail {

// The class of one failed recipient from its enhanced status code (RFC 3463,
// "5.1.1"; may be empty) and the server's words (the Diagnostic-Code, or the
// lines of a plain-text bounce that belong to the address). A recipient that
// neither tells apart stays Soft: it is counted, never removed on one bounce.
BounceClass classifyBounce(const QString& status, const QString& words);
// The same, nothing when neither the code nor the words tell anything.
std::optional<BounceClass> classifyBounceIfKnown(const QString& status, const QString& words);

// The first enhanced status code in a text ("550 5.1.1 <a@b>..." gives "5.1.1"),
// else an enhanced form of the first basic reply code ("550" gives "5.0.0");
// empty when there is none.
QString statusIn(const QString& text);

// A short reason for the user: the server's words, without the transport
// prefix ("smtp;"), on one line and cut to a readable length.
QString shortReason(const QString& words);

} // namespace pelnar::mail
