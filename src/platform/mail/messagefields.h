#pragma once

#include "platform/mail/MailSystem.h"

#include <QByteArray>
#include <QDateTime>
#include <optional>

namespace pelnar::mail {

// The five fields of one message from its raw bytes (RFC 5322 / MIME). received:
// the time the mailbox itself records for the message (IMAP INTERNALDATE, the
// Maildir file's delivery time, the mbox "From " line), when known. Whatever the
// parser cannot read stays empty; this never fails.
MessageFields readMessageFields(const QByteArray& raw, const std::optional<QDateTime>& received);

// The month (1..12) of an English three-letter abbreviation in any letter case; 0 when none.
int monthOfAbbreviation(const QString& name);

// The date-time of an IMAP INTERNALDATE ("17-Jul-1996 02:44:25 -0700").
std::optional<QDateTime> parseInternalDate(const QByteArray& text);

// The date-time of an RFC 5322 date ("Tue, 1 Jul 2003 10:52:37 +0200"), as GMime reads it.
std::optional<QDateTime> parseMessageDate(const QByteArray& text);

// Visible text of an HTML document: tags and scripts dropped, entities decoded,
// block ends as line breaks.
QString htmlToText(const QString& html);

// Every line end (CRLF, LF, lone CR) as CRLF.
QString toCrlf(const QString& text);

} // namespace pelnar::mail
