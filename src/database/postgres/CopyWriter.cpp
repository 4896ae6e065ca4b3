#include "database/postgres/CopyWriter.h"

#include <QtEndian>
#include <libpq-fe.h>
#include <optional>
#include <utility>

namespace pelnar::postgres {

namespace {

// A block this large goes to the server at once: large enough that a million
// rows cost a few thousand calls, small enough to stay out of the memory figures.
constexpr qsizetype kBlockBytes = 256 * 1024;

// The binary form's file header: signature, flags, no header extension.
const QByteArray kBinaryHeader = QByteArray("PGCOPY\n\377\r\n\0", 11) + QByteArray(8, '\0');

QByteArray quotedIdentifier(const QString& name) {
    QByteArray q = name.toUtf8();
    q.replace('"', "\"\"");
    return '"' + q + '"';
}

template <class T> void appendBigEndian(QByteArray& out, T value) {
    const T big = qToBigEndian(value);
    out.append(reinterpret_cast<const char*>(&big), sizeof big);
}

// The server's own words: the message and where in the copy it arose
// ("COPY master, line 12"); libpq's for a failure on the client's side.
QString serverMessage(pg_conn* connection, const PGresult* result) {
    if (const char* primary = result ? PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY) : nullptr) {
        QString text = QString::fromUtf8(primary);
        if (const char* context = PQresultErrorField(result, PG_DIAG_CONTEXT))
            text += QStringLiteral(" (%1)").arg(QString::fromUtf8(context).trimmed());
        return text;
    }
    return QString::fromUtf8(PQerrorMessage(connection)).trimmed();
}

// The server's words about a failed copy; a lost connection says so.
Error copyFailure(pg_conn* connection, const QString& what, const QString& detail) {
    if (PQstatus(connection) == CONNECTION_BAD)
        return Error{what, detail,
                     QStringLiteral("The connection to the database server %1 was lost: %2")
                         .arg(QString::fromUtf8(PQhost(connection)), detail)};
    return Error{what, detail, QStringLiteral("The database server refused the rows: %1").arg(detail)};
}

} // namespace

void appendTextValue(QByteArray& out, QStringView text) {
    const QByteArray utf8 = text.toUtf8();
    out.reserve(out.size() + utf8.size() + 8);
    for (const char c : utf8) {
        switch (c) {
        case '\\':
            out.append("\\\\", 2);
            break;
        case '\t':
            out.append("\\t", 2);
            break;
        case '\n':
            out.append("\\n", 2);
            break;
        case '\r':
            out.append("\\r", 2);
            break;
        case '\b':
            out.append("\\b", 2);
            break;
        case '\f':
            out.append("\\f", 2);
            break;
        case '\v':
            out.append("\\v", 2);
            break;
        default:
            out.append(c);
        }
    }
}

CopyWriter::CopyWriter(pg_conn* connection, Format format, int columns, QString what)
    : connection_(connection), format_(format), columns_(columns), what_(std::move(what)) {
    buffer_.reserve(kBlockBytes + 4096);
    if (format_ == Format::Binary)
        buffer_ = kBinaryHeader;
}

CopyWriter::CopyWriter(CopyWriter&& other) noexcept
    : connection_(std::exchange(other.connection_, nullptr)), format_(other.format_),
      columns_(other.columns_), values_(other.values_), rows_(other.rows_), buffer_(std::move(other.buffer_)),
      what_(std::move(other.what_)) {}

CopyWriter::~CopyWriter() {
    if (connection_)
        abandon("the program stopped the copy");
}

Result<CopyWriter> CopyWriter::start(pg_conn* connection, const QString& table, const QStringList& columns,
                                     Format format, const QString& what) {
    if (!connection)
        return fail(what, QStringLiteral("No connection to a database server."));
    QByteArray sql = "COPY " + quotedIdentifier(table) + " (";
    for (qsizetype i = 0; i < columns.size(); ++i)
        sql += (i ? ", " : "") + quotedIdentifier(columns[i]);
    sql += ") FROM STDIN";
    if (format == Format::Binary)
        sql += " (FORMAT binary)";
    PGresult* result = PQexec(connection, sql.constData());
    const ExecStatusType status = PQresultStatus(result);
    const QString message = serverMessage(connection, result);
    PQclear(result);
    if (status != PGRES_COPY_IN)
        return tl::unexpected(copyFailure(connection, what, message));
    return CopyWriter(connection, format, int(columns.size()), what);
}

void CopyWriter::add(QStringView text) {
    if (format_ == Format::Text) {
        if (values_ > 0)
            buffer_.append('\t');
        appendTextValue(buffer_, text);
    } else {
        if (values_ == 0)
            appendBigEndian<qint16>(buffer_, qint16(columns_));
        const QByteArray utf8 = text.toUtf8();
        appendBigEndian<qint32>(buffer_, qint32(utf8.size()));
        buffer_.append(utf8);
    }
    ++values_;
}

void CopyWriter::add(qint64 number) {
    if (format_ == Format::Text) {
        if (values_ > 0)
            buffer_.append('\t');
        buffer_.append(QByteArray::number(number));
    } else {
        if (values_ == 0)
            appendBigEndian<qint16>(buffer_, qint16(columns_));
        appendBigEndian<qint32>(buffer_, 8);
        appendBigEndian<qint64>(buffer_, number);
    }
    ++values_;
}

void CopyWriter::addNull() {
    if (format_ == Format::Text) {
        if (values_ > 0)
            buffer_.append('\t');
        buffer_.append("\\N", 2);
    } else {
        if (values_ == 0)
            appendBigEndian<qint16>(buffer_, qint16(columns_));
        appendBigEndian<qint32>(buffer_, -1);
    }
    ++values_;
}

Status CopyWriter::endRow() {
    if (!connection_)
        return fail(what_, QStringLiteral("The copy has ended."));
    if (values_ != columns_) {
        const QString detail =
            QStringLiteral("A row of %1 values for %2 columns.").arg(values_).arg(columns_);
        abandon("a row did not match the columns");
        return fail(what_, detail);
    }
    if (format_ == Format::Text)
        buffer_.append('\n');
    values_ = 0;
    ++rows_;
    if (buffer_.size() >= kBlockBytes)
        return flush();
    return {};
}

Status CopyWriter::flush() {
    if (buffer_.isEmpty())
        return {};
    if (PQputCopyData(connection_, buffer_.constData(), int(buffer_.size())) != 1) {
        const Error e = copyFailure(connection_, what_, serverMessage(connection_, nullptr));
        abandon("the rows could not be sent");
        return tl::unexpected(e);
    }
    buffer_.clear();
    return {};
}

Result<qint64> CopyWriter::finish() {
    if (!connection_)
        return fail(what_, QStringLiteral("The copy has ended."));
    if (values_ != 0) {
        abandon("the last row was not ended");
        return fail(what_, QStringLiteral("The last row was not ended."));
    }
    if (format_ == Format::Binary)
        appendBigEndian<qint16>(buffer_, -1);
    if (Status sent = flush(); !sent)
        return tl::unexpected(sent.error());
    pg_conn* connection = std::exchange(connection_, nullptr);
    if (PQputCopyEnd(connection, nullptr) != 1)
        return tl::unexpected(copyFailure(connection, what_, serverMessage(connection, nullptr)));
    // The COPY's own result, then nothing more.
    std::optional<Error> error;
    qint64 stored = 0;
    while (PGresult* result = PQgetResult(connection)) {
        if (PQresultStatus(result) == PGRES_COMMAND_OK)
            stored = QByteArray(PQcmdTuples(result)).toLongLong();
        else if (!error)
            error = copyFailure(connection, what_, serverMessage(connection, result));
        PQclear(result);
    }
    if (error)
        return tl::unexpected(*error);
    return stored;
}

// Ends the COPY with an error: the server keeps none of its rows.
void CopyWriter::abandon(const char* why) {
    pg_conn* connection = std::exchange(connection_, nullptr);
    if (!connection)
        return;
    if (PQputCopyEnd(connection, why) == 1)
        while (PGresult* result = PQgetResult(connection))
            PQclear(result);
    buffer_.clear();
}

} // namespace pelnar::postgres
