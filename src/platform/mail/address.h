#pragma once

#include "platform/Error.h"

#include <QByteArray>
#include <QString>

namespace pelnar::mail {

// An e-mail address as the program uses it: the display name (may be empty),
// the addr-spec as people read it (an international domain in its Unicode
// form), and the form for the envelope and the headers (the domain as A-labels,
// RFC 5890), which every server takes.
struct MailAddress {
    QString name;
    QString address;
    QByteArray envelope;
};

// The one address rule of the program, for recipients, "Add", "Change", the
// copy into master and the accounts dialog. The text, without the blanks and
// line ends around it, is one usable address: a dot-atom local part of at most
// 64 characters, "@", and a domain of letter-digit-hyphen labels in either IDN
// form (or an address literal in brackets). A quoted local part is refused: the
// program's address lists are cut at ";" and "," and could never carry one.
// Fails with a sentence that names the text and the reason.
[[nodiscard]] Result<MailAddress> usableAddress(const QString& text);

// The same rule for an address alone, as a table cell or a list entry holds
// it: a display name or angle brackets are refused too, and so is a control
// character anywhere in the text, in the blanks around the address as well
// (the copy into master stores the cell as it stands).
[[nodiscard]] Result<MailAddress> usableBareAddress(const QString& text);

inline bool isUsableBareAddress(const QString& text) {
    return bool(usableBareAddress(text));
}

} // namespace pelnar::mail
