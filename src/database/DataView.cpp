#include "database/DataView.h"

#include "database/PreparedStatement.h"
#include "database/Snapshot.h"
#include "database/identifiers.h"
#include "database/mastertable.h"
#include "database/rowreader.h"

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
        auto opened = Database::openShared(databaseName_);
        if (!opened)
            return tl::unexpected(opened.error());
        db_ = std::move(*opened);
    }
    return db_.get();
}

QString DataView::rowsTable() const {
    return rowsTable_.isEmpty() ? recordSource_.table : rowsTable_;
}

// An empty row set and the error: a failed refresh leaves nothing on view.
Status DataView::emptyAfterFailure(const Error& error) {
    rows_ = RowSet();
    current_ = -1;
    eof_ = true;
    emit rowSetChanged();
    emit currentChanged();
    return tl::unexpected(error);
}

Status DataView::refresh() {
    emit rowSetAboutToChange();
    current_ = -1;
    eof_ = true;
    Status s = readRows();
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
    rows_ = std::move(rows);
    current_ = rows_.rowCount() > 0 ? 0 : -1;
    eof_ = current_ < 0;
    emit rowSetChanged();
    emit currentChanged();
}

// A set of all fields is read in windows from a snapshot of this moment,
// held until the next refresh: the count comes from the database, and only
// the windows the grid and the commands visit are read. Distinct lists, and
// any set of a file that cannot hold a snapshot, are read whole, through the
// engine's handle straight into the row set's arena.
Status DataView::readRows() {
    // The old set goes first, so a large table is never held twice, nor its
    // snapshot kept open beside the new one.
    rows_ = RowSet();
    rowsTable_ = recordSource_.table;

    auto db = database();
    if (!db)
        return tl::unexpected(db.error());
    const Query query = recordSource_.on((*db)->engine());
    if (query.select == Query::Select::AllFields) {
        auto snapshot = Snapshot::open(databaseName_);
        if (!snapshot)
            return tl::unexpected(snapshot.error());
        if (*snapshot) {
            Result<RowSet> rows = rowreader::windowed(*snapshot, query, db_);
            if (!rows)
                return tl::unexpected(rows.error());
            rows_ = std::move(*rows);
            return {};
        }
    }
    Result<RowSet> rows = rowreader::whole(**db, query, db_);
    if (!rows)
        return tl::unexpected(rows.error());
    rows_ = std::move(*rows);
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

bool DataView::eof() const {
    return eof_ || rows_.rowCount() == 0;
}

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

namespace {

// Runs the cached INSERT sql of a row of `count` fields; bind(statement, i)
// binds the value of field i as parameter i + 1.
template <class Bind> Status insertRow(Database& db, const QString& sql, int count, Bind bind) {
    // Kept prepared by the database.
    auto insert = db.cachedStatement(sql, QStringLiteral("add row"));
    if (!insert)
        return tl::unexpected(insert.error());
    for (int i = 0; i < count; ++i)
        if (Status s = bind(**insert, i); !s)
            return s;
    return (*insert)->run();
}

template <class Fields> QStringList namesOf(const Fields& fields) {
    QStringList names;
    names.reserve(qsizetype(fields.size()));
    for (const auto& field : fields)
        names << field.first;
    return names;
}

} // namespace

const QString& DataView::insertText(const QStringList& fields) {
    // The statement's text is built once for a table and its fields: a
    // retrieval adds thousands of rows of the same shape.
    const QString table = rowsTable();
    if (insert_.table == table && insert_.fields == fields && !insert_.sql.isEmpty())
        return insert_.sql;
    QStringList names, marks;
    for (const QString& name : fields) {
        names << quoteIdentifier(name);
        marks << QStringLiteral("?");
    }
    insert_.table = table;
    insert_.fields = fields;
    insert_.sql = names.isEmpty()
                      ? QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(quoteIdentifier(table))
                      : QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                            .arg(quoteIdentifier(table), names.join(u','), marks.join(u','));
    return insert_.sql;
}

Status DataView::addNew(const std::vector<std::pair<QString, QString>>& fields) {
    auto db = database();
    if (!db)
        return tl::unexpected(db.error());
    return insertRow(**db, insertText(namesOf(fields)), int(fields.size()),
                     [&fields](PreparedStatement& insert, int i) {
                         const QString& value = fields[size_t(i)].second;
                         return value.isNull() ? insert.bindNull(i + 1) : insert.bindBorrowed(i + 1, value);
                     });
}

Status DataView::addNewUtf8(const Utf8Fields& fields) {
    auto db = database();
    if (!db)
        return tl::unexpected(db.error());
    return insertRow(
        **db, insertText(namesOf(fields)), int(fields.size()), [&fields](PreparedStatement& insert, int i) {
            const std::optional<QByteArray>& value = fields[size_t(i)].second;
            return value ? insert.bindUtf8(i + 1, std::string_view(value->constData(), size_t(value->size())))
                         : insert.bindNull(i + 1);
        });
}

Status DataView::deleteCurrent() {
    if (current_ < 0 || rows_.rowId(current_) < 0)
        return fail(QStringLiteral("delete row"), QStringLiteral("No current record."));
    auto db = database();
    if (!db)
        return tl::unexpected(db.error());
    return runStatement(**db,
                        QStringLiteral("DELETE FROM %1 WHERE rowid = ?").arg(quoteIdentifier(rowsTable())),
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
        return runStatement(**db,
                            QStringLiteral("DELETE FROM %1 WHERE rowid = ? AND %2 IS NULL").arg(table, name),
                            {rows_.rowId(current_)}, QStringLiteral("delete row"));
    }
    // The first comparison can use the column's own (case-blind) index.
    const QString sql =
        (*db)->engine() == location::Engine::Postgres
            ? QStringLiteral("DELETE FROM %1 WHERE pelnar_nocase(%2) = pelnar_nocase(?) AND %2 = ?")
            : QStringLiteral("DELETE FROM %1 WHERE %2 = ? AND %2 = ? COLLATE BINARY");
    return runStatement(**db, sql.arg(table, name), {value.toString(), value.toString()},
                        QStringLiteral("delete row"));
}

Result<qint64> DataView::execute(const Statement& statement) {
    auto db = database();
    if (!db)
        return tl::unexpected(db.error());
    // The server has no copy of the mail layer's address rule: its copy
    // checks the senders here (see copySenders).
    if (statement.kind == Statement::Kind::CopySystemToMaster &&
        (*db)->engine() == location::Engine::Postgres)
        return copySenders(**db, statement.fromRowId);
    Statement written = statement;
    written.engine = (*db)->engine();
    return runStatement(**db, written.sql(), written.params(), QStringLiteral("run statement"));
}

} // namespace pelnar
