#include "importexport/AddressExport.h"

#include "database/RowSet.h"

#include <QSaveFile>

namespace pelnar::addressexport {

namespace {
Error writeError(const QString& path, const QString& detail) {
    return Error{QStringLiteral("export"), detail,
                 QStringLiteral("The file %1 could not be written: %2. The file is as it was.").arg(path, detail)};
}
} // namespace

Status write(const RowSet& rows, const QString& path) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return tl::unexpected(writeError(path, file.errorString()));
    const int column = rows.columnIndex(QStringLiteral("email"));
    // The snapshot already holds UTF-8: copy the cells into a buffer and write
    // it out in large blocks.
    constexpr qsizetype kBlock = qsizetype(1) << 20;
    QByteArray buffer;
    buffer.reserve(kBlock + 4096);
    for (qint64 r = 0; r < rows.rowCount(); ++r) {
        if (column >= 0 && !rows.isNull(r, column)) {
            if (rows.isPartial(r, column)) // a long cell holds only its beginning
                buffer.append(rows.value(r, column).toUtf8());
            else
                buffer.append(rows.utf8(r, column));
        }
        buffer.append("\r\n", 2);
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

} // namespace pelnar::addressexport
