#include "database/DataView.h"

#include "database/PreparedStatement.h"
#include "database/rowreader.h"
#include "database/identifiers.h"

#include <sqlite3.h>
#include <limits>

namespace pelnar {

DataView::DataView(QObject* parent) : QObject(parent) {}
DataView::~DataView() {
    if (db_)
        db_->stopWatching(this);
}

void DataView::setDatabaseName(const QString& path) {
    if (path == databaseName_)
        return;
    databaseName_ = path;
    if (db_)
        db_->stopWatching(this);
    db_.reset();
    snapshot_.reset();
}

Result<Database*> DataView::database() {
    if (!db_) {
        auto opened = Database::openShared(databaseName_);
        if (!opened)
            return tl::unexpected(opened.error());
        db_ = std::move(*opened);
    }
    return db_.get();
}

using rowreader::prepare;
using rowreader::readInto;

QString DataView::rowsTable() const { return rowsTable_.isEmpty() ? recordSource_.table : rowsTable_; }

// An empty row set and the error: a failed refresh leaves nothing on view.
Status DataView::emptyAfterFailure(const Error& error) {
    rows_ = RowSet();
    snapshot_.reset();
    current_ = -1;
    eof_ = true;
    emit rowSetChanged();
    emit currentChanged();
    return tl::unexpected(error);
}

namespace {

// A read transaction, so that the rows and the data version are of one moment.
// Not taken inside a transaction the caller has open.
class ReadTransaction {
public:
    explicit ReadTransaction(sqlite3* db) : db_(db) {
        if (sqlite3_get_autocommit(db_))
            open_ = sqlite3_exec(db_, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    ~ReadTransaction() {
        if (open_)
            sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
    }
    bool open() const { return open_; }

private:
    sqlite3* db_;
    bool open_ = false;
};

} // namespace

Status DataView::refresh() {
    emit rowSetAboutToChange();
    current_ = -1;
    eof_ = true;
    Status s = bringUpToDate() ? Status{} : readAll();
    if (!s)
        return emptyAfterFailure(s.error());
    if (rows_.rowCount() > 0) {
        current_ = 0;
        eof_ = false;
    }
    emit rowSetChanged();
    emit currentChanged();
    return {};
}

void DataView::show(const Query& query, RowSet rows) {
    emit rowSetAboutToChange();
    recordSource_ = query;
    rowsTable_ = query.table;
    snapshot_.reset();
    rows_ = std::move(rows);
    current_ = rows_.rowCount() > 0 ? 0 : -1;
    eof_ = current_ < 0;
    emit rowSetChanged();
    emit currentChanged();
}

// Reads through the engine's handle straight into the row set's arena: no
// QVariant or QString per cell, which is what makes a million rows cheap.
Status DataView::readAll() {
    // The old set goes first, so a large table is never held twice.
    rows_ = RowSet();
    snapshot_.reset();
    rowsTable_ = recordSource_.table;

    auto db = database();
    if (!db)
        return tl::unexpected(db.error());
    ReadTransaction read((*db)->handle());
    const qint64 version = (*db)->integerPragma("data_version");
    auto prepared = prepare(**db, recordSource_.sql(), recordSource_.params());
    if (!prepared)
        return tl::unexpected(prepared.error());
    sqlite3_stmt* stmt = prepared->get();

    const bool withRowId = recordSource_.select == Query::Select::AllFields;
    RowSet rows(rowreader::columnNames(stmt, withRowId));
    if (withRowId)
        rows.setOrigin(db_, rowsTable_);
    if (readInto(stmt, withRowId, rows) != SQLITE_DONE)
        return tl::unexpected((*db)->lastError(QStringLiteral("run query")));
    rows.squeeze();
    rows_ = std::move(rows);
    // Sets in rowid order can later be brought up to date in place.
    if (withRowId && read.open()) {
        (*db)->watchChanges(this);
        snapshot_ = Snapshot{recordSource_, version};
    }
    return {};
}

// Re-running a query in rowid order after this connection only added rows
// after the set's last one, or deleted rows, gives the old set without the
// deleted rows and with the new ones at its end: that is done here instead of
// reading every row again, which for a million addresses is most of the time
// of adding a few. Anything else, or any change by another connection, and
// this declines (false) and the query runs again.
bool DataView::bringUpToDate() {
    if (!snapshot_ || !db_ || !(snapshot_->query == recordSource_) || rowsTable_ != recordSource_.table)
        return false;
    Database& db = *db_;
    const std::optional<TableChanges> changes = db.changesTo(this, rowsTable_);
    const qint64 last = rows_.rowCount() > 0 ? rows_.rowId(rows_.rowCount() - 1) : std::numeric_limits<qint64>::min();
    if (!changes || changes->updated > 0 || (changes->inserted > 0 && changes->lowestInsertedRowId <= last))
        return false;

    ReadTransaction read(db.handle());
    if (!read.open() || db.integerPragma("data_version") != snapshot_->dataVersion)
        return false;
    QVariantList params = recordSource_.params();
    params.prepend(QVariant::fromValue<qint64>(last));
    auto prepared = prepare(db, recordSource_.sqlAfterRowId(), params);
    if (!prepared)
        return false;

    RowSet rows = std::move(rows_);
    rows_ = RowSet();
    if (!changes->deletedRowIds.empty())
        rows.removeRowIds(changes->deletedRowIds);
    if (readInto(prepared->get(), true, rows) != SQLITE_DONE) {
        rows_ = RowSet(); // readAll() starts afresh
        return false;
    }
    rows.squeeze();
    rows_ = std::move(rows);
    db.watchChanges(this);
    return true;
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
        names << quoteIdentifier(name);
        marks << QStringLiteral("?");
    }
    const QString table = quoteIdentifier(rowsTable());
    const QString sql = names.isEmpty() ? QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(table)
                                        : QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                              .arg(table, names.join(u','), marks.join(u','));
    // Kept prepared: a retrieval adds thousands of rows of the same shape.
    auto insert = (*db)->cachedStatement(sql, QStringLiteral("add row"));
    if (!insert)
        return tl::unexpected(insert.error());
    for (int i = 0; i < int(fields.size()); ++i) {
        const QString& value = fields[size_t(i)].second;
        if (Status s = value.isNull() ? (*insert)->bindNull(i + 1) : (*insert)->bindBorrowed(i + 1, value); !s)
            return s;
    }
    return (*insert)->run();
}

Status DataView::deleteCurrent() {
    if (current_ < 0 || rows_.rowId(current_) < 0)
        return fail(QStringLiteral("delete row"), QStringLiteral("No current record."));
    auto db = database();
    if (!db)
        return tl::unexpected(db.error());
    return runStatement(**db, QStringLiteral("DELETE FROM %1 WHERE rowid = ?").arg(quoteIdentifier(rowsTable())),
                        {rows_.rowId(current_)}, QStringLiteral("delete row"))
        .map([](qint64) {});
}

Result<qint64> DataView::deleteCurrentByField(const QString& field) {
    const int column = rows_.columnIndex(field);
    if (current_ < 0 || column < 0)
        return fail(QStringLiteral("delete row"), QStringLiteral("No current record."));
    auto db = database();
    if (!db)
        return tl::unexpected(db.error());
    const QString table = quoteIdentifier(rowsTable());
    const QString name = quoteIdentifier(rows_.columnNames().at(column));
    const QVariant value = this->field(field);
    if (value.isNull()) {
        if (rows_.rowId(current_) < 0)
            return fail(QStringLiteral("delete row"), QStringLiteral("No current record."));
        return runStatement(**db, QStringLiteral("DELETE FROM %1 WHERE rowid = ? AND %2 IS NULL").arg(table, name),
                            {rows_.rowId(current_)}, QStringLiteral("delete row"));
    }
    // The first comparison can use the column's own (case-blind) index.
    return runStatement(**db, QStringLiteral("DELETE FROM %1 WHERE %2 = ? AND %2 = ? COLLATE BINARY").arg(table, name),
                        {value.toString(), value.toString()}, QStringLiteral("delete row"));
}

Result<qint64> DataView::execute(const Statement& statement) {
    auto db = database();
    if (!db)
        return tl::unexpected(db.error());
    return runStatement(**db, statement.sql(), statement.params(), QStringLiteral("run statement"));
}

} // namespace pelnar
