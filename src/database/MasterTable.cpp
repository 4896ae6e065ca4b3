#include "database/MasterTable.h"

#include "database/FetchedMessages.h"
#include "database/Query.h"

#include <QSqlError>
#include <QSqlQuery>

namespace pelnar {

namespace {

// The rowid of the master row holding email (the column compares without
// regard to case), or -1.
[[nodiscard]] Result<qint64> rowOf(QSqlDatabase& db, const QString& email) {
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT rowid FROM master WHERE email = ?"));
    q.addBindValue(email);
    if (!q.exec())
        return tl::unexpected(Database::errorOf(QStringLiteral("find address"), q.lastError()));
    return q.next() ? q.value(0).toLongLong() : qint64(-1);
}

} // namespace

Result<AddressChange> changeMasterAddress(Database& db, const QString& oldEmail, const QString& newEmail) {
    AddressChange outcome = AddressChange::Changed;
    Status done = db.transaction([&]() -> Status {
        auto row = rowOf(db.connection(), oldEmail);
        if (!row)
            return tl::unexpected(row.error());
        if (*row < 0) {
            outcome = AddressChange::UnknownOld;
            return {};
        }
        auto other = rowOf(db.connection(), newEmail);
        if (!other)
            return tl::unexpected(other.error());
        // The row itself may hold the new address in another letter case.
        if (*other >= 0 && *other != *row) {
            outcome = AddressChange::NewAlreadyThere;
            return {};
        }
        QSqlQuery q(db.connection());
        q.prepare(QStringLiteral("UPDATE master SET email = ? WHERE rowid = ?"));
        q.addBindValue(newEmail);
        q.addBindValue(*row);
        if (!q.exec())
            return tl::unexpected(Database::errorOf(QStringLiteral("change address"), q.lastError()));
        return {};
    });
    if (!done)
        return tl::unexpected(done.error());
    return outcome;
}

Result<MasterCopy> copySystemToMaster(Database& db, qint64 fromRowId) {
    MasterCopy copy;
    Status done = db.transaction([&]() -> Status {
        QSqlQuery count(db.connection());
        count.prepare(QStringLiteral("SELECT count(DISTINCT d.email) FROM system s JOIN donotmail d ON d.email = s.email "
                                     "WHERE s.rowid >= ?"));
        count.addBindValue(fromRowId);
        if (!count.exec())
            return tl::unexpected(Database::errorOf(QStringLiteral("copy addresses"), count.lastError()));
        copy.skippedRemoved = count.next() ? count.value(0).toLongLong() : 0;
        count.finish();
        const Statement st = Statement::copySystemToMaster(fromRowId);
        QSqlQuery q(db.connection());
        q.prepare(st.sql());
        for (const QVariant& v : st.params())
            q.addBindValue(v);
        if (!q.exec())
            return tl::unexpected(Database::errorOf(QStringLiteral("copy addresses"), q.lastError()));
        copy.added = q.numRowsAffected();
        return fetched::clearUncopied(db);
    });
    if (!done)
        return tl::unexpected(done.error());
    return copy;
}

} // namespace pelnar
