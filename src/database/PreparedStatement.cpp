#include "database/PreparedStatement.h"

#include "database/Database.h"

#include <sqlite3.h>

namespace pelnar {

Error engineError(sqlite3* connection, const QString& what) {
    const QString detail = connection ? QString::fromUtf8(sqlite3_errmsg(connection)) : QStringLiteral("not open");
    return Error{what, detail, detail};
}

void PreparedStatement::Finalize::operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }

PreparedStatement::PreparedStatement(sqlite3* connection, sqlite3_stmt* statement, QString what)
    : connection_(connection), statement_(statement), what_(std::move(what)) {}

Result<PreparedStatement> PreparedStatement::prepare(sqlite3* connection, const QByteArray& sql,
                                                     const QString& what) {
    if (!connection)
        return tl::unexpected(engineError(connection, what));
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(connection, sql.constData(), int(sql.size()), &raw, nullptr) != SQLITE_OK) {
        sqlite3_finalize(raw);
        return tl::unexpected(engineError(connection, what));
    }
    return PreparedStatement(connection, raw, what);
}

Result<PreparedStatement> PreparedStatement::prepare(Database& db, const QString& sql, const QString& what) {
    return prepare(db.handle(), sql.toUtf8(), what);
}

Error PreparedStatement::error() const { return engineError(connection_, what_); }

Status PreparedStatement::check(int rc) {
    if (rc != SQLITE_OK)
        return tl::unexpected(error());
    return {};
}

Status PreparedStatement::bind(int index, const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    return check(sqlite3_bind_text(statement_.get(), index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT));
}

Status PreparedStatement::bindBorrowed(int index, QStringView text) {
    return check(sqlite3_bind_text16(statement_.get(), index, text.utf16(), int(text.size() * 2), SQLITE_STATIC));
}

Status PreparedStatement::bind(int index, qint64 number) {
    return check(sqlite3_bind_int64(statement_.get(), index, number));
}

Status PreparedStatement::bindNull(int index) { return check(sqlite3_bind_null(statement_.get(), index)); }

Status PreparedStatement::bindAll(const QVariantList& values) {
    for (int i = 0; i < values.size(); ++i) {
        const QVariant& v = values[i];
        Status s = v.isNull()                             ? bindNull(i + 1)
                   : v.typeId() == QMetaType::LongLong ? bind(i + 1, v.toLongLong())
                                                          : bind(i + 1, v.toString());
        if (!s)
            return s;
    }
    return {};
}

Result<bool> PreparedStatement::step() {
    const int rc = sqlite3_step(statement_.get());
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    return tl::unexpected(error());
}

Status PreparedStatement::run() {
    for (;;) {
        Result<bool> row = step();
        if (!row)
            return tl::unexpected(row.error());
        if (!*row)
            return {};
    }
}

void PreparedStatement::reset() { sqlite3_reset(statement_.get()); }

int PreparedStatement::columns() const { return sqlite3_column_count(statement_.get()); }

bool PreparedStatement::isNull(int column) const {
    return sqlite3_column_type(statement_.get(), column) == SQLITE_NULL;
}

qint64 PreparedStatement::integer(int column) const { return sqlite3_column_int64(statement_.get(), column); }

std::string_view PreparedStatement::utf8(int column) const {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement_.get(), column));
    if (!text)
        return {};
    return std::string_view(text, size_t(sqlite3_column_bytes(statement_.get(), column)));
}

QString PreparedStatement::text(int column) const {
    const std::string_view bytes = utf8(column);
    return QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
}

} // namespace pelnar
