#include "database/Database.h"

#include "database/EngineConnection.h"
#include "database/PreparedStatement.h"
#include "database/postgres/PostgresConnection.h"
#include "database/sqlite/SqliteConnection.h"

#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <algorithm>
#include <atomic>
#include <mutex>
#include <sqlite3.h>

namespace pelnar {

Database::Database(std::unique_ptr<EngineConnection> connection)
    : engine_(connection->engine()), connection_(std::move(connection)) {}

Database::~Database() {
    statements_.clear();
    connection_.reset();
}

QSqlDatabase& Database::connection() {
    static QSqlDatabase none; // never opened: for an engine Qt SQL does not reach
    return sqlite_ ? sqlite_->connection() : none;
}

Error Database::errorOf(const QString& what, const QSqlError& error) {
    QString detail = error.databaseText();
    if (detail.isEmpty())
        detail = error.text();
    return Error{what, detail, detail};
}

Error Database::lastError(const QString& what) const {
    return connection_->lastError(what);
}

namespace {
std::atomic<SessionPasswords*> sessionPasswords{nullptr};
} // namespace

void Database::usePasswords(SessionPasswords* passwords) {
    sessionPasswords = passwords;
}

Result<std::unique_ptr<Database>> Database::open(const QString& text) {
    const Result<location::Location> where = location::parse(text);
    if (!where)
        return tl::unexpected(where.error());
    if (where->engine == location::Engine::Postgres) {
        auto connected = PostgresConnection::open(where->url, sessionPasswords.load());
        if (!connected)
            return tl::unexpected(connected.error());
        PostgresConnection* postgres = connected->get();
        std::unique_ptr<Database> d(new Database(std::move(*connected)));
        d->location_ = text;
        d->postgres_ = postgres;
        return d;
    }
    auto opened = SqliteConnection::open(where->path);
    if (!opened)
        return tl::unexpected(opened.error());
    SqliteConnection* sqlite = opened->get();
    std::unique_ptr<Database> d(new Database(std::move(*opened)));
    d->location_ = text;
    d->path_ = where->path;
    d->sqlite_ = sqlite;
    d->handle_ = sqlite->handle();
    // The hooks watch this connection's row changes for the views.
    sqlite3_update_hook(d->handle_, rowChanged, d.get());
    sqlite3_rollback_hook(d->handle_, rolledBack, d.get());
    return d;
}

Result<StatementLoan> Database::cachedStatement(const QString& sql, const QString& what) {
    auto found = statements_.find(sql);
    if (found == statements_.end()) {
        auto prepared = connection_->prepare(sql, what, true);
        if (!prepared)
            return tl::unexpected(prepared.error());
        found = statements_.emplace(sql, std::make_unique<PreparedStatement>(std::move(*prepared))).first;
    }
    return StatementLoan(*found->second);
}

namespace {
// Deleted row ids kept per watch; a larger delete makes the changes unknown,
// and a view reads its rows again.
constexpr size_t kDeletesWatched = 100000;

QByteArray tableKey(const char* table) {
    return QByteArray(table).toLower();
}
} // namespace

void Database::rowChanged(void* self, int operation, const char* database, const char* table,
                          long long rowId) {
    auto& watches = static_cast<Database*>(self)->watches_;
    if (watches.empty())
        return;
    const bool main = qstrcmp(database, "main") == 0;
    const QByteArray key = tableKey(table);
    for (auto& [watcher, w] : watches) {
        ++w.rowsSeen;
        if (!w.known)
            continue;
        if (!main) {
            w.known = false;
            continue;
        }
        TableChanges& t = w.tables[key];
        switch (operation) {
        case SQLITE_INSERT:
            ++t.inserted;
            t.lowestInsertedRowId = std::min<qint64>(t.lowestInsertedRowId, rowId);
            break;
        case SQLITE_UPDATE:
            ++t.updated;
            break;
        case SQLITE_DELETE:
            if (t.deletedRowIds.size() >= kDeletesWatched)
                w.known = false;
            else
                t.deletedRowIds.push_back(rowId);
            break;
        default:
            w.known = false;
            break;
        }
    }
}

void Database::rolledBack(void* self) {
    for (auto& [watcher, w] : static_cast<Database*>(self)->watches_)
        w.known = false;
}

qint64 Database::integerPragma(const char* name) const {
    if (!handle_)
        return -1;
    auto pragma =
        PreparedStatement::prepare(handle_, QByteArray("PRAGMA ") + name, QStringLiteral("read pragma"));
    return pragma && pragma->step().value_or(false) ? pragma->integer(0) : -1;
}

void Database::watchChanges(const void* watcher) {
    Watch& w = watches_[watcher];
    w = Watch{};
    if (!handle_) {
        w.known = false; // only SQLite's hooks tell row changes
        return;
    }
    w.totalChanges = sqlite3_total_changes64(handle_);
    w.schemaVersion = integerPragma("schema_version");
}

void Database::stopWatching(const void* watcher) {
    watches_.erase(watcher);
}

std::optional<TableChanges> Database::changesTo(const void* watcher, const QString& table) const {
    const auto found = watches_.find(watcher);
    if (found == watches_.end())
        return std::nullopt;
    const Watch& w = found->second;
    // Every row change a statement completed must have passed the hook: a
    // whole-table delete and a statement undone part-way make the counts differ.
    if (!w.known || sqlite3_total_changes64(handle_) - w.totalChanges != w.rowsSeen ||
        integerPragma("schema_version") != w.schemaVersion)
        return std::nullopt;
    const auto changes = w.tables.find(table.toUtf8().toLower());
    return changes == w.tables.end() ? TableChanges{} : changes->second;
}

Result<std::shared_ptr<Database>> Database::openShared(const QString& text) {
    static std::mutex mutex;
    static std::map<QString, std::weak_ptr<Database>> open;
    const Result<location::Location> where = location::parse(text);
    if (!where)
        return tl::unexpected(where.error());
    const QString& path = where->path;
    const QString key = where->engine == location::Engine::Postgres ? where->url
                        : path.isEmpty()                            ? path
                                                                    : QFileInfo(path).absoluteFilePath();
    std::lock_guard lock(mutex);
    if (std::shared_ptr<Database> found = open[key].lock())
        return found;
    auto opened = Database::open(text);
    if (!opened)
        return tl::unexpected(opened.error());
    std::shared_ptr<Database> db = std::move(*opened);
    open[key] = db;
    return db;
}

Status Database::beginTransaction() {
    return connection_->begin();
}

Status Database::commitTransaction(const QString& what) {
    return connection_->commit(what);
}

bool Database::inTransaction() const {
    return connection_->inTransaction();
}

Status Database::unit(const std::function<Status()>& fn) {
    return connection_->unit(fn);
}

void Database::interrupt() {
    connection_->interrupt();
}

qint64 Database::lastInsertedRowId() const {
    return connection_->lastInsertedRowId();
}

qint64 Database::changes() const {
    return connection_->changes();
}

Status Database::transaction(const std::function<Status()>& fn) {
    if (Status begun = beginTransaction(); !begun)
        return begun;
    // A failure part-way keeps the rows stored before it, as if each row had
    // been committed on its own; only a failed commit undoes the work.
    Status s = fn();
    if (Status committed = commitTransaction(QStringLiteral("commit")); !committed)
        return committed;
    return s;
}

Status Database::writeTransaction(const std::function<Status()>& fn,
                                  const std::function<void(int)>& waiting) {
    if (Status begun = connection_->beginWrite(waiting); !begun)
        return begun;
    Status s = fn();
    if (Status committed = commitTransaction(QStringLiteral("commit")); !committed)
        return committed;
    return s;
}

} // namespace pelnar
