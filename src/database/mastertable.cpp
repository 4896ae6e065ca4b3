#include "database/mastertable.h"

#include "database/PreparedStatement.h"
#include "database/Query.h"
#include "database/arrayliteral.h"
#include "database/fetchedmessages.h"
#include "database/onewriter.h"
#include "database/textrows.h"
#include "platform/mail/address.h"

#include <algorithm>

namespace pelnar {

using location::Engine;

namespace {

// The statements whose texts differ between the engines. The file engine's
// master.email compares without regard to letter case itself; on the server
// the unique index is on pelnar_nocase(email), the same ASCII fold, and the
// mail layer's address rule is asked in the program (copyOnServer).
struct Sql {
    QString rowOf;
    QString addresses;    // the non-empty addresses, in row order
    QString skippedCount; // the do-not-mail entries the system rows from a row id on name
};

const Sql& sqlFor(Engine engine) {
    static const Sql sqlite{
        QStringLiteral("SELECT rowid FROM master WHERE email = ?"),
        Query::distinctEmail(schema::Master, Query::Condition::NotEmpty, QStringLiteral("email")).sql(),
        QStringLiteral("SELECT count(DISTINCT d.email) FROM system s JOIN donotmail d ON d.email = s.email "
                       "WHERE s.rowid >= ?"),
    };
    static const Sql postgres{
        QStringLiteral("SELECT rowid FROM master WHERE pelnar_nocase(email) = pelnar_nocase(?)"),
        // The unique index makes every address distinct already.
        QStringLiteral("SELECT email FROM master WHERE email IS NOT NULL AND email <> '' ORDER BY rowid"),
        QStringLiteral("SELECT count(DISTINCT d.rowid) FROM system s JOIN donotmail d "
                       "ON pelnar_nocase(d.email) = pelnar_nocase(s.email) WHERE s.rowid >= ?"),
    };
    return engine == Engine::Postgres ? postgres : sqlite;
}

// The rowid of the master row holding email (the column compares without
// regard to case), or -1.
[[nodiscard]] Result<qint64> rowOf(Database& db, const QString& email) {
    auto q =
        PreparedStatement::prepare(db, sqlFor(db.engine()).rowOf, {email}, QStringLiteral("find address"));
    if (!q)
        return tl::unexpected(q.error());
    Result<bool> row = q->step();
    if (!row)
        return tl::unexpected(row.error());
    return *row ? q->integer(0) : qint64(-1);
}

const QString kListAddresses = QStringLiteral("list addresses");

// True when master.email carries a unique index. Then every non-empty address
// is already distinct (the index ignores letter case, so it is stricter than
// DISTINCT), and a plain scan gives the same list without the cost of DISTINCT.
bool emailIsUnique(Database& db) {
    auto indexes = PreparedStatement::prepare(
        db, QStringLiteral("SELECT name FROM pragma_index_list('master') WHERE \"unique\" = 1"),
        kListAddresses);
    auto columns = PreparedStatement::prepare(db, QStringLiteral("SELECT name FROM pragma_index_info(?)"),
                                              kListAddresses);
    if (!indexes || !columns)
        return false;
    while (indexes->step().value_or(false)) {
        columns->reset();
        if (!columns->bind(1, indexes->text(0)))
            continue;
        int count = 0;
        bool email = false;
        while (columns->step().value_or(false)) {
            ++count;
            email = columns->text(0).compare(QStringLiteral("email"), Qt::CaseInsensitive) == 0;
        }
        if (count == 1 && email)
            return true;
    }
    return false;
}

Error listError(Error e) {
    e.userText = QStringLiteral("The addresses could not be read from the database: %1").arg(e.detail);
    return e;
}

} // namespace

Result<QStringList> distinctMasterAddresses(Database& db, const std::function<void(int)>& progress) {
    const qint64 total = countRows(db, schema::Master).value_or(0);
    // A million addresses: read through the engine's own interface, which is
    // about twice as fast here as Qt SQL's value-by-value path.
    QString text = sqlFor(db.engine()).addresses;
    if (db.engine() == Engine::Sqlite && emailIsUnique(db))
        text.replace(QStringLiteral("SELECT DISTINCT email"), QStringLiteral("SELECT email"));
    auto statement = PreparedStatement::prepare(db, text, kListAddresses);
    if (!statement)
        return tl::unexpected(listError(statement.error()));
    QStringList addresses;
    addresses.reserve(total);
    int shown = -1;
    for (;;) {
        Result<bool> row = statement->step();
        if (!row)
            return tl::unexpected(listError(row.error()));
        if (!*row)
            return addresses;
        addresses << statement->text(0);
        const int percent = total > 0 ? int(std::min<qint64>(99, (addresses.size() - 1) * 100 / total)) : 0;
        if (progress && percent != shown)
            progress(shown = percent);
    }
}

Result<AddressChange> changeMasterAddress(Database& db, const QString& oldEmail, const QString& newEmail) {
    AddressChange outcome = AddressChange::Changed;
    Status done = db.transaction([&]() -> Status {
        auto row = rowOf(db, oldEmail);
        if (!row)
            return tl::unexpected(row.error());
        if (*row < 0) {
            outcome = AddressChange::UnknownOld;
            return {};
        }
        auto other = rowOf(db, newEmail);
        if (!other)
            return tl::unexpected(other.error());
        // The row itself may hold the new address in another letter case.
        if (*other >= 0 && *other != *row) {
            outcome = AddressChange::NewAlreadyThere;
            return {};
        }
        return runStatement(db, QStringLiteral("UPDATE master SET email = ? WHERE rowid = ?"),
                            {newEmail, *row}, QStringLiteral("change address"))
            .map([](qint64) {});
    });
    if (!done)
        return tl::unexpected(done.error());
    return outcome;
}

namespace {

// The copy on the server: the mail layer's address rule is the program's, so
// the candidate rows are read and checked here, and the rows that pass go in
// by one statement, each only while its system row still holds the address
// that was checked, and never when the address is on the do-not-mail list by
// then. The first system row (in row order) gives the name; ON CONFLICT
// leaves out an address master holds, also one another program adds meanwhile.
[[nodiscard]] Result<qint64> copyOnServer(Database& db, qint64 fromRowId) {
    const QString what = QStringLiteral("copy addresses");
    const QString notListed = QStringLiteral(
        "NOT EXISTS (SELECT 1 FROM donotmail d WHERE pelnar_nocase(d.email) = pelnar_nocase(s.email))");
    auto candidates = PreparedStatement::prepare(
        db,
        QStringLiteral("SELECT s.rowid, s.email FROM system s WHERE s.rowid >= ? AND s.email IS NOT NULL "
                       "AND s.email <> '' AND %1 AND NOT EXISTS (SELECT 1 FROM master m "
                       "WHERE pelnar_nocase(m.email) = pelnar_nocase(s.email)) ORDER BY s.rowid")
            .arg(notListed),
        {fromRowId}, what);
    if (!candidates)
        return tl::unexpected(candidates.error());
    std::vector<qint64> rowIds;
    std::vector<std::optional<QString>> emails;
    Status read = candidates->forEachRow([&](const PreparedStatement& row) {
        const QString email = row.text(1);
        if (!mail::isUsableBareAddress(email))
            return;
        rowIds.push_back(row.integer(0));
        emails.emplace_back(email);
    });
    if (!read)
        return tl::unexpected(read.error());
    if (rowIds.empty())
        return 0;
    return runStatement(db,
                        QStringLiteral("INSERT INTO master(email, name) SELECT s.email, s.name FROM system s "
                                       "JOIN unnest(?::bigint[], ?::text[]) AS u(rowid, email) "
                                       "ON s.rowid = u.rowid AND s.email = u.email WHERE %1 "
                                       "ORDER BY s.rowid ON CONFLICT DO NOTHING")
                            .arg(notListed),
                        {arrayLiteral(rowIds), arrayLiteral(emails)}, what);
}

} // namespace

Result<qint64> copySenders(Database& db, qint64 fromRowId) {
    if (db.engine() == Engine::Postgres)
        return copyOnServer(db, fromRowId);
    const Statement st = Statement::copySystemToMaster(fromRowId);
    return runStatement(db, st.sql(), st.params(), QStringLiteral("copy addresses"));
}

Result<MasterCopy> copySystemToMaster(Database& db, qint64 fromRowId) {
    MasterCopy copy;
    Status done = asOneWriter(db, [&]() -> Status {
        {
            auto count = PreparedStatement::prepare(db, sqlFor(db.engine()).skippedCount, {fromRowId},
                                                    QStringLiteral("copy addresses"));
            if (!count)
                return tl::unexpected(count.error());
            Result<bool> row = count->step();
            if (!row)
                return tl::unexpected(row.error());
            copy.skippedRemoved = *row ? count->integer(0) : 0;
        }
        const Result<qint64> added = copySenders(db, fromRowId);
        if (!added)
            return tl::unexpected(added.error());
        copy.added = *added;
        return fetched::clearUncopied(db);
    });
    if (!done)
        return tl::unexpected(done.error());
    return copy;
}

} // namespace pelnar
