#pragma once

#include "platform/Error.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QSysInfo>
#include <optional>

namespace pelnar::platform {

// Files are written as UTF-8 without a byte-order mark; callers put the CRLF
// line ends into the text themselves where a file format asks for them.
inline const QString crlf = QStringLiteral("\r\n");

// The byte order of bytes that start with a UTF-16 byte-order mark (what
// editors on the other platform save as "Unicode"); nothing otherwise.
std::optional<QSysInfo::Endian> utf16Order(const QByteArray& bytes);

// Decodes file bytes: UTF-16 after its byte-order mark; else UTF-8 (a leading
// BOM is dropped), falling back to Windows-1252 for bytes that are not valid
// UTF-8.
QString decodeText(const QByteArray& bytes);

// Cuts text into lines ending at CRLF, LF or a lone CR. A final line end does
// not start another line ("a\r\n" is one line, "" is no line).
QStringList splitLines(const QString& text);

// True when the bytes look like a binary file (a NUL byte).
bool looksBinary(const QByteArray& bytes);

// Whether a reader takes a file with NUL characters. A file the user picks
// (an import, an attachment) is refused: a NUL says it is no text file. The
// program's own logs are read with their NULs kept (stray ones written by an
// older version, a zero-filled tail left by a crash), so that no damage makes
// a whole history unreadable.
enum class Nuls { Refused, Kept };

// Reads a whole text file. Fails for a missing or unreadable file, anything but
// a regular file (a FIFO, a device, a folder), a file with a NUL character
// (unless Nuls::Kept), or one larger than maxBytes.
[[nodiscard]] Result<QString> readText(const QString& path, qint64 maxBytes = qint64(1) << 30,
                                       Nuls nuls = Nuls::Refused);
[[nodiscard]] Result<QStringList> readLines(const QString& path, qint64 maxBytes = qint64(1) << 30,
                                            Nuls nuls = Nuls::Refused);

// True for text with at most one control character in twenty beyond a
// trailing run of NULs, a run of NULs counting once (TAB, LF, FF and CR are
// the text's own): a log with a few stray NULs or a torn tail is text; a
// picture or a document is not.
bool looksLikeText(const QString& text);
// Succeeds for a missing file and for one whose first 64 KB look like text
// (looksLikeText); refuses anything else with "The file ... is not a text file.".
// For a file the user names as a log, which the program then appends to.
[[nodiscard]] Status checkText(const QString& path);

// Replaces the file atomically with the bytes: a temporary file beside it,
// synced to the disk, renamed over it, and the folder synced. On failure the
// old file is untouched (the message says so). A file of the open database is
// refused (platform/filesafety.h). Every file the program writes goes through here.
[[nodiscard]] Status replaceFile(const QString& path, const QByteArray& bytes);
// Syncs the folder that holds the file, so a rename or a new file in it lasts.
[[nodiscard]] Status syncFolderOf(const QString& path);

// Replaces the file with the text as UTF-8 (replaceFile).
[[nodiscard]] Status writeText(const QString& path, const QString& text);
// Appends the text and syncs the file to the disk (the file is created when
// missing). On failure a part-written end is cut off again.
[[nodiscard]] Status appendText(const QString& path, const QString& text);
// Writes each line followed by CRLF.
[[nodiscard]] Status writeLines(const QString& path, const QStringList& lines);

} // namespace pelnar::platform
