#include "importexport/addressexport.h"

#include "database/RowSet.h"
#include "database/celltext.h"
#include "importexport/csv.h"

#include <QSaveFile>
#include <functional>

namespace pelnar::importexport {

namespace {

Error writeError(const QString& path, const QString& detail) {
    return Error{
        QStringLiteral("export"), detail,
        QStringLiteral("The file %1 could not be written: %2. The file is as it was.").arg(path, detail)};
}

// A cell's UTF-8: the snapshot's own bytes, or the whole text of a long cell
// that holds only its beginning. Empty for NULL and for a missing column.
QByteArrayView cellBytes(const RowSet& rows, qint64 r, int column, QByteArray& scratch) {
    if (column < 0 || rows.isNull(r, column))
        return {};
    if (!rows.isPartial(r, column))
        return rows.utf8(r, column);
    scratch = rows.value(r, column).toUtf8();
    return scratch;
}

// Writes a header and one line per row through a buffer written out in large
// blocks, into a file that replaces the old one only when all of it is written.
Status writeLines(const RowSet& rows, const QString& path, const QByteArray& header,
                  const std::function<void(qint64 row, QByteArray& out)>& line, const Progress& progress) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return tl::unexpected(writeError(path, file.errorString()));
    constexpr qsizetype kBlock = qsizetype(1) << 20;
    QByteArray buffer = header;
    buffer.reserve(kBlock + 4096);
    for (qint64 r = 0; r < rows.rowCount(); ++r) {
        line(r, buffer);
        buffer.append("\r\n", 2);
        report(progress, r + 1, rows.rowCount());
        if (buffer.size() >= kBlock) {
            if (file.write(buffer) != buffer.size())
                return tl::unexpected(writeError(path, file.errorString()));
            buffer.clear();
        }
    }
    if (!buffer.isEmpty() && file.write(buffer) != buffer.size())
        return tl::unexpected(writeError(path, file.errorString()));
    if (!file.commit())
        return tl::unexpected(writeError(path, file.errorString()));
    return {};
}

// Most cells are written as their bytes; one that needs quotes, or may be a
// formula to a spreadsheet (csvExported guards it), goes through csv.
void appendCsvField(QByteArray& out, QByteArrayView utf8) {
    bool needs = !utf8.isEmpty() && QByteArrayView("'=+-@\t\r").contains(utf8.front());
    for (char c : utf8)
        needs = needs || c == ',' || c == '"' || c == '\r' || c == '\n';
    if (!needs) {
        out.append(utf8);
        return;
    }
    out.append(importexport::csvExported(celltext::fromUtf8(utf8)).toUtf8());
}

} // namespace

Status writeAddresses(const RowSet& rows, const QString& path, const Progress& progress) {
    const int column = rows.columnIndex(QStringLiteral("email"));
    QByteArray scratch;
    return writeLines(
        rows, path, {}, [&](qint64 r, QByteArray& out) { out.append(cellBytes(rows, r, column, scratch)); },
        progress);
}

Status writeAddressesCsv(const RowSet& rows, const QString& path, const Progress& progress) {
    const int email = rows.columnIndex(QStringLiteral("email"));
    const int name = rows.columnIndex(QStringLiteral("name"));
    QByteArray scratch;
    return writeLines(
        rows, path, QByteArrayLiteral("email,name\r\n"),
        [&](qint64 r, QByteArray& out) {
            appendCsvField(out, cellBytes(rows, r, email, scratch));
            out.append(',');
            appendCsvField(out, cellBytes(rows, r, name, scratch));
        },
        progress);
}

} // namespace pelnar::importexport
