#include "database/fetchedmessages.h"

#include "database/Database.h"
#include "database/PreparedStatement.h"

namespace pelnar::fetched {

Result<QSet<QString>> keysOf(Database& db, const QString& account) {
    auto q = PreparedStatement::prepare(db, QStringLiteral("SELECT key FROM fetched WHERE account = ?"),
                                        {account}, QStringLiteral("read stored messages"));
    if (!q)
        return tl::unexpected(q.error());
    QSet<QString> keys;
    if (Status read = q->forEachRow([&](const PreparedStatement& row) { keys.insert(row.text(0)); }); !read)
        return tl::unexpected(read.error());
    return keys;
}

Status record(Database& db, const QString& account, const QString& key) {
    // Kept prepared: a retrieval records thousands of messages.
    auto insert = db.cachedStatement(
        QStringLiteral("INSERT INTO fetched(account, key) VALUES (?, ?) ON CONFLICT DO NOTHING"),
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
    return runStatement(db, QStringLiteral("DELETE FROM fetched"), {},
                        QStringLiteral("forget stored messages"))
        .map([](qint64) {});
}

Status noteUncopied(Database& db, qint64 rowId) {
    auto note = db.cachedStatement(
        QStringLiteral("INSERT INTO uncopied(id, fromrow) VALUES (1, ?) ON CONFLICT DO NOTHING"),
        QStringLiteral("record stored message"));
    if (!note)
        return tl::unexpected(note.error());
    if (Status bound = (*note)->bind(1, rowId); !bound)
        return bound;
    return (*note)->run();
}

Result<std::optional<qint64>> uncopiedFrom(Database& db) {
    auto q = PreparedStatement::prepare(db, QStringLiteral("SELECT fromrow FROM uncopied WHERE id = 1"),
                                        QStringLiteral("read stored messages"));
    if (!q)
        return tl::unexpected(q.error());
    Result<bool> row = q->step();
    if (!row)
        return tl::unexpected(row.error());
    return *row ? std::optional<qint64>(q->integer(0)) : std::optional<qint64>();
}

Status clearUncopied(Database& db) {
    return runStatement(db, QStringLiteral("DELETE FROM uncopied"), {}, QStringLiteral("copy addresses"))
        .map([](qint64) {});
}

} // namespace pelnar::fetched
