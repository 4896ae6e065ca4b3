#include "database/sqlite/SqliteStatement.h"

#include "database/PreparedStatement.h"

namespace pelnar {

Error engineError(sqlite3* connection, const QString& what) {
    const QString detail =
        connection ? QString::fromUtf8(sqlite3_errmsg(connection)) : QStringLiteral("not open");
    return Error{what, detail, detail};
}

SqliteStatement::SqliteStatement(sqlite3* connection, sqlite3_stmt* statement, QString what)
    : connection_(connection), statement_(statement), what_(std::move(what)) {}

Result<std::unique_ptr<SqliteStatement>> SqliteStatement::prepare(sqlite3* connection, const QByteArray& sql,
                                                                  const QString& what, bool persistent) {
    if (!connection)
        return tl::unexpected(engineError(connection, what));
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v3(connection, sql.constData(), int(sql.size()),
                           persistent ? SQLITE_PREPARE_PERSISTENT : 0, &raw, nullptr) != SQLITE_OK) {
        sqlite3_finalize(raw);
        return tl::unexpected(engineError(connection, what));
    }
    return std::unique_ptr<SqliteStatement>(new SqliteStatement(connection, raw, what));
}

Error SqliteStatement::error() const {
    return engineError(connection_, what_);
}

Status SqliteStatement::check(int rc) const {
    if (rc != SQLITE_OK)
        return tl::unexpected(error());
    return {};
}

Status SqliteStatement::bindText(int index, const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    return check(
        sqlite3_bind_text(statement_.get(), index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT));
}

Status SqliteStatement::bindBorrowed(int index, QStringView text) {
    // A null view has no data pointer, which the engine would take for NULL:
    // an empty text stays a text.
    static const char16_t empty = 0;
    const void* data =
        text.isNull() ? static_cast<const void*>(&empty) : static_cast<const void*>(text.utf16());
    return check(sqlite3_bind_text16(statement_.get(), index, data, int(text.size() * 2), SQLITE_STATIC));
}

Status SqliteStatement::bindUtf8(int index, std::string_view text) {
    // As in bindBorrowed: an empty text has a pointer, or it would be NULL.
    const char* data = text.data() ? text.data() : "";
    return check(sqlite3_bind_text(statement_.get(), index, data, int(text.size()), SQLITE_STATIC));
}

Status SqliteStatement::bindInteger(int index, qint64 number) {
    return check(sqlite3_bind_int64(statement_.get(), index, number));
}

Status SqliteStatement::bindNull(int index) {
    return check(sqlite3_bind_null(statement_.get(), index));
}

Result<bool> SqliteStatement::step() {
    const int rc = sqlite3_step(statement_.get());
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    return tl::unexpected(error());
}

void SqliteStatement::reset() {
    sqlite3_reset(statement_.get());
}

void SqliteStatement::clearBindings() {
    sqlite3_clear_bindings(statement_.get());
}

int SqliteStatement::columns() const {
    return sqlite3_column_count(statement_.get());
}

QString SqliteStatement::columnName(int column) const {
    return QString::fromUtf8(sqlite3_column_name(statement_.get(), column));
}

bool SqliteStatement::isNull(int column) const {
    return sqlite3_column_type(statement_.get(), column) == SQLITE_NULL;
}

qint64 SqliteStatement::integer(int column) const {
    return sqlite3_column_int64(statement_.get(), column);
}

std::string_view SqliteStatement::utf8(int column) const {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement_.get(), column));
    if (!text)
        return {};
    return std::string_view(text, size_t(sqlite3_column_bytes(statement_.get(), column)));
}

} // namespace pelnar
