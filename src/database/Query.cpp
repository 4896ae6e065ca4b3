#include "database/Query.h"

#include "database/Database.h"
#include "database/identifiers.h"
#include "platform/ascii.h"

namespace pelnar {

namespace {

// SQLite refuses a LIKE pattern longer than 50,000 bytes ("pattern too
// complex"). A longer text is looked for with instr() over both sides folded
// (fold() for every letter beyond ASCII, lower() for ASCII), which is the same
// match without a pattern; the limit leaves room for the escapes.
constexpr qsizetype kLongestLikeText = 40000;

bool tooLongForLike(const QString& text) {
    return text.size() * 3 > kLongestLikeText && text.toUtf8().size() > kLongestLikeText;
}

// The value bound for a contains-match.
QString containsParam(const QString& text) {
    return tooLongForLike(text) ? text : containsPattern(text);
}

// The contains-match ignores letter case for every letter, and gives the
// same rows on both engines. SQLite's own LIKE ignores case for ASCII letters
// only; PostgreSQL's ILIKE in the "C" collation does the same. For other
// texts both sides go through fold() (pelnar_fold() on PostgreSQL, see
// database/sqlfunctions.h), Unicode case folding; the plain road stays for
// ASCII texts because it is several times faster and exact there.
QString containsSql(location::Engine engine, const QString& field, const QString& text) {
    const QString name = quoteIdentifier(field);
    if (engine == location::Engine::Postgres) {
        if (tooLongForLike(text))
            return QStringLiteral("strpos(lower(pelnar_fold(%1) COLLATE \"C\"), "
                                  "lower(pelnar_fold(?) COLLATE \"C\")) > 0")
                .arg(name);
        if (isAscii(text))
            return QStringLiteral("%1 COLLATE \"C\" ILIKE ? ESCAPE '\\'").arg(name);
        return QStringLiteral("pelnar_fold(%1) COLLATE \"C\" ILIKE pelnar_fold(?) ESCAPE '\\'").arg(name);
    }
    if (tooLongForLike(text))
        return QStringLiteral("instr(lower(fold(%1)), lower(fold(?))) > 0").arg(name);
    if (isAscii(text))
        return QStringLiteral("%1 LIKE ? ESCAPE '\\'").arg(name);
    return QStringLiteral("fold(%1) LIKE fold(?) ESCAPE '\\'").arg(name);
}

// The test of a condition, without WHERE; empty for none.
QString predicateSql(location::Engine engine, Query::Condition condition, const QString& field,
                     const QString& text) {
    switch (condition) {
    case Query::Condition::None:
        return {};
    case Query::Condition::Contains:
        return containsSql(engine, field, text);
    case Query::Condition::NotEmpty:
        return QStringLiteral("%1 IS NOT NULL AND %1 <> ''").arg(quoteIdentifier(field));
    case Query::Condition::Equals:
        // Letter case ignored as the address list's unique index ignores it:
        // ASCII letters only, on both engines.
        if (engine == location::Engine::Postgres)
            return QStringLiteral("pelnar_nocase(%1) = pelnar_nocase(?)").arg(quoteIdentifier(field));
        return QStringLiteral("%1 = ? COLLATE NOCASE").arg(quoteIdentifier(field));
    }
    return {};
}

QString conditionSql(location::Engine engine, Query::Condition condition, const QString& field,
                     const QString& text) {
    const QString test = predicateSql(engine, condition, field, text);
    return test.isEmpty() ? QString() : QStringLiteral(" WHERE ") + test;
}

// The fields a view shows: every field, except that system keeps what the
// mail layer read of a returned message (bounce) out of the grid. On
// PostgreSQL rowid is a column of its own, which "*" would give again, so the
// fields of the program's tables are named there.
QString shownFields(location::Engine engine, const QString& table) {
    if (table == schema::System)
        return QStringLiteral("email, name, subject, date, text");
    if (engine == location::Engine::Postgres) {
        if (table == schema::Master)
            return QStringLiteral("email, name");
        if (table == schema::Groups)
            return QStringLiteral("groups, groups2");
        if (table == schema::Import)
            return QStringLiteral("email");
    }
    return QStringLiteral("*");
}

// A field compared in byte order (code point order of its UTF-8), the order
// of the grid's texts and of the order indexes of the schema.
QString byteOrder(location::Engine engine, const QString& quotedField) {
    return quotedField + (engine == location::Engine::Postgres ? QStringLiteral(" COLLATE \"C\"")
                                                               : QStringLiteral(" COLLATE BINARY"));
}

// SQLite's UPDATE OR IGNORE on the server: an address column unique without
// regard to case takes the new address in one row at most, the matching row
// that holds it already or else the first, and only while no other row holds
// it; any other column is set on every matching row. ?1 is the new value, ?2
// the condition's text.
QString updateOnServer(const QString& table, const QString& setField, QString test) {
    test.replace(u'?', QStringLiteral("?2"));
    const QString name = quoteIdentifier(table), column = quoteIdentifier(setField);
    const bool unique = setField == u"email" && (table == schema::Master || table == schema::DoNotMail);
    if (!unique)
        return QStringLiteral("UPDATE %1 SET %2 = ?1 WHERE %3").arg(name, column, test);
    return QStringLiteral("UPDATE %1 t SET %2 = ?1 WHERE t.rowid = (SELECT rowid FROM %1 WHERE %3 "
                          "ORDER BY coalesce(pelnar_nocase(%2) = pelnar_nocase(?1), FALSE) DESC, rowid "
                          "LIMIT 1) AND NOT EXISTS (SELECT 1 FROM %1 o WHERE pelnar_nocase(o.%2) = "
                          "pelnar_nocase(?1) AND o.rowid <> t.rowid)")
        .arg(name, column, test);
}

// A cell's place in the grid's order (gridSortKey) as SQL.
QString gridKeySql(location::Engine engine, const QString& quotedField) {
    return (engine == location::Engine::Postgres ? QStringLiteral("pelnar_grid_key(%1)")
                                                 : QStringLiteral("grid_key(%1)"))
        .arg(quotedField);
}

} // namespace

QString containsPattern(const QString& text) {
    QString escaped;
    escaped.reserve(text.size() + 2);
    escaped += u'%';
    for (QChar c : text) {
        if (c == u'\\' || c == u'%' || c == u'_')
            escaped += u'\\';
        escaped += c;
    }
    escaped += u'%';
    return escaped;
}

Query Query::wholeTable(const QString& table) {
    return Query{table, Select::AllFields, Condition::None, {}, {}, {}};
}

Query Query::contains(const QString& table, const QString& field, const QString& text) {
    return Query{table, Select::AllFields, Condition::Contains, field, text, {}};
}

Query Query::distinctEmail(const QString& table, Condition condition, const QString& field,
                           const QString& text) {
    return Query{table, Select::DistinctEmail, condition, field, text, {}};
}

QString Query::sql() const {
    QString s = select == Select::AllFields
                    ? QStringLiteral("SELECT rowid, %1 FROM %2")
                          .arg(fields.isEmpty() ? shownFields(engine, table) : fields, quoteIdentifier(table))
                    : QStringLiteral("SELECT DISTINCT email FROM %1").arg(quoteIdentifier(table));
    s += conditionSql(engine, condition, field, text);
    if (select == Select::AllFields)
        s += QStringLiteral(" ORDER BY rowid");
    return s;
}

namespace {
QString andTest(const Query& q) {
    const QString test = predicateSql(q.engine, q.condition, q.field, q.text);
    return test.isEmpty() ? QString() : QStringLiteral(" AND (%1)").arg(test);
}
} // namespace

QString Query::countSql() const {
    return QStringLiteral("SELECT count(*) FROM %1").arg(quoteIdentifier(table)) +
           conditionSql(engine, condition, field, text);
}

QString Query::rowIdsSql() const {
    return QStringLiteral("SELECT rowid FROM %1").arg(quoteIdentifier(table)) +
           conditionSql(engine, condition, field, text) + QStringLiteral(" ORDER BY rowid");
}

QString Query::windowSql() const {
    return QStringLiteral("SELECT rowid, %1 FROM %2 WHERE rowid >= ?")
               .arg(fields.isEmpty() ? shownFields(engine, table) : fields, quoteIdentifier(table)) +
           andTest(*this) + QStringLiteral(" ORDER BY rowid LIMIT ? OFFSET ?");
}

QString Query::countBetweenSql() const {
    return QStringLiteral("SELECT count(*) FROM %1 WHERE rowid >= ? AND rowid < ?")
               .arg(quoteIdentifier(table)) +
           andTest(*this);
}

QString Query::rowsWithIdsSql(int n) const {
    QString marks = QStringLiteral("?");
    for (int i = 1; i < n; ++i)
        marks += QStringLiteral(",?");
    return QStringLiteral("SELECT rowid, %1 FROM %2 WHERE rowid IN (%3) ORDER BY rowid")
        .arg(fields.isEmpty() ? shownFields(engine, table) : fields, quoteIdentifier(table), marks);
}

namespace {

// A cell empty in the grid's order. scan: with its field kept from the
// indexes (SQLite's unary plus), so that the rows are found by reading the
// table in the order that the query asks for.
QString emptyTest(location::Engine engine, const QString& name, bool scan = false) {
    const QString field = scan && engine == location::Engine::Sqlite ? QStringLiteral("+") + name : name;
    return QStringLiteral("(%1 IS NULL OR %2 = '')").arg(field, byteOrder(engine, field));
}

// The test of a part's own cell at its level.
QString partTest(location::Engine engine, const QString& name, Query::SortPart::Kind kind) {
    const QString column = byteOrder(engine, name);
    switch (kind) {
    case Query::SortPart::Kind::Empty:
        return emptyTest(engine, name);
    case Query::SortPart::Kind::Before:
        return QStringLiteral("%1 > '' AND %1 < ':'").arg(column);
    case Query::SortPart::Kind::After:
        return QStringLiteral("%1 >= ':'").arg(column);
    }
    return {};
}

// FROM and WHERE of the rows of keys empty before level and whose cell at
// level passes the kind's test (none at the last level).
QString partFrom(const Query& q, const Query::SortKeys& keys, int level, Query::SortPart::Kind kind,
                 bool scan = false, bool ownTest = true) {
    QStringList tests;
    if (const QString test = predicateSql(q.engine, q.condition, q.field, q.text); !test.isEmpty())
        tests << QStringLiteral("(%1)").arg(test);
    for (int i = 0; i < level; ++i)
        tests << emptyTest(q.engine, quoteIdentifier(keys[size_t(i)].field), scan);
    if (ownTest && level < int(keys.size()))
        tests << partTest(q.engine, quoteIdentifier(keys[size_t(level)].field), kind);
    if (tests.isEmpty())
        tests << QStringLiteral("1 = 1");
    return QStringLiteral(" FROM %1 WHERE ").arg(quoteIdentifier(q.table)) +
           tests.join(QStringLiteral(" AND "));
}

// One term of a part's order.
struct Term {
    QString expression; // of the row
    QString value;      // the same of a bound cell
    QString source;     // the field (or rowid) whose cell is bound
    bool ascending;
};

// The order of a part: its level's cell (bytes from ':' on, else grid_key),
// the later keys' grid_key, then rowid.
std::vector<Term> sortTerms(location::Engine engine, const Query::SortKeys& keys, Query::SortPart part) {
    std::vector<Term> terms;
    for (int i = part.level; i < int(keys.size()); ++i) {
        const QString name = quoteIdentifier(keys[size_t(i)].field);
        if (i == part.level && part.kind == Query::SortPart::Kind::After)
            terms.push_back({byteOrder(engine, name), QStringLiteral("?"), name, keys[size_t(i)].ascending});
        else
            terms.push_back({gridKeySql(engine, name), gridKeySql(engine, QStringLiteral("?")), name,
                             keys[size_t(i)].ascending});
    }
    terms.push_back({QStringLiteral("rowid"), QStringLiteral("?"), QStringLiteral("rowid"), true});
    return terms;
}

QString orderBy(const std::vector<Term>& terms, size_t count, bool reversed = false) {
    QStringList order;
    for (size_t i = 0; i < count; ++i)
        order << terms[i].expression + (terms[i].ascending != reversed ? QString() : QStringLiteral(" DESC"));
    return QStringLiteral(" ORDER BY ") + order.join(QStringLiteral(", "));
}

QString keyFields(const Query::SortKeys& keys) {
    QStringList names;
    for (const Query::SortKey& key : keys)
        names << quoteIdentifier(key.field);
    return names.join(QStringLiteral(", "));
}

QVariant number(qint64 n) {
    return QVariant::fromValue<qint64>(n);
}

} // namespace

std::vector<Query::SortPart> Query::sortParts(const SortKeys& keys) {
    std::vector<SortPart> parts{SortPart{int(keys.size()), SortPart::Kind::Empty}};
    for (int level = int(keys.size()) - 1; level >= 0; --level) {
        const SortPart before{level, SortPart::Kind::Before}, after{level, SortPart::Kind::After};
        if (keys[size_t(level)].ascending) {
            parts.push_back(before);
            parts.push_back(after);
        } else {
            parts.insert(parts.begin(), {after, before});
        }
    }
    return parts;
}

// The empty cells as two counts, NULL and '': each a range of the field's
// index, where one test of both would gather the row ids first.
QString Query::sortCountSql(const SortKeys& keys, int level, SortPart::Kind kind) const {
    if (kind != SortPart::Kind::Empty)
        return QStringLiteral("SELECT count(*)") + partFrom(*this, keys, level, kind);
    const QString name = quoteIdentifier(keys[size_t(level)].field);
    const QString from = partFrom(*this, keys, level, kind, false, false);
    return QStringLiteral("SELECT (SELECT count(*)%1 AND %2 IS NULL) + (SELECT count(*)%1 AND %3 = '')")
        .arg(from, name, byteOrder(engine, name));
}

QVariantList Query::sortCountParams(SortPart::Kind kind) const {
    return kind == SortPart::Kind::Empty ? params() + params() : params();
}

// A read after a row is the lexicographic test on the part's order, led by a
// range on the first term for the index.
Query::SortedRead Query::sortedRead(const SortKeys& keys, SortPart part, const QVariantList& after,
                                    qint64 limit, qint64 offset, bool keysOnly, bool scan) const {
    const std::vector<Term> terms = sortTerms(engine, keys, part);
    const QString fields =
        keysOnly ? keyFields(keys) : (this->fields.isEmpty() ? shownFields(engine, table) : this->fields);
    SortedRead read;
    read.sql =
        QStringLiteral("SELECT rowid, %1").arg(fields) + partFrom(*this, keys, part.level, part.kind, scan);
    read.params = params();
    if (!after.isEmpty()) {
        const Term& first = terms.front();
        read.sql += QStringLiteral(" AND %1 %2 %3")
                        .arg(first.expression, first.ascending ? QStringLiteral(">=") : QStringLiteral("<="),
                             first.value);
        read.params << after.value(0);
        // (t0 > v0 OR (t0 = v0 AND (t1 > v1 OR (... rowid > r))))
        QString chain;
        QVariantList chainParams;
        for (int i = int(terms.size()) - 1; i >= 0; --i) {
            const Term& t = terms[size_t(i)];
            const QString beyond =
                QStringLiteral("%1 %2 %3")
                    .arg(t.expression, t.ascending ? QStringLiteral(">") : QStringLiteral("<"), t.value);
            if (chain.isEmpty()) {
                chain = beyond;
                chainParams = {after.value(i)};
            } else {
                chain = QStringLiteral("(%1 OR (%2 = %3 AND %4))").arg(beyond, t.expression, t.value, chain);
                chainParams = QVariantList{after.value(i), after.value(i)} + chainParams;
            }
        }
        read.sql += QStringLiteral(" AND ") + chain;
        read.params += chainParams;
    }
    read.sql += orderBy(terms, terms.size()) + QStringLiteral(" LIMIT ? OFFSET ?");
    read.params << number(limit) << number(offset);
    return read;
}

// Ordered on the first term alone, which its index gives without sorting.
Query::SortedRead Query::sortedFirstAt(const SortKeys& keys, SortPart part, qint64 offset, bool fromEnd,
                                       bool scan) const {
    const std::vector<Term> terms = sortTerms(engine, keys, part);
    SortedRead read;
    read.sql = QStringLiteral("SELECT %1").arg(terms.front().source) +
               partFrom(*this, keys, part.level, part.kind, scan) + orderBy(terms, 1, fromEnd) +
               QStringLiteral(" LIMIT 2 OFFSET ?");
    read.params = params();
    read.params << number(offset);
    return read;
}

Query::SortedRead Query::sortedCount(const SortKeys& keys, SortPart part, const QVariant& cell, bool before,
                                     bool scan) const {
    const Term first = sortTerms(engine, keys, part).front();
    const QString test = before ? (first.ascending ? QStringLiteral("<") : QStringLiteral(">"))
                                : (first.ascending ? QStringLiteral(">=") : QStringLiteral("<="));
    SortedRead read;
    read.sql = QStringLiteral("SELECT count(*)") + partFrom(*this, keys, part.level, part.kind, scan) +
               QStringLiteral(" AND %1 %2 %3").arg(first.expression, test, first.value);
    read.params = params();
    read.params << cell;
    return read;
}

Query::SortedRead Query::sortedTieAt(const SortKeys& keys, SortPart part, const QVariant& cell, qint64 offset,
                                     bool scan) const {
    const std::vector<Term> terms = sortTerms(engine, keys, part);
    SortedRead read;
    read.sql = QStringLiteral("SELECT rowid, %1").arg(keyFields(keys)) +
               partFrom(*this, keys, part.level, part.kind, scan) +
               QStringLiteral(" AND %1 = %2").arg(terms.front().expression, terms.front().value) +
               orderBy(terms, terms.size()) + QStringLiteral(" LIMIT 1 OFFSET ?");
    read.params = params();
    read.params << cell << number(offset);
    return read;
}

QVariantList Query::params() const {
    switch (condition) {
    case Condition::Contains:
        return {containsParam(text)};
    case Condition::Equals:
        return {text};
    default:
        return {};
    }
}

QString Query::describe() const {
    QString s = select == Select::AllFields ? QStringLiteral("select * from ") + table
                                            : QStringLiteral("select distinct email from ") + table;
    switch (condition) {
    case Condition::None:
        break;
    case Condition::Contains:
        s += QStringLiteral(" where %1 like '*%2*'").arg(field, text);
        break;
    case Condition::NotEmpty:
        s += QStringLiteral(" where %1 <> ''").arg(field);
        break;
    case Condition::Equals:
        s += QStringLiteral(" where %1 = '%2'").arg(field, text);
        break;
    }
    return s;
}

Statement Statement::deleteAll(const QString& table) {
    return Statement{Kind::DeleteAll, table, {}, {}, {}, {}};
}

Statement Statement::deleteContains(const QString& table, const QString& field, const QString& text) {
    return Statement{Kind::DeleteContains, table, field, text, {}, {}};
}

Statement Statement::updateContains(const QString& table, const QString& setField, const QString& value,
                                    const QString& whereField, const QString& text) {
    return Statement{Kind::UpdateContains, table, whereField, text, setField, value};
}

Statement Statement::updateEquals(const QString& table, const QString& setField, const QString& value,
                                  const QString& whereField, const QString& text) {
    return Statement{Kind::UpdateEquals, table, whereField, text, setField, value};
}

Statement Statement::copySystemToMaster(qint64 fromRowId) {
    return Statement{Kind::CopySystemToMaster, QStringLiteral("master"), {}, {}, {}, {}, fromRowId};
}

QString Statement::sql() const {
    switch (kind) {
    case Kind::DeleteAll:
        return QStringLiteral("DELETE FROM %1").arg(quoteIdentifier(table));
    case Kind::DeleteContains:
        return QStringLiteral("DELETE FROM %1").arg(quoteIdentifier(table)) +
               conditionSql(engine, Query::Condition::Contains, whereField, whereText);
    case Kind::UpdateContains:
    case Kind::UpdateEquals: {
        const Query::Condition test =
            kind == Kind::UpdateContains ? Query::Condition::Contains : Query::Condition::Equals;
        if (engine == location::Engine::Postgres)
            return updateOnServer(table, setField, predicateSql(engine, test, whereField, whereText));
        return QStringLiteral("UPDATE OR IGNORE %1 SET %2 = ?")
                   .arg(quoteIdentifier(table), quoteIdentifier(setField)) +
               conditionSql(engine, test, whereField, whereText);
    }
    case Kind::CopySystemToMaster:
        // Rows whose address master holds, or that repeat one copied before, are
        // skipped; the first system row (in storage order) gives the name. A
        // message without a sender is no address: the unique index would let
        // any number of such NULL rows into the address list. Nor is a sender
        // that "Send Mail" could never send to (usable_address, the mail
        // layer's rule): one such row would stop every send to the list. An
        // address on the do-not-mail list stays out (the list's column
        // compares as master's does, and its key makes the test an index look-up).
        return QStringLiteral(
            "INSERT OR IGNORE INTO master(email, name) "
            "SELECT email, name FROM system WHERE rowid >= ? AND email IS NOT NULL AND email <> '' "
            "AND usable_address(email) "
            "AND NOT EXISTS (SELECT 1 FROM donotmail d WHERE d.email = system.email) "
            "ORDER BY rowid");
    }
    return {};
}

QVariantList Statement::params() const {
    switch (kind) {
    case Kind::DeleteContains:
        return {containsParam(whereText)};
    case Kind::UpdateContains:
        return {setValue, containsParam(whereText)};
    case Kind::UpdateEquals:
        return {setValue, whereText};
    case Kind::CopySystemToMaster:
        return {fromRowId};
    default:
        return {};
    }
}

} // namespace pelnar
