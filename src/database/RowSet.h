#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

namespace pelnar {

class Database;

// A snapshot of the rows one query produced, held compactly: every cell is a
// slice of one UTF-8 arena, and a cell costs one 64-bit end offset (its flags
// in the top bits) on top of its bytes, so a million two-field rows cost tens
// of megabytes. The grid model reads from it without copying; it changes only
// while its view brings it up to date (between the view's reset signals).
//
// Long texts (message bodies) would dominate the arena, so a set that knows
// its table and row ids keeps only the first kInlineBytes of a longer cell and
// reads the whole text from the table when value() asks for it. Stored rows of
// these tables never change in place, so the text read later is the text the
// query saw; a row deleted since then reads as NULL.
class RowSet {
public:
    static constexpr qsizetype kInlineBytes = 256;

    RowSet() = default;
    explicit RowSet(QStringList columns) : columns_(std::move(columns)) {}

    const QStringList& columnNames() const { return columns_; }
    int columnCount() const { return int(columns_.size()); }
    qint64 rowCount() const { return columns_.isEmpty() ? 0 : qint64(ends_.size()) / columns_.size(); }

    // Field names match without regard to case ("Text" finds text); -1 when absent.
    int columnIndex(const QString& name) const;

    bool isNull(qint64 row, int column) const { return ends_[cell(row, column)] & kNullBit; }
    // The whole value; empty for NULL. A long cell is read from its table.
    QString value(qint64 row, int column) const;
    // The stored bytes: the whole value, or for a long cell (isPartial) only
    // its beginning, enough for a grid cell. Use value() for the text itself.
    QByteArrayView utf8(qint64 row, int column) const;
    bool isPartial(qint64 row, int column) const { return ends_[cell(row, column)] & kPartialBit; }

    // The table row behind a row of the set; -1 for sets without row ids
    // (distinct lists).
    qint64 rowId(qint64 row) const { return row >= 0 && row < rowIds_.size() ? rowIds_[row] : -1; }

    // Building: row by row, appendRowId first (when the set has row ids),
    // then one appendCell per field. isNull stores NULL (utf8 ignored).
    void appendRowId(qint64 id) { rowIds_.append(id); }
    void appendCell(QByteArrayView utf8, bool isNull);
    void reserve(qint64 rows, qint64 bytes);
    // Lets long cells be kept short: they are read from this table of this
    // database on demand. Call before the first row.
    void setOrigin(std::shared_ptr<Database> db, QString table);
    // Takes out the rows with these row ids (a set with row ids, in rowid
    // order); ids not in the set are passed over.
    void removeRowIds(std::vector<qint64> ids);
    // Gives back the spare capacity left by building.
    void squeeze();

    // Bytes held (arena, offsets, row ids), for measurements.
    qint64 memoryBytes() const;

private:
    static constexpr quint64 kNullBit = quint64(1) << 63;
    static constexpr quint64 kPartialBit = quint64(1) << 62;
    static constexpr quint64 kOffsetMask = kPartialBit - 1;
    qsizetype cell(qint64 row, int column) const { return qsizetype(row * columns_.size() + column); }
    quint64 start(qsizetype i) const { return i == 0 ? 0 : ends_[i - 1] & kOffsetMask; }
    QString load(qint64 row, int column) const;

    QStringList columns_;
    QByteArray arena_;
    // QList grows by realloc, so building a large set never holds two copies.
    QList<quint64> ends_;
    QList<qint64> rowIds_;
    std::shared_ptr<Database> db_; // set with setOrigin
    QString table_;
};

} // namespace pelnar
