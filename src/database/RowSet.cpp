#include "database/RowSet.h"

#include "database/Database.h"
#include "database/PreparedStatement.h"
#include "database/Snapshot.h"
#include "database/celltext.h"
#include "database/identifiers.h"
#include "database/rowreader.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace pelnar {

namespace {

// The longest beginning of text that fits in limit bytes without cutting a
// UTF-8 sequence.
qsizetype utf8Prefix(QByteArrayView text, qsizetype limit) {
    qsizetype n = std::min(limit, text.size());
    while (n > 0 && n < text.size() && (quint8(text[n]) & 0xC0) == 0x80)
        --n;
    return n;
}

} // namespace

int RowSet::columnIndex(const QString& name) const {
    for (int i = 0; i < columns_.size(); ++i)
        if (columns_[i].compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

// The windows of a windowed set. Only the owner's thread reads them.
struct RowSet::Windows {
    static constexpr size_t kKept = 16; // windows kept, the last used

    std::shared_ptr<Snapshot> snapshot;
    Query query;
    qint64 count = 0;
    std::vector<qint64> starts; // the first row id of each window, or a lower bound of it; -1 unknown
    std::shared_ptr<Database> origin;
    QString table;
    struct Kept {
        qint64 index;
        RowSet rows;
        quint64 used;
    };
    std::vector<Kept> kept;
    quint64 clock = 0;
    RowSet empty;

    const RowSet& window(qint64 index, const QStringList& columns) {
        for (Kept& k : kept)
            if (k.index == index) {
                k.used = ++clock;
                return k.rows;
            }
        RowSet rows = read(index, columns);
        if (kept.size() < kKept) {
            kept.push_back(Kept{index, std::move(rows), ++clock});
            return kept.back().rows;
        }
        Kept& oldest = *std::min_element(kept.begin(), kept.end(),
                                         [](const Kept& a, const Kept& b) { return a.used < b.used; });
        oldest = Kept{index, std::move(rows), ++clock};
        return oldest.rows;
    }

    // The rows of one window, from the nearest window whose start is known.
    RowSet read(qint64 index, const QStringList& columns) {
        qint64 known = index;
        while (known >= 0 && starts[size_t(known)] < 0)
            --known;
        const qint64 from = known < 0 ? std::numeric_limits<qint64>::min() : starts[size_t(known)];
        const qint64 skip = (index - std::max<qint64>(known, 0)) * kWindowRows;
        RowSet rows(columns);
        if (origin)
            rows.setOrigin(origin, table);
        auto stmt = snapshot->statement(query.windowSql());
        QVariantList params = query.params();
        params.prepend(QVariant::fromValue<qint64>(from));
        params << QVariant::fromValue<qint64>(kWindowRows) << QVariant::fromValue<qint64>(skip);
        if (!stmt || !(*stmt)->bindAll(params))
            return rows;
        if (!rowreader::readInto(**stmt, true, rows))
            return RowSet(columns); // a window is all there or not at all
        rows.squeeze();
        if (rows.rowCount() > 0) {
            starts[size_t(index)] = rows.rowId(0);
            if (rows.rowCount() == kWindowRows && size_t(index + 1) < starts.size() &&
                starts[size_t(index + 1)] < 0)
                starts[size_t(index + 1)] = rows.rowId(kWindowRows - 1) + 1;
        }
        return rows;
    }
};

RowSet RowSet::windowed(std::shared_ptr<Snapshot> snapshot, Query query, QStringList columns, qint64 count,
                        std::vector<qint64> starts, std::shared_ptr<Database> origin, QString table) {
    RowSet set(std::move(columns));
    auto w = std::make_shared<Windows>();
    w->snapshot = std::move(snapshot);
    w->query = std::move(query);
    w->count = count;
    w->starts = std::move(starts);
    w->starts.resize(size_t((count + kWindowRows - 1) / kWindowRows), -1);
    w->origin = std::move(origin);
    w->table = std::move(table);
    set.windows_ = std::move(w);
    return set;
}

qint64 RowSet::rowCount() const {
    if (windows_)
        return windows_->count;
    return columns_.isEmpty() ? 0 : qint64(ends_.size()) / columns_.size();
}

const RowSet& RowSet::holder(qint64& row) const {
    if (!windows_)
        return *this;
    if (row < 0 || row >= windows_->count) {
        row = -1;
        return windows_->empty;
    }
    const qint64 index = row / kWindowRows;
    const RowSet& w = windows_->window(index, columns_);
    row -= index * kWindowRows;
    if (row >= w.rowCount()) {
        row = -1; // the window could not be read
        return windows_->empty;
    }
    return w;
}

bool RowSet::isNull(qint64 row, int column) const {
    const RowSet& h = holder(row);
    return row < 0 || (h.ends_[h.cell(row, column)] & kNullBit);
}

bool RowSet::isPartial(qint64 row, int column) const {
    const RowSet& h = holder(row);
    return row >= 0 && (h.ends_[h.cell(row, column)] & kPartialBit);
}

qint64 RowSet::rowId(qint64 row) const {
    const RowSet& h = holder(row);
    return row >= 0 && row < h.rowIds_.size() ? h.rowIds_[row] : -1;
}

QByteArrayView RowSet::utf8(qint64 row, int column) const {
    const RowSet& h = holder(row);
    if (row < 0)
        return {};
    const qsizetype i = h.cell(row, column);
    const quint64 from = h.start(i);
    const quint64 to = h.ends_[i] & kOffsetMask;
    return QByteArrayView(h.arena_.constData() + from, qsizetype(to - from));
}

QString RowSet::value(qint64 row, int column) const {
    const RowSet& h = holder(row);
    if (row < 0)
        return {};
    if (h.ends_[h.cell(row, column)] & kPartialBit)
        return h.load(row, column);
    return celltext::fromUtf8(h.utf8(row, column));
}

namespace {

// The ids of previous that are in sorted (ascending), in the order of previous.
std::vector<qint64> inOrderOf(const std::vector<qint64>& previous, const std::vector<qint64>& sorted) {
    std::vector<qint64> out;
    out.reserve(sorted.size());
    const qint64 low = sorted.front(), span = sorted.back() - low + 1;
    if (span > 0 && span <= qint64(64) << 20) { // a bitmap of at most 8 MB
        std::vector<bool> in(size_t(span), false);
        for (qint64 id : sorted)
            in[size_t(id - low)] = true;
        for (qint64 id : previous)
            if (id >= low && id - low < span && in[size_t(id - low)])
                out.push_back(id);
    } else {
        for (qint64 id : previous)
            if (std::binary_search(sorted.begin(), sorted.end(), id))
                out.push_back(id);
    }
    return out;
}

} // namespace

Result<std::vector<qint64>> RowSet::sortedRowIds(const Query::SortKey& key,
                                                 const std::vector<qint64>& previous) const {
    if (!windows_)
        return fail(QStringLiteral("sort"), QStringLiteral("The rows are not read from the database."));
    Snapshot& s = *windows_->snapshot;
    std::vector<qint64> ids;
    ids.reserve(size_t(windows_->count));
    // Runs of equal cells, as [first, end) in ids: they keep the grid's order.
    std::vector<std::pair<size_t, size_t>> runs;
    auto read = [&](const QString& sql, bool keyed) -> Status {
        auto stmt = s.statement(sql);
        if (!stmt)
            return tl::unexpected(stmt.error());
        if (Status bound = (*stmt)->bindAll(windows_->query.params()); !bound)
            return bound;
        const size_t first = ids.size();
        QByteArray last;
        size_t runStart = first;
        for (;;) {
            Result<bool> row = (*stmt)->step();
            if (!row)
                return tl::unexpected(row.error());
            if (!*row)
                break;
            if (keyed) {
                const std::string_view bytes = (*stmt)->utf8(1);
                const QByteArrayView cell(bytes.data(), qsizetype(bytes.size()));
                if (ids.size() == first || cell != QByteArrayView(last)) {
                    if (ids.size() - runStart > 1)
                        runs.emplace_back(runStart, ids.size());
                    runStart = ids.size();
                    last.resize(cell.size()); // keeps its capacity: no allocation per row
                    if (!cell.isEmpty())
                        std::memcpy(last.data(), cell.data(), size_t(cell.size()));
                }
            }
            ids.push_back((*stmt)->integer(0));
        }
        if (keyed && ids.size() - runStart > 1)
            runs.emplace_back(runStart, ids.size());
        if (!keyed && ids.size() - first > 1) {
            std::sort(ids.begin() + qsizetype(first), ids.end()); // empty cells all tie
            runs.emplace_back(first, ids.size());
        }
        return Status{};
    };
    const Query::SortedSql sql = windows_->query.sortedRowIdsSql(key);
    const std::vector<std::pair<QString, bool>> parts =
        key.ascending
            ? std::vector<std::pair<QString, bool>>{{sql.empty, false}, {sql.before, true}, {sql.after, true}}
            : std::vector<std::pair<QString, bool>>{
                  {sql.after, true}, {sql.before, true}, {sql.empty, false}};
    for (const auto& [part, keyed] : parts)
        if (Status done = read(part, keyed); !done)
            return tl::unexpected(done.error());
    if (runs.empty())
        return ids;
    // The tied rows in the grid's order before: previous's, or rowid order.
    std::vector<std::pair<qint64, size_t>> member; // row id, its run
    for (size_t r = 0; r < runs.size(); ++r)
        for (size_t i = runs[r].first; i < runs[r].second; ++i)
            member.emplace_back(ids[i], r);
    std::sort(member.begin(), member.end());
    std::vector<qint64> tied(member.size());
    for (size_t i = 0; i < member.size(); ++i)
        tied[i] = member[i].first;
    const std::vector<qint64> ordered = previous.empty() ? tied : inOrderOf(previous, tied);
    if (ordered.size() != tied.size()) { // not all in the grid before: rowid order then
        for (const auto& [from, to] : runs)
            std::sort(ids.begin() + qsizetype(from), ids.begin() + qsizetype(to));
        return ids;
    }
    std::vector<size_t> next(runs.size());
    for (size_t r = 0; r < runs.size(); ++r)
        next[r] = runs[r].first;
    for (qint64 id : ordered) {
        const auto found = std::lower_bound(member.begin(), member.end(), std::pair<qint64, size_t>(id, 0));
        ids[next[found->second]++] = id;
    }
    return ids;
}

qint64 RowSet::positionOf(qint64 id) const {
    if (!windows_) {
        const auto found = std::lower_bound(rowIds_.begin(), rowIds_.end(), id);
        return found != rowIds_.end() && *found == id ? qint64(found - rowIds_.begin()) : -1;
    }
    // Counted from the nearest window start at or before the id.
    const std::vector<qint64>& starts = windows_->starts;
    qint64 known = -1;
    for (qint64 i = 0; i < qint64(starts.size()) && (starts[size_t(i)] < 0 || starts[size_t(i)] <= id); ++i)
        if (starts[size_t(i)] >= 0)
            known = i;
    qint64 position = -1;
    {
        auto stmt = windows_->snapshot->statement(windows_->query.countBetweenSql());
        QVariantList params = windows_->query.params();
        params.prepend(QVariant::fromValue<qint64>(id));
        params.prepend(QVariant::fromValue<qint64>(known < 0 ? std::numeric_limits<qint64>::min()
                                                             : starts[size_t(known)]));
        if (!stmt || !(*stmt)->bindAll(params) || !(*stmt)->step().value_or(false))
            return -1;
        position = std::max<qint64>(known, 0) * kWindowRows + (*stmt)->integer(0);
    } // the statement is given back before the window is read
    return rowId(position) == id ? position : -1;
}

RowSet RowSet::rowsWithIds(const std::vector<qint64>& ids) const {
    RowSet out(columns_);
    if (!windows_) {
        for (qint64 id : ids)
            if (const qint64 p = positionOf(id); p >= 0)
                out.appendCopy(*this, p);
        return out;
    }
    if (windows_->origin)
        out.setOrigin(windows_->origin, windows_->table);
    Snapshot& s = *windows_->snapshot;
    for (size_t first = 0; first < ids.size(); first += size_t(kWindowRows)) {
        const size_t n = std::min(ids.size() - first, size_t(kWindowRows));
        auto stmt = s.statement(windows_->query.rowsWithIdsSql(int(n)));
        QVariantList params;
        for (size_t i = first; i < first + n; ++i)
            params << QVariant::fromValue<qint64>(ids[i]);
        if (!stmt || !(*stmt)->bindAll(params))
            continue;
        RowSet got(columns_);
        if (windows_->origin)
            got.setOrigin(windows_->origin, windows_->table);
        if (!rowreader::readInto(**stmt, true, got))
            continue;
        std::vector<std::pair<qint64, qint64>> byId; // row id, row in got
        for (qint64 r = 0; r < got.rowCount(); ++r)
            byId.emplace_back(got.rowIds_[r], r);
        std::sort(byId.begin(), byId.end());
        for (size_t i = first; i < first + n; ++i) {
            const auto found =
                std::lower_bound(byId.begin(), byId.end(), std::pair<qint64, qint64>(ids[i], -1));
            if (found != byId.end() && found->first == ids[i])
                out.appendCopy(got, found->second);
        }
    }
    return out;
}

void RowSet::appendCopy(const RowSet& from, qint64 row) {
    rowIds_.append(from.rowId(row));
    for (int c = 0; c < columnCount(); ++c) {
        const qsizetype i = from.cell(row, c);
        const QByteArrayView bytes = from.utf8(row, c);
        if (!bytes.isEmpty())
            arena_.append(bytes.data(), bytes.size());
        ends_.append(quint64(arena_.size()) | (from.ends_[i] & ~kOffsetMask));
    }
}

QString RowSet::load(qint64 row, int column) const {
    const qint64 id = rowId(row);
    if (!db_ || id < 0)
        return {};
    auto statement =
        PreparedStatement::prepare(*db_,
                                   QStringLiteral("SELECT %1 FROM %2 WHERE rowid = ?")
                                       .arg(quoteIdentifier(columns_[column]), quoteIdentifier(table_)),
                                   QStringLiteral("read field"));
    QString text;
    if (statement && statement->bind(1, id) && statement->step().value_or(false) && !statement->isNull(0))
        text = statement->text(0);
    return text;
}

void RowSet::appendCell(QByteArrayView utf8, bool isNull) {
    quint64 flags = 0;
    if (isNull) {
        flags = kNullBit;
    } else {
        if (db_ && utf8.size() > kInlineBytes && !rowIds_.isEmpty()) {
            utf8 = utf8.first(utf8Prefix(utf8, kInlineBytes));
            flags = kPartialBit;
        }
        if (!utf8.isEmpty())
            arena_.append(utf8.data(), utf8.size());
    }
    ends_.append(quint64(arena_.size()) | flags);
}

void RowSet::reserve(qint64 rows, qint64 bytes) {
    ends_.reserve(qsizetype(rows * std::max<qsizetype>(1, columns_.size())));
    arena_.reserve(qsizetype(bytes));
}

void RowSet::setOrigin(std::shared_ptr<Database> db, QString table) {
    db_ = std::move(db);
    table_ = std::move(table);
}

void RowSet::squeeze() {
    arena_.squeeze();
    ends_.squeeze();
    rowIds_.squeeze();
}

qint64 RowSet::memoryBytes() const {
    if (windows_) {
        qint64 bytes = qint64(windows_->starts.capacity()) * qint64(sizeof(qint64));
        for (const Windows::Kept& k : windows_->kept)
            bytes += k.rows.memoryBytes();
        return bytes;
    }
    return qint64(arena_.capacity()) + qint64(ends_.capacity()) * qint64(sizeof(quint64)) +
           qint64(rowIds_.capacity()) * qint64(sizeof(qint64));
}

} // namespace pelnar
