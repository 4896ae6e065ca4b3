#include "database/DataView.h"

#include <QSqlError>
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

Status DataView::refresh() {
    rows_ = RowSet();
    rowIds_.clear();
    current_ = -1;
    eof_ = true;
    auto db = database();
    if (!db) {
        emit rowSetChanged();
        emit currentChanged();
        return tl::unexpected(db.error());
    }
    QSqlQuery q((*db)->connection());
    q.setForwardOnly(true);
    if (!q.prepare(recordSource_.sql())) {
        emit rowSetChanged();
        return tl::unexpected(Database::errorOf(QStringLiteral("run query"), q.lastError()));
    }
    for (const QVariant& v : recordSource_.params())
        q.addBindValue(v);
    if (!q.exec()) {
        emit rowSetChanged();
        return tl::unexpected(Database::errorOf(QStringLiteral("run query"), q.lastError()));
    }
    const QSqlRecord record = q.record();
    const bool withRowId = recordSource_.select == Query::Select::AllFields;
    const int first = withRowId ? 1 : 0;
    QStringList names;
    for (int i = first; i < record.count(); ++i)
        names << record.fieldName(i);
    RowSet rows(names);
    const int n = record.count();
    while (q.next()) {
        rowIds_.push_back(withRowId ? q.value(0).toLongLong() : -1);
        for (int i = first; i < n; ++i) {
            const QVariant v = q.value(i);
            if (v.isNull())
                rows.appendCell({}, true);
            else
                rows.appendCell(v.toString().toUtf8(), false);
        }
    }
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
    return rows_.value(current_, c);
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
    QString table = recordSource_.table;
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
    if (current_ < 0 || size_t(current_) >= rowIds_.size() || rowIds_[size_t(current_)] < 0)
        return fail(QStringLiteral("delete row"), QStringLiteral("No current record."));
    auto db = database();
    if (!db)
        return tl::unexpected(db.error());
    QString table = recordSource_.table;
    table.replace(u'"', QStringLiteral("\"\""));
    QSqlQuery q((*db)->connection());
    q.prepare(QStringLiteral("DELETE FROM \"%1\" WHERE rowid = ?").arg(table));
    q.addBindValue(rowIds_[size_t(current_)]);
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
