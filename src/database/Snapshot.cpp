#include "database/Snapshot.h"

#include "database/Database.h"
#include "database/sqlfunctions.h"

#include <QFile>
#include <sqlite3.h>

namespace pelnar {

Result<std::shared_ptr<Snapshot>> Snapshot::open(const QString& location) {
    auto where = location::parse(location);
    if (!where)
        return tl::unexpected(where.error());
    if (where->engine == location::Engine::Postgres)
        return openServer(location);
    return openFile(where->path);
}

Result<std::shared_ptr<Snapshot>> Snapshot::openServer(const QString& url) {
    auto opened = Database::open(url);
    if (!opened)
        return tl::unexpected(opened.error());
    std::shared_ptr<Snapshot> s(new Snapshot());
    s->engine_ = location::Engine::Postgres;
    s->db_ = std::move(*opened);
    auto begun = runStatement(*s->db_, QStringLiteral("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY"), {},
                              QStringLiteral("open database"));
    if (!begun)
        return tl::unexpected(begun.error());
    return s;
}

Result<std::shared_ptr<Snapshot>> Snapshot::openFile(const QString& path) {
    if (path.isEmpty())
        return fail(QStringLiteral("open database"), QStringLiteral("No database file is set."));
    sqlite3* raw = nullptr;
    const QByteArray file = QFile::encodeName(path);
    // Opened for writing although it never writes: the last connection to
    // close a file folds the write-ahead log back into it and removes it, and
    // that may be this one. A file that cannot be written is read all the same.
    int rc = sqlite3_open_v2(file.constData(), &raw, SQLITE_OPEN_READWRITE, nullptr);
    if (rc == SQLITE_READONLY || rc == SQLITE_CANTOPEN || rc == SQLITE_PERM) {
        sqlite3_close(raw);
        raw = nullptr;
        rc = sqlite3_open_v2(file.constData(), &raw, SQLITE_OPEN_READONLY, nullptr);
    }
    std::shared_ptr<Snapshot> s(new Snapshot());
    s->handle_ = raw;
    if (rc != SQLITE_OK)
        return tl::unexpected(s->lastError(QStringLiteral("open database")));
    sqlite3_busy_timeout(raw, Database::kBusyTimeoutMs);
    if (sqlfunctions::add(raw) != SQLITE_OK)
        return tl::unexpected(s->lastError(QStringLiteral("open database")));
    bool wal = false;
    {
        auto mode = s->statement(QStringLiteral("PRAGMA journal_mode"));
        if (!mode)
            return tl::unexpected(mode.error());
        Result<bool> row = (*mode)->step();
        if (!row)
            return tl::unexpected(row.error());
        wal = *row && (*mode)->text(0).compare(QLatin1String("wal"), Qt::CaseInsensitive) == 0;
    }
    if (!wal)
        return std::shared_ptr<Snapshot>();
    // Deferred: the moment is that of the first read after this.
    if (sqlite3_exec(raw, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK)
        return tl::unexpected(s->lastError(QStringLiteral("open database")));
    return s;
}

Snapshot::~Snapshot() {
    statements_.clear();
    if (db_) {
        // It wrote nothing: ending the transaction either way lets the
        // server forget the snapshot.
        (void)runStatement(*db_, QStringLiteral("ROLLBACK"), {}, QStringLiteral("close database"));
        return;
    }
    if (handle_ && !sqlite3_get_autocommit(handle_))
        sqlite3_exec(handle_, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(handle_);
}

Result<StatementLoan> Snapshot::statement(const QString& sql) {
    if (db_)
        return db_->cachedStatement(sql, QStringLiteral("run query"));
    const QByteArray text = sql.toUtf8();
    auto found = statements_.find(text);
    if (found == statements_.end()) {
        auto prepared = PreparedStatement::prepare(handle_, text, QStringLiteral("run query"), true);
        if (!prepared)
            return tl::unexpected(prepared.error());
        found = statements_.emplace(text, std::make_unique<PreparedStatement>(std::move(*prepared))).first;
    }
    return StatementLoan(*found->second);
}

void Snapshot::interrupt() {
    if (db_)
        db_->interrupt();
    else
        sqlite3_interrupt(handle_);
}

Error Snapshot::lastError(const QString& what) const {
    return engineError(handle_, what);
}

} // namespace pelnar
