#pragma once

#include "platform/spaces.h"

#include <QString>
#include <QStringList>

namespace pelnar::sending {

// The recipients of "Send Mail", cut from the trimmed box text: each piece runs
// to the next ";" and is kept exactly as cut. A trailing ";" adds nothing; two
// ";" in a row, or one at the start, give an empty piece. An empty text gives
// no recipient.
QStringList cutRecipients(const QString& trimmedText);

// The cut recipients sorted by the mail layer's address rule, in box order.
struct RecipientCheck {
    QStringList usable;
    QStringList unusable; // as cut, without the blanks around them
};
RecipientCheck checkRecipients(const QStringList& recipients);

// The question that names every unusable recipient and offers to send to the
// others; the message when none is left to send to.
QString leaveOutQuestion(const RecipientCheck& check);
QString noneUsableMessage(const RecipientCheck& check);

// "<<<": the entries in reverse order with ";" between them and none at the end.
QString joinReversed(const QStringList& entries);

// A click on the address list in multiple mode: the box, the entry, then "; ".
QString appendRecipient(const QString& box, const QString& entry);

// Loading an address file into the box: every line followed by CRLF, then only
// the pieces between ";" that contain "@", joined with "; ".
QString addressFileBoxText(const QStringList& lines);

} // namespace pelnar::sending
