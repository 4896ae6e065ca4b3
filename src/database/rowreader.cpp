#include "database/rowreader.h"

#include "database/Database.h"
#include "database/Snapshot.h"

#include <sqlite3.h>

namespace pelnar::rowreader {

void StatementDeleter::operator()(sqlite3_stmt* s) const {
    sqlite3_finalize(s);
}

Result<StatementPtr> prepare(Database& db, const QString& sql, const QVariantList& params) {
    const QByteArray text = sql.toUtf8();
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db.handle(), text.constData(), int(text.size()), &raw, nullptr) != SQLITE_OK)
        return tl::unexpected(db.lastError(QStringLiteral("run query")));
    StatementPtr stmt(raw);
    if (bind(raw, params) != SQLITE_OK)
        return tl::unexpected(db.lastError(QStringLiteral("run query")));
    return stmt;
}

int bind(sqlite3_stmt* stmt, const QVariantList& params) {
    for (int i = 0; i < params.size(); ++i) {
        const QVariant& v = params[i];
        int rc;
        if (v.isNull()) {
            rc = sqlite3_bind_null(stmt, i + 1);
        } else if (v.typeId() == QMetaType::LongLong) {
            rc = sqlite3_bind_int64(stmt, i + 1, v.toLongLong()); // a row id compares as a number
        } else {
            const QByteArray value = v.toString().toUtf8();
            rc = sqlite3_bind_text(stmt, i + 1, value.constData(), int(value.size()), SQLITE_TRANSIENT);
        }
        if (rc != SQLITE_OK)
            return rc;
    }
    return SQLITE_OK;
}

int readInto(sqlite3_stmt* stmt, bool withRowId, RowSet& rows) {
    const int first = withRowId ? 1 : 0;
    const int n = sqlite3_column_count(stmt);
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        if (withRowId)
            rows.appendRowId(sqlite3_column_int64(stmt, 0));
        for (int i = first; i < n; ++i) {
            // NULL comes back as a null pointer (an empty text never does).
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
            if (text == nullptr && sqlite3_column_type(stmt, i) == SQLITE_NULL)
                rows.appendCell({}, true);
            else
                rows.appendCell(QByteArrayView(text, text ? sqlite3_column_bytes(stmt, i) : 0), false);
        }
    }
    return rc;
}

QStringList columnNames(sqlite3_stmt* stmt, bool withRowId) {
    QStringList names;
    for (int i = withRowId ? 1 : 0; i < sqlite3_column_count(stmt); ++i)
        names << QString::fromUtf8(sqlite3_column_name(stmt, i));
    return names;
}

Result<RowSet> windowed(const std::shared_ptr<Snapshot>& snapshot, const Query& query,
                        std::shared_ptr<Database> origin) {
    Snapshot& s = *snapshot;
    sqlite3_stmt* window = s.statement(query.windowSql());
    if (!window)
        return tl::unexpected(s.lastError(QStringLiteral("run query")));
    QStringList columns = columnNames(window, true);
    const bool whole = query.condition == Query::Condition::None;
    sqlite3_stmt* counting = s.statement(whole ? query.countSql() : query.rowIdsSql());
    if (!counting || bind(counting, query.params()) != SQLITE_OK)
        return tl::unexpected(s.lastError(QStringLiteral("run query")));
    qint64 count = 0;
    std::vector<qint64> starts;
    int rc;
    if (whole) {
        rc = sqlite3_step(counting);
        if (rc == SQLITE_ROW) {
            count = sqlite3_column_int64(counting, 0);
            rc = SQLITE_DONE;
        }
    } else {
        while ((rc = sqlite3_step(counting)) == SQLITE_ROW) {
            if (count % RowSet::kWindowRows == 0)
                starts.push_back(sqlite3_column_int64(counting, 0));
            ++count;
        }
    }
    if (rc != SQLITE_DONE) {
        Error e = s.lastError(QStringLiteral("run query"));
        sqlite3_reset(counting);
        return tl::unexpected(e);
    }
    sqlite3_reset(counting);
    return RowSet::windowed(snapshot, query, std::move(columns), count, std::move(starts), std::move(origin),
                            query.table);
}

} // namespace pelnar::rowreader
