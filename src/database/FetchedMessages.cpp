#include "database/FetchedMessages.h"

#include "database/Database.h"

#include <QSqlError>
#include <QSqlQuery>

namespace pelnar::fetched {

Result<QSet<QString>> keysOf(Database& db, const QString& account) {
    QSqlQuery q(db.connection());
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT key FROM fetched WHERE account = ?"));
    q.addBindValue(account);
    if (!q.exec())
        return tl::unexpected(Database::errorOf(QStringLiteral("read stored messages"), q.lastError()));
    QSet<QString> keys;
    while (q.next())
        keys.insert(q.value(0).toString());
    return keys;
}

Status record(Database& db, const QString& account, const QString& key) {
    // Kept prepared: a retrieval records thousands of messages.
    auto insert = db.cachedStatement(QStringLiteral("INSERT OR IGNORE INTO fetched(account, key) VALUES (?, ?)"),
                                     QStringLiteral("record stored message"));
    if (!insert)
        return tl::unexpected(insert.error());
    if (Status bound = (*insert)->bindBorrowed(1, account); !bound)
        return bound;
    if (Status bound = (*insert)->bindBorrowed(2, key); !bound)
        return bound;
    return (*insert)->run();
}

Status forgetAll(Database& db) {
    QSqlQuery q(db.connection());
    if (!q.exec(QStringLiteral("DELETE FROM fetched")))
        return tl::unexpected(Database::errorOf(QStringLiteral("forget stored messages"), q.lastError()));
    return {};
}

Status noteUncopied(Database& db, qint64 rowId) {
    auto note = db.cachedStatement(QStringLiteral("INSERT OR IGNORE INTO uncopied(id, fromrow) VALUES (1, ?)"),
                                   QStringLiteral("record stored message"));
    if (!note)
        return tl::unexpected(note.error());
    if (Status bound = (*note)->bind(1, rowId); !bound)
        return bound;
    return (*note)->run();
}

Result<std::optional<qint64>> uncopiedFrom(Database& db) {
    QSqlQuery q(db.connection());
    if (!q.exec(QStringLiteral("SELECT fromrow FROM uncopied WHERE id = 1")))
        return tl::unexpected(Database::errorOf(QStringLiteral("read stored messages"), q.lastError()));
    if (!q.next())
        return std::optional<qint64>();
    return std::optional<qint64>(q.value(0).toLongLong());
}

Status clearUncopied(Database& db) {
    QSqlQuery q(db.connection());
    if (!q.exec(QStringLiteral("DELETE FROM uncopied")))
        return tl::unexpected(Database::errorOf(QStringLiteral("copy addresses"), q.lastError()));
    return {};
}

} // namespace pelnar::fetched
