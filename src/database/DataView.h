#pragma once

#include "database/Database.h"
#include "database/Query.h"
#include "database/RowSet.h"
#include "platform/Error.h"

#include <QByteArray>
#include <QObject>
#include <QVariant>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace pelnar {

// A database file, a query and the row set the query last produced, with a
// current row. Setting the query runs nothing; refresh() runs it and replaces
// the row set (the first row becomes current, none when the set is empty).
// The row set is the table as of that refresh, until the next one: a set of
// all fields is read in windows from a snapshot the database holds for the
// view (see Snapshot), so opening a large table costs its count and one
// window, not its rows.
class DataView : public QObject {
    Q_OBJECT
  public:
    explicit DataView(QObject* parent = nullptr);
    ~DataView() override;

    // DatabaseName: the file later queries run on. Changing it lets go of the
    // connection; the next refresh or execute opens the new file (sharing the
    // program's connection on it with the other views of that file).
    void setDatabaseName(const QString& path);
    QString databaseName() const { return databaseName_; }

    // RecordSource: replaces the query; runs nothing.
    void setRecordSource(const Query& query) { recordSource_ = query; }
    const Query& recordSource() const { return recordSource_; }

    // Runs the query on the file and replaces the row set. On failure the row
    // set is emptied and the error returned. Signals: rowSetAboutToChange,
    // then rowSetChanged and currentChanged, always in pairs.
    [[nodiscard]] Status refresh();
    // Shows rows that the query produced elsewhere (a background query on the
    // same file): the query becomes the record source and the rows the row
    // set, with the same signals as a refresh.
    void show(const Query& query, RowSet rows);

    // Row visits in the row set's order.
    void moveFirst();
    void moveNext();
    bool eof() const;
    qint64 recordCount() const { return rows_.rowCount(); }
    // Position of the current row as a percentage 0..100 (position * 100 / count,
    // rounded down); fails without a current row.
    [[nodiscard]] Result<int> percentPosition() const;
    void setAbsolutePosition(qint64 position);
    qint64 absolutePosition() const { return current_; } // -1: no current row

    // The current row's field (case-insensitive name), the whole text also of
    // a long cell. A null QVariant for a NULL value, an unknown field, or when
    // there is no current row.
    QVariant field(const QString& name) const;
    QString text(const QString& name) const { return field(name).toString(); }

    const RowSet& rowSet() const { return rows_; }

    // AddNew, field writes, Update: appends one row to the table behind the
    // row set (the last refreshed query's table; the record source's table
    // before the first refresh). Fields not given stay NULL. A row the
    // database rejects is not added and its error is returned.
    [[nodiscard]] Status addNew(const std::vector<std::pair<QString, QString>>& fields);
    // The same with the values in UTF-8 (valid UTF-8; nothing: NULL), stored
    // without a conversion: texts made in UTF-8 go in as they are.
    using Utf8Fields = std::vector<std::pair<QString, std::optional<QByteArray>>>;
    [[nodiscard]] Status addNewUtf8(const Utf8Fields& fields);
    // Deletes the current row from its table (by its rowid). The row set is
    // not re-run: the deleted row stays in it until the next refresh.
    [[nodiscard]] Status deleteCurrent();
    // Deletes the rows of that table whose field holds exactly the current
    // row's value, letter case included, as the row set shows it; a NULL value
    // deletes the current row only if its field is still NULL. Another program
    // may have changed the table since the refresh, and SQLite reuses row ids,
    // so the id alone may name a row the user never saw. Returns the rows
    // deleted: 0 when the value is no longer there.
    [[nodiscard]] Result<qint64> deleteCurrentByField(const QString& field);
    // Database.Execute: rows the database rejects are skipped without error.
    // Returns the number of rows changed.
    [[nodiscard]] Result<qint64> execute(const Statement& statement);

    // The open connection (opened on demand, shared with the other views of
    // the file), for bulk work of the subsystems.
    [[nodiscard]] Result<Database*> database();

  signals:
    void rowSetAboutToChange(); // the row set is about to be replaced
    void rowSetChanged();       // after every refresh
    void currentChanged();      // the current row moved

  private:
    QString rowsTable() const;
    [[nodiscard]] Status emptyAfterFailure(const Error& error);
    [[nodiscard]] Status readRows();

    QString databaseName_;
    Query recordSource_;
    QString rowsTable_; // the table behind rows_
    RowSet rows_;
    qint64 current_ = -1;
    bool eof_ = true;
    std::shared_ptr<Database> db_; // shared with the row set, which reads long texts through it
    // The INSERT of addNew and the table and fields it was built for.
    struct InsertText {
        QString table;
        QStringList fields;
        QString sql;
    };
    InsertText insert_;
    // The INSERT of a row of these fields into the row set's table.
    const QString& insertText(const QStringList& fields);
};

} // namespace pelnar
