#include "database/PreparedStatement.h"

#include "database/Database.h"

#include <sqlite3.h>

namespace pelnar {

Error engineError(sqlite3* connection, const QString& what) {
    const QString detail =
        connection ? QString::fromUtf8(sqlite3_errmsg(connection)) : QStringLiteral("not open");
    return Error{what, detail, detail};
}

void PreparedStatement::Finalize::operator()(sqlite3_stmt* s) const {
    sqlite3_finalize(s);
}

PreparedStatement::PreparedStatement(sqlite3* connection, sqlite3_stmt* statement, QString what)
    : connection_(connection), statement_(statement), what_(std::move(what)) {}

Result<PreparedStatement> PreparedStatement::prepare(sqlite3* connection, const QByteArray& sql,
                                                     const QString& what, bool persistent) {
    if (!connection)
        return tl::unexpected(engineError(connection, what));
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v3(connection, sql.constData(), int(sql.size()),
                           persistent ? SQLITE_PREPARE_PERSISTENT : 0, &raw, nullptr) != SQLITE_OK) {
        sqlite3_finalize(raw);
        return tl::unexpected(engineError(connection, what));
    }
    return PreparedStatement(connection, raw, what);
}

Result<PreparedStatement> PreparedStatement::prepare(Database& db, const QString& sql, const QString& what) {
    return prepare(db.handle(), sql.toUtf8(), what);
}

Result<PreparedStatement> PreparedStatement::prepare(Database& db, const QString& sql,
                                                     const QVariantList& values, const QString& what) {
    auto statement = prepare(db, sql, what);
    if (!statement)
        return statement;
    if (Status bound = statement->bindAll(values); !bound)
        return tl::unexpected(bound.error());
    return statement;
}

Error PreparedStatement::error() const {
    return engineError(connection_, what_);
}

Status PreparedStatement::check(int rc) {
    if (rc != SQLITE_OK)
        return tl::unexpected(error());
    return {};
}

Status PreparedStatement::bind(int index, const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    return check(
        sqlite3_bind_text(statement_.get(), index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT));
}

Status PreparedStatement::bindBorrowed(int index, QStringView text) {
    // A null view has no data pointer, which the engine would take for NULL:
    // an empty text stays a text.
    static const char16_t empty = 0;
    const void* data =
        text.isNull() ? static_cast<const void*>(&empty) : static_cast<const void*>(text.utf16());
    return check(sqlite3_bind_text16(statement_.get(), index, data, int(text.size() * 2), SQLITE_STATIC));
}

Status PreparedStatement::bind(int index, qint64 number) {
    return check(sqlite3_bind_int64(statement_.get(), index, number));
}

Status PreparedStatement::bindNull(int index) {
    return check(sqlite3_bind_null(statement_.get(), index));
}

Status PreparedStatement::bindAll(const QVariantList& values) {
    for (int i = 0; i < values.size(); ++i) {
        const QVariant& v = values[i];
        // A null text is NULL, as Qt SQL binds it.
        const bool null = v.isNull() || (v.typeId() == QMetaType::QString && v.toString().isNull());
        const int type = v.typeId();
        const bool whole = type == QMetaType::LongLong || type == QMetaType::Int || type == QMetaType::UInt ||
                           type == QMetaType::Bool;
        Status s = null ? bindNull(i + 1) : whole ? bind(i + 1, v.toLongLong()) : bind(i + 1, v.toString());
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

Status PreparedStatement::forEachRow(const std::function<void(const PreparedStatement&)>& fn) {
    for (;;) {
        Result<bool> row = step();
        if (!row)
            return tl::unexpected(row.error());
        if (!*row)
            return {};
        fn(*this);
    }
}

void PreparedStatement::reset() {
    sqlite3_reset(statement_.get());
}

void PreparedStatement::clearBindings() {
    sqlite3_clear_bindings(statement_.get());
}

int PreparedStatement::columns() const {
    return sqlite3_column_count(statement_.get());
}

QString PreparedStatement::columnName(int column) const {
    return QString::fromUtf8(sqlite3_column_name(statement_.get(), column));
}

bool PreparedStatement::isNull(int column) const {
    return sqlite3_column_type(statement_.get(), column) == SQLITE_NULL;
}

qint64 PreparedStatement::integer(int column) const {
    return sqlite3_column_int64(statement_.get(), column);
}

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

Result<qint64> runStatement(Database& db, const QString& sql, const QVariantList& params,
                            const QString& what) {
    auto statement = PreparedStatement::prepare(db, sql, params, what);
    if (!statement)
        return tl::unexpected(statement.error());
    if (Status done = statement->run(); !done)
        return tl::unexpected(done.error());
    return db.changes();
}

} // namespace pelnar
