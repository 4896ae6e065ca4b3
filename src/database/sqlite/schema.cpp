#include "database/sqlite/schema.h"

#include "database/Database.h"
#include "database/PreparedStatement.h"

namespace pelnar {

namespace {

[[nodiscard]] Status exec(sqlite3* db, const QString& sql) {
    auto statement = PreparedStatement::prepare(db, sql.toUtf8(), QStringLiteral("prepare database"));
    if (!statement)
        return tl::unexpected(statement.error());
    return statement->run();
}

// Fields added since the first version: a database made before gains them
// when it is opened. A file that cannot be changed (read-only) stays as it is.
void addMissingFields(sqlite3* db) {
    auto info = PreparedStatement::prepare(db, QByteArrayLiteral("PRAGMA table_info(system)"),
                                           QStringLiteral("prepare database"));
    if (!info)
        return;
    bool any = false, hasBounce = false;
    const Status read = info->forEachRow([&](const PreparedStatement& row) {
        any = true;
        hasBounce = hasBounce || row.text(1).compare(QStringLiteral("bounce"), Qt::CaseInsensitive) == 0;
    });
    if (read && any && !hasBounce)
        (void)exec(db,
                   QStringLiteral("ALTER TABLE system ADD COLUMN bounce TEXT")); // read-only: stays as it is
}

} // namespace

QStringList schema::createStatements() {
    return {
        QStringLiteral(
            "CREATE TABLE IF NOT EXISTS system (email TEXT, name TEXT, subject TEXT, date TEXT, text TEXT, "
            "bounce TEXT)"),
        // The address list compares addresses without regard to case, so the
        // unique index refuses "A@x.com" beside "a@x.com".
        QStringLiteral("CREATE TABLE IF NOT EXISTS master (email TEXT COLLATE NOCASE, name TEXT)"),
        QStringLiteral("CREATE UNIQUE INDEX IF NOT EXISTS master_email ON master(email)"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS email (groups TEXT, groups2 TEXT)"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS import (email TEXT)"),
    };
}

QStringList schema::addedStatements() {
    return {
        // Addresses removed from master that must not come back; one entry per
        // address, compared as master compares.
        QStringLiteral(
            "CREATE TABLE IF NOT EXISTS donotmail (email TEXT COLLATE NOCASE PRIMARY KEY, date TEXT, "
            "reason TEXT, detail TEXT, block TEXT)"),
        // The messages each account's retrievals stored, by their stable key.
        QStringLiteral("CREATE TABLE IF NOT EXISTS fetched (account TEXT NOT NULL, key TEXT NOT NULL, "
                       "PRIMARY KEY (account, key)) WITHOUT ROWID"),
        // The first system row that no copy into master has taken yet (one row at most).
        QStringLiteral("CREATE TABLE IF NOT EXISTS uncopied (id INTEGER PRIMARY KEY CHECK (id = 1), "
                       "fromrow INTEGER NOT NULL)"),
        // The list's size at the last count of each day (ISO date), for the chart.
        QStringLiteral(
            "CREATE TABLE IF NOT EXISTS listsize (day TEXT PRIMARY KEY, addresses INTEGER NOT NULL)"),
        // The grid sorts master by the database, texts in byte order: these
        // give that order without sorting (a file made before gains them at
        // its first open, which takes a while for a large list).
        QStringLiteral("CREATE INDEX IF NOT EXISTS master_email_order ON master(email COLLATE BINARY)"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS master_name_order ON master(name COLLATE BINARY, email "
                       "COLLATE BINARY)"),
    };
}

Status sqliteschema::ensure(sqlite3* connection, bool isNew) {
    if (isNew) {
        for (const QString& sql : schema::createStatements())
            if (auto s = exec(connection, sql); !s)
                return s;
    } else {
        addMissingFields(connection);
    }
    // The tables added later are created in files made before them too. A file
    // that cannot be written still opens: only the features that need them fail.
    for (const QString& sql : schema::addedStatements())
        (void)exec(connection, sql);
    return {};
}

} // namespace pelnar
