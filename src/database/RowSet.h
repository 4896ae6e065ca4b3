#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <vector>

namespace pelnar {

// A snapshot of the rows one query produced, held compactly: every cell is a
// slice of one UTF-8 arena, so a million two-field rows cost tens of megabytes.
// Immutable once built; the grid model reads from it without copying.
class RowSet {
public:
    RowSet() = default;
    explicit RowSet(QStringList columns) : columns_(std::move(columns)) {}

    const QStringList& columnNames() const { return columns_; }
    int columnCount() const { return int(columns_.size()); }
    qint64 rowCount() const { return columns_.isEmpty() ? 0 : qint64(cells_.size() / columns_.size()); }

    // Field names match without regard to case ("Text" finds text); -1 when absent.
    int columnIndex(const QString& name) const;

    bool isNull(qint64 row, int column) const;
    QByteArrayView utf8(qint64 row, int column) const;
    QString value(qint64 row, int column) const; // empty for NULL

    // Building: one call per cell, row by row. A null view stores NULL.
    void appendCell(QByteArrayView utf8, bool isNull);
    void reserve(qint64 rows, qint64 bytes);

private:
    struct Cell {
        quint64 offset : 40;
        quint64 isNull : 1;
        quint32 length;
    };
    QStringList columns_;
    QByteArray arena_;
    std::vector<Cell> cells_;
};

} // namespace pelnar
