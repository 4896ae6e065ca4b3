#pragma once

#include <QString>
#include <QStringList>

namespace pelnar::deletionlog {

// One block of the log files: the date line, CRLF, the log box text as it is,
// then three CRLF. A block for an empty box is the date line and three empty
// lines.
QString block(const QString& dateLine, const QString& boxText);

// The deletion keys of the batch log's lines: every non-empty line but the
// block's opening date line (it names the block, and as a key it would cost a
// pass over system for nothing on every filter run). Every key
// deletes system rows by subject; only a key that looks like an address part
// (a character on both sides of an "@") also deletes by address, so that a lone
// "@" or a bare domain from a bounce cannot empty the address list.
struct Keys {
    QStringList all;       // every key, in the file's order
    QStringList addresses; // the keys that also delete by address
};
Keys keysOfLines(const QStringList& lines);

// A character on both sides of some "@".
bool deletesByAddress(const QString& key);

// The text "View Log" puts into the log box: a line break before every line.
QString viewText(const QStringList& lines);

} // namespace pelnar::deletionlog
