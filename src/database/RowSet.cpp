#include "database/RowSet.h"

#include "database/Database.h"
#include "database/PreparedStatement.h"
#include "database/identifiers.h"

#include <algorithm>
#include <cstring>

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

QByteArrayView RowSet::utf8(qint64 row, int column) const {
    const qsizetype i = cell(row, column);
    const quint64 from = start(i);
    const quint64 to = ends_[i] & kOffsetMask;
    return QByteArrayView(arena_.constData() + from, qsizetype(to - from));
}

QString RowSet::value(qint64 row, int column) const {
    if (isPartial(row, column))
        return load(row, column);
    return QString::fromUtf8(utf8(row, column));
}

QString RowSet::load(qint64 row, int column) const {
    const qint64 id = rowId(row);
    if (!db_ || id < 0)
        return {};
    auto statement = PreparedStatement::prepare(
        *db_, QStringLiteral("SELECT %1 FROM %2 WHERE rowid = ?").arg(quoteIdentifier(columns_[column]), quoteIdentifier(table_)),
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

void RowSet::removeRowIds(std::vector<qint64> ids) {
    std::sort(ids.begin(), ids.end());
    const int columns = columnCount();
    const qint64 rows = rowCount();
    char* bytes = arena_.data();
    quint64* ends = ends_.data();
    // One pass that moves every kept cell down over the removed ones; the
    // original end of the previous cell is carried along because its slot may
    // already hold a moved cell.
    quint64 previousEnd = 0, keptBytes = 0;
    qsizetype keptCells = 0, keptRows = 0;
    size_t next = 0;
    for (qint64 r = 0; r < rows; ++r) {
        const qint64 id = rowIds_[r];
        while (next < ids.size() && ids[next] < id)
            ++next;
        const bool removed = next < ids.size() && ids[next] == id;
        for (int c = 0; c < columns; ++c) {
            const quint64 end = ends[cell(r, c)];
            const quint64 from = previousEnd, to = end & kOffsetMask;
            previousEnd = to;
            if (removed)
                continue;
            if (to > from)
                std::memmove(bytes + keptBytes, bytes + from, size_t(to - from));
            keptBytes += to - from;
            ends[keptCells++] = keptBytes | (end & ~kOffsetMask);
        }
        if (!removed)
            rowIds_[keptRows++] = id;
    }
    arena_.resize(qsizetype(keptBytes));
    ends_.resize(keptCells);
    rowIds_.resize(keptRows);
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
    return qint64(arena_.capacity()) + qint64(ends_.capacity()) * qint64(sizeof(quint64)) +
           qint64(rowIds_.capacity()) * qint64(sizeof(qint64));
}

} // namespace pelnar
