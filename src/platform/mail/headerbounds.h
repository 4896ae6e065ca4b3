#pragma once

#include <QByteArray>

namespace pelnar::mail {

// GMime's address parser descends once per group opener (a ':' it reads as
// "display-name:"), so a header of tens of thousands of colons overflows the
// stack. These bound an address header before GMime sees it: at most
// kMaxAddressColons colons (beyond them no group nests: one level stays) and
// at most kMaxAddressHeaderBytes of value (the list is cut at a comma). A
// header within both bounds is left exactly as it is.
constexpr qsizetype kMaxAddressColons = 64;
constexpr qsizetype kMaxAddressHeaderBytes = qsizetype(1) << 20;

// One address list (a header value or a typed recipient) within the bounds.
QByteArray boundedAddressValue(const QByteArray& value);

// The message with every address header line within the bounds, wherever it
// stands (the message's own header, a part's, an attached message's). The raw
// bytes come back unchanged, without a copy, when nothing is out of bounds.
QByteArray boundedAddressHeaders(const QByteArray& raw);

} // namespace pelnar::mail
