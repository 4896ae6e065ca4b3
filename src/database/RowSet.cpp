#include "database/RowSet.h"

namespace pelnar {

int RowSet::columnIndex(const QString& name) const {
    for (int i = 0; i < columns_.size(); ++i)
        if (columns_[i].compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

bool RowSet::isNull(qint64 row, int column) const {
    return cells_[size_t(row * columns_.size() + column)].isNull;
}

QByteArrayView RowSet::utf8(qint64 row, int column) const {
    const Cell& c = cells_[size_t(row * columns_.size() + column)];
    return QByteArrayView(arena_.constData() + c.offset, c.length);
}

QString RowSet::value(qint64 row, int column) const { return QString::fromUtf8(utf8(row, column)); }

void RowSet::appendCell(QByteArrayView utf8, bool isNull) {
    Cell c;
    c.offset = quint64(arena_.size());
    c.isNull = isNull ? 1 : 0;
    c.length = quint32(utf8.size());
    arena_.append(utf8.data(), utf8.size());
    cells_.push_back(c);
}

void RowSet::reserve(qint64 rows, qint64 bytes) {
    cells_.reserve(size_t(rows * std::max<qsizetype>(1, columns_.size())));
    arena_.reserve(bytes);
}

} // namespace pelnar
