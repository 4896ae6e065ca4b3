#pragma once

#include "database/location.h"

#include <QString>
#include <QVariantList>
#include <vector>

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
    // The rows with the given row ids (n placeholders), in rowid order.
    QString rowsWithIdsSql(int n) const;
    // A sort of the set for the grid, done by the database: keys, the first
    // deciding, each in the grid's order (see gridSortKey: empty cells,
    // then numbers as numbers, then texts by code point), rows equal on
    // every key in rowid order (the set's own order, which is what a stable
    // sort of the grid keeps).
    struct SortKey {
        QString field;
        bool ascending = true;
        bool operator==(const SortKey&) const = default;
    };
    using SortKeys = std::vector<SortKey>;
    // The grid's order is not one SQL order, but it is one in each of these
    // parts, taken in turn: at a level (a key), the rows empty on every key
    // before it and whose cell there is
    // - After: a text from ':' on, which cannot read as a number: byte order,
    //   the order of the column's own index;
    // - Before: a cell before ':' (numbers, a few texts): grid_key order,
    //   sorted by the database without an index (few rows in an address list);
    // - Empty (level keys.size() only): empty on every key: rowid order.
    // The rows empty at a level are ordered by the next keys: the parts of the
    // next level come in their place.
    struct SortPart {
        enum class Kind { Empty, Before, After };
        int level = 0;
        Kind kind = Kind::Empty;
        bool operator==(const SortPart&) const = default;
    };
    static std::vector<SortPart> sortParts(const SortKeys& keys);
    // The number of rows empty on the keys before level whose cell at level is
    // empty (Empty) or before ':' (Before), and its parameters.
    QString sortCountSql(const SortKeys& keys, int level, SortPart::Kind kind) const;
    QVariantList sortCountParams(SortPart::Kind kind) const;
    // The reads of a part. scan (SQLite): the rows empty on the keys before
    // the part's level are many, and are found by reading in the order the
    // read asks for rather than through those keys' indexes.
    struct SortedRead {
        QString sql;
        QVariantList params;
    };
    // The rows of a part in order: after the row whose values are `after`
    // (the raw cells of the keys from the part's level on, then its rowid;
    // empty: from the part's first row), skipping offset rows, at most limit.
    // keysOnly: rowid and the key fields alone (what the index holds); else
    // rowid and the set's fields.
    SortedRead sortedRead(const SortKeys& keys, SortPart part, const QVariantList& after, qint64 limit,
                          qint64 offset, bool keysOnly, bool scan) const;
    // For a far window: the cells of the part's first term (its level's
    // field; rowid for Empty) of the two rows from offset on, counted from the
    // part's start or from its end; ordered on that term alone, which the
    // index gives without sorting.
    SortedRead sortedFirstAt(const SortKeys& keys, SortPart part, qint64 offset, bool fromEnd,
                             bool scan) const;
    // The number of rows of the part whose first term comes before that of
    // cell (before), or at or after it.
    SortedRead sortedCount(const SortKeys& keys, SortPart part, const QVariant& cell, bool before,
                           bool scan) const;
    // Rowid and key fields of the row offset places into the rows of the part
    // whose first term is that of cell.
    SortedRead sortedTieAt(const SortKeys& keys, SortPart part, const QVariant& cell, qint64 offset,
                           bool scan) const;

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
