#include "database/rowreader.h"

#include "database/Database.h"

#include <sqlite3.h>

namespace pelnar::rowreader {

void StatementDeleter::operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }

Result<StatementPtr> prepare(Database& db, const QString& sql, const QVariantList& params) {
    const QByteArray text = sql.toUtf8();
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db.handle(), text.constData(), int(text.size()), &raw, nullptr) != SQLITE_OK)
        return tl::unexpected(db.lastError(QStringLiteral("run query")));
    StatementPtr stmt(raw);
    for (int i = 0; i < params.size(); ++i) {
        const QVariant& v = params[i];
        int rc;
        if (v.isNull()) {
            rc = sqlite3_bind_null(raw, i + 1);
        } else if (v.typeId() == QMetaType::LongLong) {
            rc = sqlite3_bind_int64(raw, i + 1, v.toLongLong()); // a row id compares as a number
        } else {
            const QByteArray value = v.toString().toUtf8();
            rc = sqlite3_bind_text(raw, i + 1, value.constData(), int(value.size()), SQLITE_TRANSIENT);
        }
        if (rc != SQLITE_OK)
            return tl::unexpected(db.lastError(QStringLiteral("run query")));
    }
    return stmt;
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

} // namespace pelnar::rowreader
