#include "database/rowreader.h"

#include "database/Database.h"
#include "database/PreparedStatement.h"
#include "database/Snapshot.h"

namespace pelnar::rowreader {

Status readInto(PreparedStatement& statement, bool withRowId, RowSet& rows) {
    const int first = withRowId ? 1 : 0;
    const int n = statement.columns();
    for (;;) {
        Result<bool> row = statement.step();
        if (!row)
            return tl::unexpected(row.error());
        if (!*row)
            return {};
        if (withRowId)
            rows.appendRowId(statement.integer(0));
        for (int i = first; i < n; ++i) {
            if (statement.isNull(i)) {
                rows.appendCell({}, true);
            } else {
                const std::string_view text = statement.utf8(i);
                rows.appendCell(QByteArrayView(text.data(), qsizetype(text.size())), false);
            }
        }
    }
}

QStringList columnNames(const PreparedStatement& statement, bool withRowId) {
    QStringList names;
    for (int i = withRowId ? 1 : 0; i < statement.columns(); ++i)
        names << statement.columnName(i);
    return names;
}

Result<RowSet> whole(Database& db, const Query& query, std::shared_ptr<Database> origin) {
    auto prepared = PreparedStatement::prepare(db, query.sql(), query.params(), QStringLiteral("run query"));
    if (!prepared)
        return tl::unexpected(prepared.error());
    const bool withRowId = query.select == Query::Select::AllFields;
    RowSet rows(columnNames(*prepared, withRowId));
    if (withRowId && origin)
        rows.setOrigin(std::move(origin), query.table);
    if (Status read = readInto(*prepared, withRowId, rows); !read)
        return tl::unexpected(read.error());
    rows.squeeze();
    return rows;
}

Result<RowSet> windowed(const std::shared_ptr<Snapshot>& snapshot, const Query& query,
                        std::shared_ptr<Database> origin) {
    Snapshot& s = *snapshot;
    QStringList columns;
    {
        auto window = s.statement(query.windowSql());
        if (!window)
            return tl::unexpected(window.error());
        columns = columnNames(**window, true);
    }
    // Stepping every row id costs nothing on an embedded engine; a server
    // would send them all over its connection.
    const bool counted =
        query.condition == Query::Condition::None || s.engine() == location::Engine::Postgres;
    auto counting = s.statement(counted ? query.countSql() : query.rowIdsSql());
    if (!counting)
        return tl::unexpected(counting.error());
    if (Status bound = (*counting)->bindAll(query.params()); !bound)
        return tl::unexpected(bound.error());
    qint64 count = 0;
    std::vector<qint64> starts;
    // The ids of a search that finds no more than this many rows are kept
    // (8 MB at most): its windows are then read by id, where each would
    // otherwise test every row between its matches again.
    constexpr qint64 kKeptIds = qint64(1) << 20;
    std::vector<qint64> ids;
    for (;;) {
        Result<bool> row = (*counting)->step();
        if (!row)
            return tl::unexpected(row.error());
        if (!*row)
            break;
        if (counted) {
            count = (*counting)->integer(0);
            continue;
        }
        const qint64 id = (*counting)->integer(0);
        if (count % RowSet::kWindowRows == 0)
            starts.push_back(id);
        if (count < kKeptIds)
            ids.push_back(id);
        ++count;
    }
    if (count > kKeptIds)
        ids = {};
    return RowSet::windowed(snapshot, query, std::move(columns), count, std::move(starts), std::move(origin),
                            query.table, std::move(ids));
}

} // namespace pelnar::rowreader
