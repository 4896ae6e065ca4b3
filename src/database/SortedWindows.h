#pragma once

#include "database/Query.h"
#include "database/RowSet.h"
#include "platform/Error.h"

#include <QStringList>
#include <QVariantList>
#include <map>
#include <memory>
#include <vector>

namespace pelnar {

class Database;
class PreparedStatement;
class Snapshot;

// The rows of a set read in windows, in the order of a sort the database
// does (see Query::SortPart): a window is read from the last row of the
// window before it (a keyset read: the rows after that row in the sort's
// order, which the order indexes give without sorting), so scrolling on
// costs a window, whatever the size of the table. A window near a row read
// before is found by stepping through the keys alone (rowid and the key
// fields, what the index holds) to the row before it; a far one by its first
// key's cell, found and counted along that key's index from the nearer end
// of its part, without sorting.
//
// The parts' sizes are counted when the sort is made, all but the largest
// (the texts of the first key, the rest of the set's count); they are the
// rows the snapshot sees, as the windows are.
class SortedWindows {
  public:
    // The sort of count rows of query (AllFields) of snapshot, whose fields
    // are columns (the keys among them). Long cells are read whole through
    // origin (may be null).
    static Result<std::shared_ptr<SortedWindows>> open(std::shared_ptr<Snapshot> snapshot, Query query,
                                                       Query::SortKeys keys, QStringList columns,
                                                       qint64 count, std::shared_ptr<Database> origin);

    qint64 count() const { return count_; }
    // The rows of window index (from row index * kWindowRows on), whole or,
    // when the database fails, empty.
    const RowSet& window(qint64 index);
    qint64 memoryBytes() const;

  private:
    static constexpr size_t kKept = 16; // windows kept, the last used
    // A window this many rows or fewer past a known row is found by stepping
    // from it; a farther one through the first term's cell (see readPart).
    static constexpr qint64 kNearRows = 4 * RowSet::kWindowRows;
    // Parts of more rows empty on the earlier keys are read by scan.
    static constexpr qint64 kGatheredRows = 4096;
    struct Part {
        Query::SortPart part;
        qint64 first = 0; // its first row's place in the sort
        qint64 count = 0;
    };
    SortedWindows() = default;
    RowSet read(qint64 index);
    // Reads rows [from, to) of a part (places in it) into rows; false when
    // the database fails or has fewer rows.
    bool readPart(const Part& part, qint64 from, qint64 to, RowSet& rows);
    // The values a keyset read of part starts after (see Query::sortedRead).
    QVariantList after(const Part& part, const QVariantList& anchor) const;
    // Whether two cells of a part's first term are equal in its order.
    static bool sameTerm(const Part& part, const QVariant& a, const QVariant& b);
    // An anchor (key cells, rowid) from a keys-only row.
    QVariantList anchorOf(const PreparedStatement& row) const;

    std::shared_ptr<Snapshot> snapshot_;
    Query query_;
    Query::SortKeys keys_;
    QStringList columns_;
    std::vector<int> keyColumns_; // the keys' columns in the rows
    qint64 count_ = 0;
    std::shared_ptr<Database> origin_;
    std::vector<Part> parts_;
    // The last row of each window read (and of far starts found): its place
    // in the sort, and its key cells (every key) and rowid.
    std::map<qint64, QVariantList> anchors_;
    struct Kept {
        qint64 index;
        RowSet rows;
        quint64 used;
    };
    std::vector<Kept> kept_;
    quint64 clock_ = 0;
};

} // namespace pelnar
