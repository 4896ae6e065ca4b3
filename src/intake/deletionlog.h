#pragma once

#include <QString>
#include <QStringList>

namespace pelnar::intake {

// The text without control characters but TAB, CR and LF. Deletion items come
// from returned mail, which may hold anything: a NUL written to a log made the
// log unreadable as text, and as a deletion key it would end the match pattern
// early (a key "\0" would match every subject). Both the blocks written and
// the keys read back pass through here.
QString cleanDeletionText(const QString& text);

// One block of the log files: the date line, CRLF, the log box text (clean),
// then three CRLF. A block for an empty box is the date line and three empty
// lines.
QString deletionBlock(const QString& dateLine, const QString& boxText);

// The deletion keys of the batch log's lines (clean): every non-empty line but the
// block's opening date line (it names the block, and as a key it would cost a
// pass over system for nothing on every filter run). Every key
// deletes system rows by subject; only a key that looks like an address part
// (a character on both sides of an "@") also deletes by address, so that a lone
// "@" or a bare domain from a bounce cannot empty the address list.
struct DeletionKeys {
    QStringList all;       // every key, in the file's order
    QStringList addresses; // the keys that also delete by address
};
DeletionKeys keysOfLines(const QStringList& lines);

// A character on both sides of some "@".
bool deletesByAddress(const QString& key);

// The text "View Log" puts into the log box: a line break before every line.
// Control characters but TAB show as their pictures (U+2400 and on), a run of
// NULs (a torn, zero-filled tail) as one.
QString deletionViewText(const QStringList& lines);

} // namespace pelnar::intake
