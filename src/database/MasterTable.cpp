#include "database/MasterTable.h"

#include <QSqlError>
#include <QSqlQuery>

namespace pelnar {

namespace {

// The rowid of the master row holding email (the column compares without
// regard to case), or -1.
Result<qint64> rowOf(QSqlDatabase& db, const QString& email) {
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

Result<qint64> tableRowCount(Database& db, const QString& table) {
    // Only the two fixed names are ever pasted into the statement.
    if (table != schema::Master && table != schema::System)
        return fail(QStringLiteral("count rows"), table, QStringLiteral("There is no table %1.").arg(table));
    QSqlQuery q(db.connection());
    if (!q.exec(QStringLiteral("SELECT COUNT(*) FROM ") + table) || !q.next())
        return tl::unexpected(Database::errorOf(QStringLiteral("count rows"), q.lastError()));
    return q.value(0).toLongLong();
}

} // namespace pelnar
