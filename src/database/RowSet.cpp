#include "database/RowSet.h"

#include "database/Database.h"
#include "database/PreparedStatement.h"
#include "database/Snapshot.h"
#include "database/SortedWindows.h"
#include "database/celltext.h"
#include "database/identifiers.h"
#include "database/rowreader.h"

#include <algorithm>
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
    std::vector<qint64> ids;    // every row id in order, when the count kept them; else empty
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

    // The rows of one window by their ids: no row between them is read.
    RowSet readIds(qint64 index, const QStringList& columns) {
        const size_t first = size_t(index * kWindowRows);
        const size_t n = std::min(ids.size() - first, size_t(kWindowRows));
        RowSet rows(columns);
        if (origin)
            rows.setOrigin(origin, table);
        auto stmt = snapshot->statement(query.rowsWithIdsSql(int(n)));
        QVariantList params;
        for (size_t i = first; i < first + n; ++i)
            params << QVariant::fromValue<qint64>(ids[i]);
        if (!stmt || !(*stmt)->bindAll(params) || !rowreader::readInto(**stmt, true, rows) ||
            rows.rowCount() != qint64(n))
            return RowSet(columns); // a window is all there or not at all
        rows.squeeze();
        return rows;
    }

    // The rows of one window, from the nearest window whose start is known.
    RowSet read(qint64 index, const QStringList& columns) {
        if (!ids.empty())
            return readIds(index, columns);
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
                        std::vector<qint64> starts, std::shared_ptr<Database> origin, QString table,
                        std::vector<qint64> ids) {
    RowSet set(std::move(columns));
    auto w = std::make_shared<Windows>();
    w->snapshot = std::move(snapshot);
    w->query = std::move(query);
    w->count = count;
    w->starts = std::move(starts);
    if (qint64(ids.size()) == count)
        w->ids = std::move(ids);
    w->starts.resize(size_t((count + kWindowRows - 1) / kWindowRows), -1);
    w->origin = std::move(origin);
    w->table = std::move(table);
    set.windows_ = std::move(w);
    return set;
}

qint64 RowSet::rowCount() const {
    if (windows_)
        return windows_->count;
    if (sorted_)
        return sorted_->count();
    return columns_.isEmpty() ? 0 : qint64(ends_.size()) / columns_.size();
}

const RowSet& RowSet::holder(qint64& row) const {
    if (sorted_) {
        static const RowSet none;
        if (row < 0 || row >= sorted_->count()) {
            row = -1;
            return none;
        }
        const qint64 index = row / kWindowRows;
        const RowSet& w = sorted_->window(index);
        row -= index * kWindowRows;
        if (row >= w.rowCount())
            row = -1; // the window could not be read
        return row < 0 ? none : w;
    }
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

Result<RowSet> RowSet::sorted(const Query::SortKeys& keys) const {
    if (!windows_)
        return fail(QStringLiteral("sort"), QStringLiteral("The rows are not read from the database."));
    auto opened = SortedWindows::open(windows_->snapshot, windows_->query, keys, columns_, windows_->count,
                                      windows_->origin);
    if (!opened)
        return tl::unexpected(opened.error());
    RowSet set(columns_);
    set.sorted_ = std::move(*opened);
    return set;
}

qint64 RowSet::positionOf(qint64 id) const {
    if (sorted_)
        return -1;
    if (!windows_) {
        const auto found = std::lower_bound(rowIds_.begin(), rowIds_.end(), id);
        return found != rowIds_.end() && *found == id ? qint64(found - rowIds_.begin()) : -1;
    }
    if (!windows_->ids.empty()) {
        const std::vector<qint64>& ids = windows_->ids;
        const auto found = std::lower_bound(ids.begin(), ids.end(), id);
        return found != ids.end() && *found == id ? qint64(found - ids.begin()) : -1;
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
    if (sorted_)
        return sorted_->memoryBytes();
    if (windows_) {
        qint64 bytes =
            qint64(windows_->starts.capacity() + windows_->ids.capacity()) * qint64(sizeof(qint64));
        for (const Windows::Kept& k : windows_->kept)
            bytes += k.rows.memoryBytes();
        return bytes;
    }
    return qint64(arena_.capacity()) + qint64(ends_.capacity()) * qint64(sizeof(quint64)) +
           qint64(rowIds_.capacity()) * qint64(sizeof(qint64));
}

} // namespace pelnar
