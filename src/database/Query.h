#pragma once

#include "database/location.h"

#include <QString>
#include <QVariantList>

namespace pelnar {

// The query text of a data view, as a value. Rendered to SQL with bound
// parameters: nothing the user or a file supplies is ever pasted into SQL.
struct Query {
    enum class Select { AllFields, DistinctEmail };
    enum class Condition { None, Contains, NotEmpty, Equals };

    QString table;
    Select select = Select::AllFields;
    Condition condition = Condition::None;
    QString field;  // the field the condition tests
    QString text;   // the text of Contains / Equals
    QString fields; // the fields of AllFields, comma-separated program constants; empty: those a view shows
    // The engine the SQL is written for: set by whoever runs the query on a
    // database (see on()); the query's meaning is the same on both.
    location::Engine engine = location::Engine::Sqlite;

    // "select * from <table>"
    static Query wholeTable(const QString& table);
    // all fields of the rows whose <field> contains <text> (contains-match)
    static Query contains(const QString& table, const QString& field, const QString& text);
    // the distinct values of email of <table>, optionally with a condition
    static Query distinctEmail(const QString& table, Condition condition = Condition::None,
                               const QString& field = {}, const QString& text = {});

    // The same query written for an engine.
    Query on(location::Engine e) const {
        Query q = *this;
        q.engine = e;
        return q;
    }

    QString sql() const;         // with ? placeholders
    QVariantList params() const; // the bound values, in order
    QString describe() const;    // readable form for messages

    // The reads of a set that is read in windows (AllFields only), all in
    // rowid order and all plain SQL that another engine runs as well.
    // The number of rows; params().
    QString countSql() const;
    // The row ids alone; params().
    QString rowIdsSql() const;
    // At most a limit of rows from a row id on, after skipping some:
    // parameters first row id, params(), limit, offset.
    QString windowSql() const;
    // The rows from one row id up to (not including) another: parameters
    // the two row ids, params().
    QString countBetweenSql() const;
    // The rows with the given row ids (n placeholders), in no order.
    QString rowsWithIdsSql(int n) const;
    // The row ids ordered on a field for the grid (grid_key order), in three
    // parts: the rows whose field is empty (in no order), the cells that
    // may read as numbers (rowid, grid_key), the texts (rowid, text). Equal
    // cells come in no particular order; params() each.
    struct SortKey {
        QString field;
        bool ascending = true;
    };
    struct SortedSql {
        QString empty, before, after;
    };
    SortedSql sortedRowIdsSql(const SortKey& key) const;

    bool operator==(const Query&) const = default;
};

// One insert, update or delete statement run through a view's database
// (the data view's Execute): rows the database rejects are skipped.
struct Statement {
    enum class Kind { DeleteAll, DeleteContains, UpdateContains, UpdateEquals, CopySystemToMaster };

    Kind kind = Kind::DeleteAll;
    QString table;
    QString whereField;
    QString whereText;
    QString setField;
    QString setValue;
    qint64 fromRowId = 0;
    location::Engine engine = location::Engine::Sqlite; // as Query::engine

    static Statement deleteAll(const QString& table);
    static Statement deleteContains(const QString& table, const QString& field, const QString& text);
    // set <setField> = <value> on the rows whose <whereField> contains <text>
    static Statement updateContains(const QString& table, const QString& setField, const QString& value,
                                    const QString& whereField, const QString& text);
    // set <setField> = <value> on the rows whose <whereField> equals <text> (letter case ignored)
    static Statement updateEquals(const QString& table, const QString& setField, const QString& value,
                                  const QString& whereField, const QString& text);
    // insert into master(email,name) select email,name from system (the rows
    // from fromRowId on), skipping known addresses and those on the do-not-mail list
    static Statement copySystemToMaster(qint64 fromRowId = 0);

    QString sql() const;
    QVariantList params() const;
};

// The LIKE pattern of a contains-match: the text with \ % _ escaped, % on both
// sides. Use with "LIKE ? ESCAPE '\'".
QString containsPattern(const QString& text);

} // namespace pelnar
