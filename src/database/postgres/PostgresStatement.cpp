#include "database/postgres/PostgresStatement.h"

#include "database/postgres/PostgresConnection.h"
#include "database/postgres/pgerror.h"

#include <libpq-fe.h>

namespace pelnar {

namespace {
constexpr Oid kByteaOid = 17;
constexpr Oid kBoolOid = 16;
} // namespace

void PostgresStatement::ResultDeleter::operator()(pg_result* r) const {
    PQclear(r);
}

PostgresStatement::PostgresStatement(PostgresConnection& connection, QByteArray name, QByteArray sql,
                                     int parameters, QString what)
    : connection_(connection), name_(std::move(name)), sql_(std::move(sql)), session_(connection.session()),
      what_(std::move(what)), values_(size_t(parameters)), nulls_(size_t(parameters), true) {}

PostgresStatement::~PostgresStatement() {
    result_.reset();
    description_.reset();
    if (session_ == connection_.session())
        connection_.release(name_);
}

Status PostgresStatement::checkIndex(int index) const {
    if (index < 1 || index > int(values_.size()))
        return fail(what_, QStringLiteral("parameter %1 out of range").arg(index));
    return {};
}

Status PostgresStatement::setText(int index, QStringView text) {
    return setUtf8(index, text.toUtf8());
}

Status PostgresStatement::setUtf8(int index, QByteArray utf8) {
    if (Status s = checkIndex(index); !s)
        return s;
    if (utf8.contains('\0')) {
        // The server keeps no NUL in a text; libpq would cut the text there.
        Error e{what_, QStringLiteral("text holds the character U+0000"),
                QStringLiteral("The database server cannot store a text holding the character U+0000.")};
        connection_.noteError(e);
        bindError_ = e;
        return tl::unexpected(e);
    }
    values_[size_t(index - 1)] = std::move(utf8);
    nulls_[size_t(index - 1)] = false;
    return {};
}

Status PostgresStatement::bindText(int index, const QString& text) {
    return setText(index, text);
}

Status PostgresStatement::bindBorrowed(int index, QStringView text) {
    return setText(index, text);
}

Status PostgresStatement::bindUtf8(int index, std::string_view text) {
    // libpq takes UTF-8 as it is; the bytes are copied, as every value is.
    return setUtf8(index, QByteArray(text.data(), qsizetype(text.size())));
}

Status PostgresStatement::bindInteger(int index, qint64 number) {
    if (Status s = checkIndex(index); !s)
        return s;
    values_[size_t(index - 1)] = QByteArray::number(number);
    nulls_[size_t(index - 1)] = false;
    return {};
}

Status PostgresStatement::bindNull(int index) {
    if (Status s = checkIndex(index); !s)
        return s;
    values_[size_t(index - 1)].clear();
    nulls_[size_t(index - 1)] = true;
    return {};
}

Result<bool> PostgresStatement::step() {
    if (bindError_)
        return tl::unexpected(*bindError_);
    if (done_)
        return false;
    if (!result_) {
        if (!connection_.inTransaction())
            connection_.reconnect();
        if (session_ != connection_.session()) {
            if (Status again = connection_.prepareOnServer(name_, sql_, what_); !again) {
                done_ = true;
                return tl::unexpected(again.error());
            }
            session_ = connection_.session();
            description_.reset();
        }
        std::vector<const char*> values(values_.size());
        for (size_t i = 0; i < values_.size(); ++i)
            values[i] = nulls_[i] ? nullptr : values_[i].constData();
        result_.reset(PQexecPrepared(connection_.handle(), name_.constData(), int(values.size()),
                                     values.data(), nullptr, nullptr, 0));
        if (!connection_.noteResult(result_.get(), what_)) {
            Error e = connection_.lastError(what_);
            result_.reset();
            done_ = true;
            return tl::unexpected(e);
        }
        row_ = -1;
    }
    decoded_.clear();
    if (++row_ < PQntuples(result_.get()))
        return true;
    done_ = true;
    return false;
}

void PostgresStatement::reset() {
    result_.reset();
    row_ = -1;
    done_ = false;
    decoded_.clear();
    bindError_.reset();
}

void PostgresStatement::clearBindings() {
    for (size_t i = 0; i < values_.size(); ++i) {
        values_[i].clear();
        nulls_[i] = true;
    }
    bindError_.reset();
}

const pg_result* PostgresStatement::described() const {
    if (result_)
        return result_.get();
    if (!description_)
        description_.reset(PQdescribePrepared(connection_.handle(), name_.constData()));
    return description_.get();
}

int PostgresStatement::columns() const {
    const pg_result* r = described();
    return r ? PQnfields(r) : 0;
}

QString PostgresStatement::columnName(int column) const {
    const pg_result* r = described();
    const char* name = r ? PQfname(r, column) : nullptr;
    return name ? QString::fromUtf8(name) : QString();
}

bool PostgresStatement::isNull(int column) const {
    if (!result_ || row_ < 0 || row_ >= PQntuples(result_.get()))
        return true;
    return PQgetisnull(result_.get(), row_, column) != 0;
}

qint64 PostgresStatement::integer(int column) const {
    if (isNull(column))
        return 0;
    const char* value = PQgetvalue(result_.get(), row_, column);
    if (PQftype(result_.get(), column) == kBoolOid)
        return value[0] == 't' ? 1 : 0;
    bool whole = false;
    const QByteArray text(value);
    const qint64 n = text.toLongLong(&whole);
    return whole ? n : qint64(text.toDouble());
}

std::string_view PostgresStatement::utf8(int column) const {
    if (isNull(column))
        return {};
    const char* value = PQgetvalue(result_.get(), row_, column);
    const int length = PQgetlength(result_.get(), row_, column);
    if (PQftype(result_.get(), column) != kByteaOid)
        return std::string_view(value, size_t(length));
    // bytea comes as hex text: its bytes are what the caller compares.
    if (decoded_.size() <= size_t(column))
        decoded_.resize(size_t(column) + 1);
    QByteArray& bytes = decoded_[size_t(column)];
    if (bytes.isNull()) {
        size_t n = 0;
        unsigned char* raw = PQunescapeBytea(reinterpret_cast<const unsigned char*>(value), &n);
        bytes = QByteArray(reinterpret_cast<const char*>(raw), qsizetype(n));
        if (bytes.isNull())
            bytes = QByteArray("");
        PQfreemem(raw);
    }
    return std::string_view(bytes.constData(), size_t(bytes.size()));
}

Error PostgresStatement::error() const {
    return connection_.lastError(what_);
}

} // namespace pelnar
