#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>

namespace pelnar {

// A snapshot of the rows one query produced, held compactly: every cell is a
// slice of one UTF-8 arena, and a cell costs one 64-bit end offset (its NULL
// flag in the top bit) on top of its bytes, so a million two-field rows cost
// tens of megabytes. Immutable once built; the grid model reads from it
// without copying.
class RowSet {
public:
    RowSet() = default;
    explicit RowSet(QStringList columns) : columns_(std::move(columns)) {}

    const QStringList& columnNames() const { return columns_; }
    int columnCount() const { return int(columns_.size()); }
    qint64 rowCount() const { return columns_.isEmpty() ? 0 : qint64(ends_.size()) / columns_.size(); }

    // Field names match without regard to case ("Text" finds text); -1 when absent.
    int columnIndex(const QString& name) const;

    bool isNull(qint64 row, int column) const { return ends_[cell(row, column)] & kNullBit; }
    QByteArrayView utf8(qint64 row, int column) const;
    QString value(qint64 row, int column) const; // empty for NULL

    // Building: one call per cell, row by row. isNull stores NULL (utf8 ignored).
    void appendCell(QByteArrayView utf8, bool isNull);
    void reserve(qint64 rows, qint64 bytes);
    // Gives back the spare capacity left by building.
    void squeeze();

    // Bytes held (arena and offsets), for measurements.
    qint64 memoryBytes() const;

private:
    static constexpr quint64 kNullBit = quint64(1) << 63;
    qsizetype cell(qint64 row, int column) const { return qsizetype(row * columns_.size() + column); }
    quint64 start(qsizetype i) const { return i == 0 ? 0 : ends_[i - 1] & ~kNullBit; }

    QStringList columns_;
    QByteArray arena_;
    // QList grows by realloc, so building a large set never holds two copies.
    QList<quint64> ends_;
};

} // namespace pelnar
