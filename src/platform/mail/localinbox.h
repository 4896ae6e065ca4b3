#pragma once

#include "platform/mail/IncomingSession.h"

#include <QFile>
#include <QList>
#include <QString>
#include <memory>

namespace pelnar::mail {

// A Maildir folder read in place: the files of new/ and cur/ in delivery order
// (the time stamp that starts each file name). Nothing is moved or renamed, so
// flags stay as they were. The received time is the file's modification time,
// the delivery time a Maildir server reports as well.
std::unique_ptr<IncomingSession> openMaildir(const QString& path);

// An mbox file read in place: messages start at "From " lines, ">From " quoting
// is undone (mboxrd), the received time is that of the "From " line.
std::unique_ptr<IncomingSession> openMbox(const QString& path);

// Undoes mboxrd quoting of one line: ">From " -> "From ", ">>From " -> ">From ".
QByteArray unquoteFromLine(const QByteArray& line);

} // namespace pelnar::mail
