#include "database/mastertable.h"

#include "database/PreparedStatement.h"
#include "database/Query.h"
#include "database/fetchedmessages.h"
#include "database/textrows.h"

#include <algorithm>

namespace pelnar {

namespace {

// The rowid of the master row holding email (the column compares without
// regard to case), or -1.
[[nodiscard]] Result<qint64> rowOf(Database& db, const QString& email) {
    auto q = PreparedStatement::prepare(db, QStringLiteral("SELECT rowid FROM master WHERE email = ?"),
                                        {email}, QStringLiteral("find address"));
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
    QString text =
        Query::distinctEmail(schema::Master, Query::Condition::NotEmpty, QStringLiteral("email")).sql();
    if (emailIsUnique(db))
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

Result<MasterCopy> copySystemToMaster(Database& db, qint64 fromRowId) {
    MasterCopy copy;
    Status done = db.transaction([&]() -> Status {
        {
            auto count = PreparedStatement::prepare(
                db,
                QStringLiteral(
                    "SELECT count(DISTINCT d.email) FROM system s JOIN donotmail d ON d.email = s.email "
                    "WHERE s.rowid >= ?"),
                {fromRowId}, QStringLiteral("copy addresses"));
            if (!count)
                return tl::unexpected(count.error());
            Result<bool> row = count->step();
            if (!row)
                return tl::unexpected(row.error());
            copy.skippedRemoved = *row ? count->integer(0) : 0;
        }
        const Statement st = Statement::copySystemToMaster(fromRowId);
        auto added = runStatement(db, st.sql(), st.params(), QStringLiteral("copy addresses"));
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
