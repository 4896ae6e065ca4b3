#pragma once

#include "database/Query.h"
#include "platform/Error.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

namespace pelnar {

class Database;
class Snapshot;
class SortedWindows;

// The rows one query produced, as of one moment. Held in one of two ways:
//
// - whole in memory, compactly: every cell is a slice of one UTF-8 arena, and
//   a cell costs one 64-bit end offset (its flags in the top bits) on top of
//   its bytes. Sets that are built (distinct lists, background results, tests)
//   and sets of a file not in WAL mode are held so.
// - in windows (windowed()): only the number of rows is known up front; the
//   rows are read kWindowRows at a time from a Snapshot, the database's own
//   read transaction of that moment, and a few windows are kept (the last
//   used). Memory no longer grows with the table. A window's place is found
//   from the first row id of a window already read (the next window of a
//   sequential read starts after the last one), else by skipping rows
//   (OFFSET) from the nearest known one.
//
// The accessors are the same for both. A QByteArrayView from utf8() stays
// valid until the next access to another window.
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

    static constexpr qint64 kWindowRows = 256;
    // A set of count rows of query (AllFields, rowid order) read in windows
    // from snapshot; long cells are read whole through origin (the program's
    // connection) on demand. starts: the first row id of windows known
    // already (index: window number; -1 where unknown), may be empty.
    // ids: every row id of the set in order, when the count stepped them
    // (may be empty): a window is then read by its ids.
    static RowSet windowed(std::shared_ptr<Snapshot> snapshot, Query query, QStringList columns, qint64 count,
                           std::vector<qint64> starts, std::shared_ptr<Database> origin, QString table,
                           std::vector<qint64> ids = {});
    bool isWindowed() const { return windows_ != nullptr || sorted_ != nullptr; }

    const QStringList& columnNames() const { return columns_; }
    int columnCount() const { return int(columns_.size()); }
    qint64 rowCount() const;

    // Field names match without regard to case ("Text" finds text); -1 when absent.
    int columnIndex(const QString& name) const;

    bool isNull(qint64 row, int column) const;
    // The whole value; empty for NULL. A long cell is read from its table.
    QString value(qint64 row, int column) const;
    // The stored bytes: the whole value, or for a long cell (isPartial) only
    // its beginning, enough for a grid cell. Use value() for the text itself.
    QByteArrayView utf8(qint64 row, int column) const;
    bool isPartial(qint64 row, int column) const;

    // The table row behind a row of the set; -1 for sets without row ids
    // (distinct lists).
    qint64 rowId(qint64 row) const;

    // The place of a row id in the set (-1: not in it; always for a sorted set).
    qint64 positionOf(qint64 rowId) const;
    // For a grid sorted by the database (windowed sets only): the same rows
    // in the order of keys, read in windows from the same snapshot (see
    // SortedWindows).
    [[nodiscard]] Result<RowSet> sorted(const Query::SortKeys& keys) const;

    // Building: row by row, appendRowId first (when the set has row ids),
    // then one appendCell per field. isNull stores NULL (utf8 ignored).
    void appendRowId(qint64 id) { rowIds_.append(id); }
    void appendCell(QByteArrayView utf8, bool isNull);
    void reserve(qint64 rows, qint64 bytes);
    // Lets long cells be kept short: they are read from this table of this
    // database on demand. Call before the first row.
    void setOrigin(std::shared_ptr<Database> db, QString table);
    // Gives back the spare capacity left by building.
    void squeeze();

    // Bytes held (arena, offsets, row ids; of a windowed set the windows
    // kept), for measurements.
    qint64 memoryBytes() const;

  private:
    static constexpr quint64 kNullBit = quint64(1) << 63;
    static constexpr quint64 kPartialBit = quint64(1) << 62;
    static constexpr quint64 kOffsetMask = kPartialBit - 1;
    struct Windows;
    qsizetype cell(qint64 row, int column) const { return qsizetype(row * columns_.size() + column); }
    // The in-memory set that holds a row: this one, or the window of a
    // windowed set (row becomes the row in it; -1 when it cannot be read).
    const RowSet& holder(qint64& row) const;
    quint64 start(qsizetype i) const { return i == 0 ? 0 : ends_[i - 1] & kOffsetMask; }
    QString load(qint64 row, int column) const;

    QStringList columns_;
    QByteArray arena_;
    // QList grows by realloc, so building a large set never holds two copies.
    QList<quint64> ends_;
    QList<qint64> rowIds_;
    std::shared_ptr<Database> db_; // set with setOrigin
    QString table_;
    std::shared_ptr<Windows> windows_;      // windowed sets only
    std::shared_ptr<SortedWindows> sorted_; // sorted sets only
};

} // namespace pelnar
