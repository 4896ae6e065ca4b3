#include "database/loggedrows.h"

#include "database/Database.h"
#include "database/PreparedStatement.h"
#include "database/Query.h"
#include "database/ScopedFunction.h"
#include "database/arrayliteral.h"
#include "database/identifiers.h"
#include "platform/addresstext.h"
#include "platform/ascii.h"

namespace pelnar::loggedrows {

using location::Engine;

namespace {

const QString kWhat = QStringLiteral("delete logged rows");

Status run(Database& db, const QString& sql, const QVariantList& params = {}) {
    return runStatement(db, sql, params, kWhat).map([](qint64) {});
}

std::optional<std::string_view> utf8Of(const PreparedStatement& row, int column) {
    if (row.isNull(column))
        return std::nullopt;
    return row.utf8(column);
}

std::optional<QString> textOf(const PreparedStatement& row, int column) {
    if (row.isNull(column))
        return std::nullopt;
    return row.text(column);
}

// The rows a pass over one table chose: their row ids and the texts they held.
struct Chosen {
    std::vector<qint64> rowIds;
    std::vector<std::vector<std::optional<QString>>> fields; // per field, per row
};

// On the server the matching is the program's own rule, in the program: one
// read of the table gives each row's fields to `choose`, and the rows it takes
// are deleted by one statement. A row is deleted only while it still holds
// the texts that were read, so a row another program changed or added in the
// meantime (another spelling of an address, a new row) stays.
using Choose = std::function<bool(const PreparedStatement& row)>;

[[nodiscard]] Result<Chosen> choose(Database& db, const QString& table, const QStringList& fields,
                                    const Choose& chosen) {
    QStringList quoted;
    for (const QString& f : fields)
        quoted << quoteIdentifier(f);
    auto read =
        PreparedStatement::prepare(db,
                                   QStringLiteral("SELECT rowid, %1 FROM %2 ORDER BY rowid")
                                       .arg(quoted.join(QStringLiteral(", ")), quoteIdentifier(table)),
                                   kWhat);
    if (!read)
        return tl::unexpected(read.error());
    Chosen out;
    out.fields.resize(size_t(fields.size()));
    Status s = read->forEachRow([&](const PreparedStatement& row) {
        if (!chosen(row))
            return;
        out.rowIds.push_back(row.integer(0));
        for (qsizetype f = 0; f < fields.size(); ++f)
            out.fields[size_t(f)].push_back(textOf(row, int(f) + 1));
    });
    if (!s)
        return tl::unexpected(s.error());
    return out;
}

// The chosen rows as a set the statement joins with: g(rowid, field...).
struct ChosenSet {
    QString from;  // "unnest(...) AS g(rowid, ...)"
    QString still; // the test that the table's row t still holds what was read
    QVariantList values;
};

ChosenSet chosenSet(const Chosen& rows, const QStringList& fields) {
    ChosenSet set;
    QStringList arrays{QStringLiteral("?::bigint[]")}, names{QStringLiteral("rowid")};
    QStringList still{QStringLiteral("t.rowid = g.rowid")};
    set.values << arrayLiteral(rows.rowIds);
    for (qsizetype f = 0; f < fields.size(); ++f) {
        const QString name = QStringLiteral("f%1").arg(f);
        arrays << QStringLiteral("?::text[]");
        names << name;
        still << QStringLiteral("t.%1 IS NOT DISTINCT FROM g.%2").arg(quoteIdentifier(fields[f]), name);
        set.values << arrayLiteral(rows.fields[size_t(f)]);
    }
    set.from = QStringLiteral("unnest(%1) AS g(%2)")
                   .arg(arrays.join(QStringLiteral(", ")), names.join(QStringLiteral(", ")));
    set.still = still.join(QStringLiteral(" AND "));
    return set;
}

// Deletes the rows of table that `chosen` takes; the rows deleted.
[[nodiscard]] Result<qint64> deleteChosen(Database& db, const QString& table, const QStringList& fields,
                                          const Choose& chosen) {
    auto rows = choose(db, table, fields, chosen);
    if (!rows)
        return tl::unexpected(rows.error());
    if (rows->rowIds.empty())
        return 0;
    const ChosenSet set = chosenSet(*rows, fields);
    return runStatement(
        db,
        QStringLiteral("DELETE FROM %1 t USING %2 WHERE %3").arg(quoteIdentifier(table), set.from, set.still),
        set.values, kWhat);
}

// The master rows that `chosen` takes, deleted and put on the do-not-mail list
// with the date, reason, detail and block of `about`, in one statement, so
// that the list holds exactly the addresses deleted; the rows deleted.
[[nodiscard]] Result<qint64> deleteChosenMasterRows(Database& db, const Choose& chosen,
                                                    const donotmail::Entry& about) {
    const QStringList fields{QStringLiteral("email")};
    auto rows = choose(db, schema::Master, fields, chosen);
    if (!rows)
        return tl::unexpected(rows.error());
    if (rows->rowIds.empty())
        return 0;
    const ChosenSet set = chosenSet(*rows, fields);
    return selectNumber(
        db,
        QStringLiteral("WITH gone AS (DELETE FROM master t USING %1 WHERE %2 RETURNING t.email), "
                       "kept AS (%3) SELECT count(*) FROM gone")
            .arg(set.from, set.still,
                 donotmail::insertFromSql(Engine::Postgres, QStringLiteral("gone"), QStringLiteral("TRUE"))),
        set.values + QVariantList{about.date, about.reason,
                                  about.detail.isNull() ? QVariant() : QVariant(about.detail), about.block},
        kWhat);
}

Status deleteMatchingOnServer(Database& db, const Matcher& matches, bool withAddresses,
                              const donotmail::Entry* removal, qint64& removedFromMaster) {
    // The same questions in the same order as the file engine's statement asks them.
    auto gone =
        deleteChosen(db, schema::System, {QStringLiteral("email"), QStringLiteral("subject")},
                     [&](const PreparedStatement& row) {
                         return matches(utf8Of(row, 1), kByAddress) || matches(utf8Of(row, 2), kBySubject);
                     });
    if (!gone)
        return tl::unexpected(gone.error());
    if (!withAddresses)
        return {};
    const Choose byAddress = [&](const PreparedStatement& row) {
        return matches(utf8Of(row, 1), kByAddress);
    };
    auto removed = removal ? deleteChosenMasterRows(db, byAddress, *removal)
                           : deleteChosen(db, schema::Master, {QStringLiteral("email")}, byAddress);
    if (!removed)
        return tl::unexpected(removed.error());
    removedFromMaster += *removed;
    return {};
}

// The contains-match of the query's Contains condition (database/Query.h),
// as the file engine's LIKE and fold() answer it: an ASCII text is looked for
// with ASCII letters compared without regard to case, any other with both
// sides case-folded.
QString asciiLower(QStringView text) {
    QString out = text.toString();
    for (QChar& c : out)
        if (c >= u'A' && c <= u'Z')
            c = QChar(c.unicode() + 32);
    return out;
}

bool containsMatch(QStringView field, const QString& text) {
    if (platform::isAscii(text))
        return asciiLower(field).contains(asciiLower(text));
    const auto folded = [](QStringView s) {
        return platform::isAscii(s) ? asciiLower(s) : s.toString().toCaseFolded();
    };
    return asciiLower(folded(field)).contains(asciiLower(folded(text)));
}

} // namespace

int masterReadsPerPass(Engine engine, bool withRemoval) {
    return engine == Engine::Postgres || !withRemoval ? 1 : 2;
}

Status deleteMatching(Database& db, const Matcher& matches, bool withAddresses,
                      const donotmail::Entry* removal, qint64& removedFromMaster) {
    if (db.engine() == Engine::Postgres)
        return deleteMatchingOnServer(db, matches, withAddresses, removal, removedFromMaster);
    const ScopedFunction function(db.handle(), QByteArrayLiteral("deletion_key_match"), matches);
    if (!function.status())
        return fail(kWhat, function.status().error().detail);
    const QString address = QString::number(kByAddress);
    Status r = run(db, QStringLiteral("DELETE FROM system WHERE deletion_key_match(email, %1) "
                                      "OR deletion_key_match(subject, %2)")
                           .arg(address, QString::number(kBySubject)));
    if (r && withAddresses) {
        const QString matched = QStringLiteral("deletion_key_match(email, %1)").arg(address);
        if (removal)
            r = donotmail::addMasterRows(db, matched, *removal);
        if (r)
            r = run(db, QStringLiteral("DELETE FROM master WHERE ") + matched);
        if (r)
            removedFromMaster += db.changes();
    }
    return r;
}

Status deleteSameAddress(Database& db, const QString& table, const QString& key) {
    const QString wanted = platform::addressKey(key);
    if (db.engine() == Engine::Postgres)
        return deleteChosen(db, table, {QStringLiteral("email")},
                            [&](const PreparedStatement& row) {
                                return !row.isNull(1) && platform::addressKey(row.text(1)) == wanted;
                            })
            .map([](qint64) {});
    // The same address: equal once bare (SQL trim() with the same characters) and case-folded.
    return run(
        db,
        QStringLiteral("DELETE FROM %1 WHERE lower(fold(trim(email, ?))) = ?").arg(quoteIdentifier(table)),
        {platform::addressAroundCharacters(), wanted});
}

Status deleteContaining(Database& db, const QString& table, const QString& field, const QString& text) {
    if (db.engine() == Engine::Postgres)
        return deleteChosen(db, table, {field},
                            [&](const PreparedStatement& row) {
                                return !row.isNull(1) && containsMatch(row.text(1), text);
                            })
            .map([](qint64) {});
    const Statement statement = Statement::deleteContains(table, field, text);
    return run(db, statement.sql(), statement.params());
}

} // namespace pelnar::loggedrows
