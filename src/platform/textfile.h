#pragma once

#include "platform/Error.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QSysInfo>
#include <optional>

namespace pelnar::textfile {

// Files are written as UTF-8 without a byte-order mark; callers put the CRLF
// line ends into the text themselves where a file format asks for them.
inline const QString crlf = QStringLiteral("\r\n");

// The byte order of bytes that start with a UTF-16 byte-order mark (what
// editors on the other platform save as "Unicode"); nothing otherwise.
std::optional<QSysInfo::Endian> utf16Order(const QByteArray& bytes);

// Decodes file bytes: UTF-16 after its byte-order mark; else UTF-8 (a leading
// BOM is dropped), falling back to Windows-1252 for bytes that are not valid
// UTF-8.
QString decode(const QByteArray& bytes);

// Cuts text into lines ending at CRLF, LF or a lone CR. A final line end does
// not start another line ("a\r\n" is one line, "" is no line).
QStringList splitLines(const QString& text);

// True when the bytes look like a binary file (a NUL byte).
bool looksBinary(const QByteArray& bytes);

// Reads a whole text file. Fails for a missing or unreadable file, anything but
// a regular file (a FIFO, a device, a folder), a file with a NUL character, or
// one larger than maxBytes.
Result<QString> readText(const QString& path, qint64 maxBytes = qint64(1) << 30);
Result<QStringList> readLines(const QString& path, qint64 maxBytes = qint64(1) << 30);

// Creates or empties the file and writes the text as UTF-8.
Status writeText(const QString& path, const QString& text);
// Appends the text (the file is created when missing).
Status appendText(const QString& path, const QString& text);
// Writes each line followed by CRLF.
Status writeLines(const QString& path, const QStringList& lines);

} // namespace pelnar::textfile
