#include "database/RowSet.h"

#include <algorithm>

namespace pelnar {

int RowSet::columnIndex(const QString& name) const {
    for (int i = 0; i < columns_.size(); ++i)
        if (columns_[i].compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

QByteArrayView RowSet::utf8(qint64 row, int column) const {
    const qsizetype i = cell(row, column);
    const quint64 from = start(i);
    const quint64 to = ends_[i] & ~kNullBit;
    return QByteArrayView(arena_.constData() + from, qsizetype(to - from));
}

QString RowSet::value(qint64 row, int column) const { return QString::fromUtf8(utf8(row, column)); }

void RowSet::appendCell(QByteArrayView utf8, bool isNull) {
    if (!isNull && !utf8.isEmpty())
        arena_.append(utf8.data(), utf8.size());
    ends_.append(quint64(arena_.size()) | (isNull ? kNullBit : 0));
}

void RowSet::reserve(qint64 rows, qint64 bytes) {
    ends_.reserve(qsizetype(rows * std::max<qsizetype>(1, columns_.size())));
    arena_.reserve(qsizetype(bytes));
}

void RowSet::squeeze() {
    arena_.squeeze();
    ends_.squeeze();
}

qint64 RowSet::memoryBytes() const {
    return qint64(arena_.capacity()) + qint64(ends_.capacity()) * qint64(sizeof(quint64));
}

} // namespace pelnar
