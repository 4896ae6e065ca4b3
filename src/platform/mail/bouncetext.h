#pragma once

#include "platform/mail/bounce.h"

#include <QString>
#include <QStringList>

namespace pelnar::mail {

// A returned message without a standard delivery report, read from its words.
// Only the text before the returned original counts (the separator lines and
// header blocks that servers put in front of the copy); a delay warning, an
// auto-reply or a confirmation gives no recipient, and neither does a message
// that does not say that delivery failed. failedHeader: the addresses of an
// X-Failed-Recipients header, when the message has one: then those are the
// recipients, classed by the words that follow each.
BounceReading readBounceText(const QString& subject, const QString& text,
                             const QStringList& failedHeader = {}, bool autoSubmitted = false);

// True when readText(subject, text) certainly finds an ordinary message (Kind::None,
// no recipient), told far faster than reading it: no line of the text holds any
// phrase of a delay warning, a failure or a notice, and neither does the
// subject. False when it may be something else (then readText tells).
bool saysNothing(const QString& subject, const QString& text);
// The text before the returned original.
QString beforeOriginal(const QString& text);

// The addresses written in a text, in order, each once, without the brackets
// and prefixes ("SMTP=", "mailto:", "rfc822;") mail text glues to them.
QStringList addressesIn(const QString& text);

} // namespace pelnar::mail
