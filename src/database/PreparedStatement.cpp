#include "database/PreparedStatement.h"

#include "database/Database.h"
#include "database/EngineConnection.h"
#include "database/celltext.h"
#include "database/sqlite/SqliteStatement.h"

namespace pelnar {

PreparedStatement::PreparedStatement(std::unique_ptr<EngineStatement> statement)
    : statement_(std::move(statement)) {}
PreparedStatement::~PreparedStatement() = default;
PreparedStatement::PreparedStatement(PreparedStatement&&) noexcept = default;
PreparedStatement& PreparedStatement::operator=(PreparedStatement&&) noexcept = default;

Result<PreparedStatement> PreparedStatement::prepare(sqlite3* connection, const QByteArray& sql,
                                                     const QString& what, bool persistent) {
    auto prepared = SqliteStatement::prepare(connection, sql, what, persistent);
    if (!prepared)
        return tl::unexpected(prepared.error());
    return PreparedStatement(std::move(*prepared));
}

Result<PreparedStatement> PreparedStatement::prepare(Database& db, const QString& sql, const QString& what) {
    auto prepared = db.engineConnection().prepare(sql, what, false);
    if (!prepared)
        return tl::unexpected(prepared.error());
    return PreparedStatement(std::move(*prepared));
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
    return statement_->error();
}

Status PreparedStatement::bind(int index, const QString& text) {
    return statement_->bindText(index, text);
}

Status PreparedStatement::bindBorrowed(int index, QStringView text) {
    return statement_->bindBorrowed(index, text);
}

Status PreparedStatement::bindUtf8(int index, std::string_view text) {
    return statement_->bindUtf8(index, text);
}

Status PreparedStatement::bind(int index, qint64 number) {
    return statement_->bindInteger(index, number);
}

Status PreparedStatement::bindNull(int index) {
    return statement_->bindNull(index);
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
    return statement_->step();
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
    statement_->reset();
}

void PreparedStatement::clearBindings() {
    statement_->clearBindings();
}

int PreparedStatement::columns() const {
    return statement_->columns();
}

QString PreparedStatement::columnName(int column) const {
    return statement_->columnName(column);
}

bool PreparedStatement::isNull(int column) const {
    return statement_->isNull(column);
}

qint64 PreparedStatement::integer(int column) const {
    return statement_->integer(column);
}

std::string_view PreparedStatement::utf8(int column) const {
    return statement_->utf8(column);
}

QString PreparedStatement::text(int column) const {
    return celltext::fromUtf8(utf8(column));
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

Result<qint64> selectNumber(Database& db, const QString& sql, const QVariantList& params,
                            const QString& what) {
    auto statement = PreparedStatement::prepare(db, sql, params, what);
    if (!statement)
        return tl::unexpected(statement.error());
    Result<bool> row = statement->step();
    if (!row)
        return tl::unexpected(row.error());
    return *row ? statement->integer(0) : 0;
}

} // namespace pelnar
