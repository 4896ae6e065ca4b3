#include "database/DataView.h"

#include <QSqlError>
#include <sqlite3.h>
#include <QSqlQuery>
#include <QSqlRecord>

namespace pelnar {

DataView::DataView(QObject* parent) : QObject(parent) {}
DataView::~DataView() = default;

void DataView::setDatabaseName(const QString& path) {
    if (path == databaseName_)
        return;
    databaseName_ = path;
    db_.reset();
}

Result<Database*> DataView::database() {
    if (!db_) {
        auto opened = Database::open(databaseName_);
        if (!opened)
            return tl::unexpected(opened.error());
        db_ = std::move(*opened);
    }
    return db_.get();
}

namespace {

struct StatementDeleter {
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using StatementPtr = std::unique_ptr<sqlite3_stmt, StatementDeleter>;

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
        } else {
            const QByteArray value = v.toString().toUtf8();
            rc = sqlite3_bind_text(raw, i + 1, value.constData(), int(value.size()), SQLITE_TRANSIENT);
        }
        if (rc != SQLITE_OK)
            return tl::unexpected(db.lastError(QStringLiteral("run query")));
    }
    return stmt;
}

} // namespace

QString DataView::rowsTable() const { return rowsTable_.isEmpty() ? recordSource_.table : rowsTable_; }

// An empty row set and the error: a failed refresh leaves nothing on view.
Status DataView::emptyAfterFailure(const Error& error) {
    rows_ = RowSet();
    current_ = -1;
    eof_ = true;
    emit rowSetChanged();
    emit currentChanged();
    return tl::unexpected(error);
}

// Reads through the engine's handle straight into the row set's arena: no
// QVariant or QString per cell, which is what makes a million rows cheap.
Status DataView::refresh() {
    emit rowSetAboutToChange();
    // The old set goes first, so a large table is never held twice.
    rows_ = RowSet();
    current_ = -1;
    eof_ = true;
    rowsTable_ = recordSource_.table;

    auto db = database();
    if (!db)
        return emptyAfterFailure(db.error());
    auto prepared = prepare(**db, recordSource_.sql(), recordSource_.params());
    if (!prepared)
        return emptyAfterFailure(prepared.error());
    sqlite3_stmt* stmt = prepared->get();

    const bool withRowId = recordSource_.select == Query::Select::AllFields;
    const int first = withRowId ? 1 : 0;
    const int n = sqlite3_column_count(stmt);
    QStringList names;
    for (int i = first; i < n; ++i)
        names << QString::fromUtf8(sqlite3_column_name(stmt, i));
    RowSet rows(names);
    if (withRowId)
        rows.setOrigin(db_, rowsTable_);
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
    if (rc != SQLITE_DONE)
        return emptyAfterFailure((*db)->lastError(QStringLiteral("run query")));
    rows.squeeze();
    rows_ = std::move(rows);
    if (rows_.rowCount() > 0) {
        current_ = 0;
        eof_ = false;
    }
    emit rowSetChanged();
    emit currentChanged();
    return {};
}

void DataView::moveFirst() {
    current_ = rows_.rowCount() > 0 ? 0 : -1;
    eof_ = current_ < 0;
    emit currentChanged();
}

void DataView::moveNext() {
    if (eof_)
        return;
    if (current_ + 1 < rows_.rowCount()) {
        ++current_;
    } else {
        current_ = -1;
        eof_ = true;
    }
    emit currentChanged();
}

bool DataView::eof() const { return eof_ || rows_.rowCount() == 0; }

Result<int> DataView::percentPosition() const {
    if (current_ < 0 || rows_.rowCount() == 0)
        return fail(QStringLiteral("percent position"), QStringLiteral("No current record."));
    return int((current_ * 100) / rows_.rowCount());
}

void DataView::setAbsolutePosition(qint64 position) {
    if (position >= 0 && position < rows_.rowCount()) {
        current_ = position;
        eof_ = false;
        emit currentChanged();
    }
}

QVariant DataView::field(const QString& name) const {
    if (current_ < 0)
        return {};
    const int c = rows_.columnIndex(name);
    if (c < 0 || rows_.isNull(current_, c))
        return {};
    QString value = rows_.value(current_, c);
    if (value.isNull() && rows_.isPartial(current_, c))
        return {}; // a long text whose row has been deleted since
    return value;
}

Status DataView::addNew(const std::vector<std::pair<QString, QString>>& fields) {
    auto db = database();
    if (!db)
        return tl::unexpected(db.error());
    QStringList names, marks;
    for (const auto& [name, value] : fields) {
        QString quoted = name;
        quoted.replace(u'"', QStringLiteral("\"\""));
        names << u'"' + quoted + u'"';
        marks << QStringLiteral("?");
    }
    QString table = rowsTable();
    table.replace(u'"', QStringLiteral("\"\""));
    QSqlQuery q((*db)->connection());
    const QString sql = names.isEmpty() ? QStringLiteral("INSERT INTO \"%1\" DEFAULT VALUES").arg(table)
                                        : QStringLiteral("INSERT INTO \"%1\" (%2) VALUES (%3)")
                                              .arg(table, names.join(u','), marks.join(u','));
    if (!q.prepare(sql))
        return tl::unexpected(Database::errorOf(QStringLiteral("add row"), q.lastError()));
    for (const auto& field : fields)
        q.addBindValue(field.second);
    if (!q.exec())
        return tl::unexpected(Database::errorOf(QStringLiteral("add row"), q.lastError()));
    return {};
}

Status DataView::deleteCurrent() {
    if (current_ < 0 || rows_.rowId(current_) < 0)
        return fail(QStringLiteral("delete row"), QStringLiteral("No current record."));
    auto db = database();
    if (!db)
        return tl::unexpected(db.error());
    QString table = rowsTable();
    table.replace(u'"', QStringLiteral("\"\""));
    QSqlQuery q((*db)->connection());
    q.prepare(QStringLiteral("DELETE FROM \"%1\" WHERE rowid = ?").arg(table));
    q.addBindValue(rows_.rowId(current_));
    if (!q.exec())
        return tl::unexpected(Database::errorOf(QStringLiteral("delete row"), q.lastError()));
    return {};
}

Result<qint64> DataView::execute(const Statement& statement) {
    auto db = database();
    if (!db)
        return tl::unexpected(db.error());
    QSqlQuery q((*db)->connection());
    if (!q.prepare(statement.sql()))
        return tl::unexpected(Database::errorOf(QStringLiteral("run statement"), q.lastError()));
    for (const QVariant& v : statement.params())
        q.addBindValue(v);
    if (!q.exec())
        return tl::unexpected(Database::errorOf(QStringLiteral("run statement"), q.lastError()));
    return qint64(q.numRowsAffected());
}

} // namespace pelnar
