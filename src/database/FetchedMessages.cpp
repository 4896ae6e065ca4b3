#include "database/FetchedMessages.h"

#include "database/Database.h"

#include <QSqlError>
#include <QSqlQuery>
#include <sqlite3.h>

namespace pelnar::fetched {

[[nodiscard]] Result<QSet<QString>> keysOf(Database& db, const QString& account) {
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

[[nodiscard]] Status record(Database& db, const QString& account, const QString& key) {
    // Kept prepared: a retrieval records thousands of messages.
    sqlite3_stmt* insert =
        db.cachedStatement(QByteArrayLiteral("INSERT OR IGNORE INTO fetched(account, key) VALUES (?, ?)"));
    if (!insert)
        return tl::unexpected(db.lastError(QStringLiteral("record stored message")));
    const QByteArray a = account.toUtf8(), k = key.toUtf8();
    sqlite3_bind_text(insert, 1, a.constData(), int(a.size()), SQLITE_STATIC);
    sqlite3_bind_text(insert, 2, k.constData(), int(k.size()), SQLITE_STATIC);
    const int rc = sqlite3_step(insert);
    const Status done = rc == SQLITE_DONE ? Status{} : Status(tl::unexpected(db.lastError(QStringLiteral("record stored message"))));
    sqlite3_reset(insert);
    sqlite3_clear_bindings(insert);
    return done;
}

[[nodiscard]] Status forgetAll(Database& db) {
    QSqlQuery q(db.connection());
    if (!q.exec(QStringLiteral("DELETE FROM fetched")))
        return tl::unexpected(Database::errorOf(QStringLiteral("forget stored messages"), q.lastError()));
    return {};
}

[[nodiscard]] Status noteUncopied(Database& db, qint64 rowId) {
    sqlite3_stmt* note =
        db.cachedStatement(QByteArrayLiteral("INSERT OR IGNORE INTO uncopied(id, fromrow) VALUES (1, ?)"));
    if (!note)
        return tl::unexpected(db.lastError(QStringLiteral("record stored message")));
    sqlite3_bind_int64(note, 1, rowId);
    const int rc = sqlite3_step(note);
    const Status done = rc == SQLITE_DONE ? Status{} : Status(tl::unexpected(db.lastError(QStringLiteral("record stored message"))));
    sqlite3_reset(note);
    return done;
}

[[nodiscard]] Result<std::optional<qint64>> uncopiedFrom(Database& db) {
    QSqlQuery q(db.connection());
    if (!q.exec(QStringLiteral("SELECT fromrow FROM uncopied WHERE id = 1")))
        return tl::unexpected(Database::errorOf(QStringLiteral("read stored messages"), q.lastError()));
    if (!q.next())
        return std::optional<qint64>();
    return std::optional<qint64>(q.value(0).toLongLong());
}

[[nodiscard]] Status clearUncopied(Database& db) {
    QSqlQuery q(db.connection());
    if (!q.exec(QStringLiteral("DELETE FROM uncopied")))
        return tl::unexpected(Database::errorOf(QStringLiteral("copy addresses"), q.lastError()));
    return {};
}

} // namespace pelnar::fetched
