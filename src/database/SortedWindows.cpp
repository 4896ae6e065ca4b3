#include "database/SortedWindows.h"

#include "database/PreparedStatement.h"
#include "database/Snapshot.h"
#include "database/roworder.h"
#include "database/rowreader.h"

#include <algorithm>
#include <functional>

namespace pelnar {

namespace {

Result<qint64> countOf(Snapshot& snapshot, const QString& sql, const QVariantList& params) {
    auto stmt = snapshot.statement(sql);
    if (!stmt)
        return tl::unexpected(stmt.error());
    if (Status bound = (*stmt)->bindAll(params); !bound)
        return tl::unexpected(bound.error());
    Result<bool> row = (*stmt)->step();
    if (!row)
        return tl::unexpected(row.error());
    return *row ? (*stmt)->integer(0) : 0;
}

} // namespace

Result<std::shared_ptr<SortedWindows>> SortedWindows::open(std::shared_ptr<Snapshot> snapshot, Query query,
                                                           Query::SortKeys keys, QStringList columns,
                                                           qint64 count, std::shared_ptr<Database> origin) {
    std::shared_ptr<SortedWindows> w(new SortedWindows());
    for (const Query::SortKey& key : keys) {
        const auto found = std::find_if(columns.begin(), columns.end(), [&](const QString& c) {
            return c.compare(key.field, Qt::CaseInsensitive) == 0;
        });
        if (found == columns.end())
            return fail(QStringLiteral("sort"), QStringLiteral("The rows have no field %1.").arg(key.field));
        w->keyColumns_.push_back(int(found - columns.begin()));
    }
    // The size of every part but the texts of each level, which are what is
    // left of the level's rows.
    const int levels = int(keys.size());
    std::vector<qint64> empty(static_cast<size_t>(levels), 0), before(static_cast<size_t>(levels), 0);
    qint64 atLevel = count; // the rows empty on every key before the level
    for (int level = 0; level < levels; ++level) {
        if (atLevel > 0) {
            for (auto [kind, into] : {std::pair{Query::SortPart::Kind::Empty, &empty},
                                      std::pair{Query::SortPart::Kind::Before, &before}}) {
                Result<qint64> n =
                    countOf(*snapshot, query.sortCountSql(keys, level, kind), query.sortCountParams(kind));
                if (!n)
                    return tl::unexpected(n.error());
                (*into)[size_t(level)] = *n;
            }
        }
        atLevel = empty[size_t(level)];
    }
    qint64 first = 0;
    for (const Query::SortPart& part : Query::sortParts(keys)) {
        qint64 n = 0;
        if (part.kind == Query::SortPart::Kind::Empty) {
            n = levels == 0 ? count : empty[size_t(levels - 1)];
        } else if (part.kind == Query::SortPart::Kind::Before) {
            n = before[size_t(part.level)];
        } else {
            const qint64 rows = part.level == 0 ? count : empty[size_t(part.level - 1)];
            n = rows - empty[size_t(part.level)] - before[size_t(part.level)];
        }
        if (n > 0)
            w->parts_.push_back(Part{part, first, n});
        first += n;
    }
    if (first != count) // the counts are of one snapshot: they add up
        return fail(QStringLiteral("sort"), QStringLiteral("The rows could not be counted."));
    w->snapshot_ = std::move(snapshot);
    w->query_ = std::move(query);
    w->keys_ = std::move(keys);
    w->columns_ = std::move(columns);
    w->count_ = count;
    w->origin_ = std::move(origin);
    return w;
}

const RowSet& SortedWindows::window(qint64 index) {
    for (Kept& k : kept_)
        if (k.index == index) {
            k.used = ++clock_;
            return k.rows;
        }
    RowSet rows = read(index);
    if (kept_.size() < kKept) {
        kept_.push_back(Kept{index, std::move(rows), ++clock_});
        return kept_.back().rows;
    }
    Kept& oldest = *std::min_element(kept_.begin(), kept_.end(),
                                     [](const Kept& a, const Kept& b) { return a.used < b.used; });
    oldest = Kept{index, std::move(rows), ++clock_};
    return oldest.rows;
}

RowSet SortedWindows::read(qint64 index) {
    const qint64 from = index * RowSet::kWindowRows;
    const qint64 to = std::min(count_, from + RowSet::kWindowRows);
    RowSet rows(columns_);
    if (origin_)
        rows.setOrigin(origin_, query_.table);
    for (const Part& part : parts_) {
        const qint64 a = std::max(from, part.first), b = std::min(to, part.first + part.count);
        if (a >= b)
            continue;
        if (!readPart(part, a - part.first, b - part.first, rows)) {
            RowSet none(columns_); // a window is all there or not at all
            return none;
        }
    }
    rows.squeeze();
    if (rows.rowCount() > 0) {
        QVariantList anchor;
        const qint64 last = rows.rowCount() - 1;
        for (int column : keyColumns_)
            anchor << (rows.isNull(last, column) ? QVariant() : QVariant(rows.value(last, column)));
        anchor << QVariant::fromValue<qint64>(rows.rowId(last));
        anchors_[from + last] = std::move(anchor);
    }
    return rows;
}

QVariantList SortedWindows::after(const Part& part, const QVariantList& anchor) const {
    if (anchor.isEmpty())
        return {};
    return anchor.mid(part.part.level);
}

namespace {

// Runs a read that gives one row (at most) and hands it to take.
bool readOne(Snapshot& snapshot, const Query::SortedRead& read,
             const std::function<void(const PreparedStatement&)>& take) {
    auto stmt = snapshot.statement(read.sql);
    if (!stmt || !(*stmt)->bindAll(read.params))
        return false;
    Result<bool> row = (*stmt)->step();
    if (!row || !*row)
        return false;
    take(**stmt);
    return true;
}

} // namespace

bool SortedWindows::sameTerm(const Part& part, const QVariant& a, const QVariant& b) {
    switch (part.part.kind) {
    case Query::SortPart::Kind::Empty:
        return a.toLongLong() == b.toLongLong();
    case Query::SortPart::Kind::Before:
        return gridSortKey(a.toString().toUtf8(), false) == gridSortKey(b.toString().toUtf8(), false);
    case Query::SortPart::Kind::After:
        return a.toString() == b.toString();
    }
    return true;
}

QVariantList SortedWindows::anchorOf(const PreparedStatement& row) const {
    QVariantList anchor;
    for (int i = 0; i < int(keys_.size()); ++i)
        anchor << (row.isNull(i + 1) ? QVariant() : QVariant(row.text(i + 1)));
    anchor << QVariant::fromValue<qint64>(row.integer(0));
    return anchor;
}

bool SortedWindows::readPart(const Part& part, qint64 from, qint64 to, RowSet& rows) {
    // Rows empty on the earlier keys, when they are many, are found by
    // reading in the part's order rather than gathered through an index and sorted.
    const bool scan = part.part.level > 0 && part.count > kGatheredRows;
    // The nearest row known before from in this part, else the part's start.
    QVariantList anchor;
    qint64 skip = from;
    if (from > 0) {
        auto known = anchors_.lower_bound(part.first + from);
        if (known != anchors_.begin() && (--known)->first >= part.first) {
            anchor = known->second;
            skip = from - (known->first - part.first) - 1;
        }
    }
    const qint64 k = from - 1; // the place of the row to read after
    if (skip > kNearRows) {
        // Far: the first term's cell at k, found along the index from the
        // nearer end; the rows before that cell, counted the same way; and
        // the row at k among those whose first term is that cell.
        const bool fromEnd = k >= part.count / 2;
        std::vector<QVariant> cells; // at k - 1 and k
        {
            const Query::SortedRead find =
                query_.sortedFirstAt(keys_, part.part, fromEnd ? part.count - 1 - k : k - 1, fromEnd, scan);
            auto stmt = snapshot_->statement(find.sql);
            if (!stmt || !(*stmt)->bindAll(find.params))
                return false;
            for (;;) {
                Result<bool> row = (*stmt)->step();
                if (!row)
                    return false;
                if (!*row)
                    break;
                cells.push_back(part.part.kind == Query::SortPart::Kind::Empty
                                    ? QVariant::fromValue<qint64>((*stmt)->integer(0))
                                    : QVariant((*stmt)->text(0)));
            }
        }
        if (cells.size() != 2)
            return false;
        if (fromEnd)
            std::swap(cells[0], cells[1]);
        const QVariant cell = cells[1];
        // When the row before k has another cell, the rows of k's cell begin
        // at k; else they are counted.
        qint64 before = k;
        if (sameTerm(part, cells[0], cells[1])) {
            qint64 counted = 0;
            if (!readOne(*snapshot_, query_.sortedCount(keys_, part.part, cell, !fromEnd, scan),
                         [&](const PreparedStatement& r) { counted = r.integer(0); }))
                return false;
            before = fromEnd ? part.count - counted : counted;
        }
        if (before > k || !readOne(*snapshot_, query_.sortedTieAt(keys_, part.part, cell, k - before, scan),
                                   [&](const PreparedStatement& r) { anchor = anchorOf(r); }))
            return false;
        anchors_[part.first + k] = anchor;
    } else if (skip > 0) {
        // Near: stepping through the keys alone to the row before from.
        if (!readOne(*snapshot_,
                     query_.sortedRead(keys_, part.part, after(part, anchor), 1, skip - 1, true, scan),
                     [&](const PreparedStatement& r) { anchor = anchorOf(r); }))
            return false;
        anchors_[part.first + k] = anchor;
    }
    const Query::SortedRead read =
        query_.sortedRead(keys_, part.part, after(part, anchor), to - from, 0, false, scan);
    auto stmt = snapshot_->statement(read.sql);
    if (!stmt || !(*stmt)->bindAll(read.params))
        return false;
    const qint64 had = rows.rowCount();
    if (!rowreader::readInto(**stmt, true, rows))
        return false;
    return rows.rowCount() - had == to - from;
}

qint64 SortedWindows::memoryBytes() const {
    qint64 bytes = qint64(anchors_.size()) * 128;
    for (const Kept& k : kept_)
        bytes += k.rows.memoryBytes();
    return bytes;
}

} // namespace pelnar
