#include "database/sqlite/SqliteConnection.h"

#include "database/Checkpointer.h"
#include "database/Database.h"
#include "database/databasefile.h"
#include "database/sqlfunctions.h"
#include "database/sqlite/SqliteStatement.h"
#include "database/sqlite/schema.h"
#include "platform/filesafety.h"

#include <QSqlDriver>
#include <QSqlError>
#include <QUuid>

namespace pelnar {

namespace {

[[nodiscard]] Status exec(sqlite3* db, const char* sql) {
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        return tl::unexpected(engineError(db, QStringLiteral("prepare database")));
    return {};
}

sqlite3* handleOf(const QSqlDatabase& db) {
    const QVariant handle = db.driver()->handle();
    if (handle.isValid() && qstrcmp(handle.typeName(), "sqlite3*") == 0)
        return *static_cast<sqlite3* const*>(handle.data());
    return nullptr;
}

} // namespace

SqliteConnection::SqliteConnection(QString path, QString connectionName)
    : path_(std::move(path)), connectionName_(std::move(connectionName)),
      db_(std::make_unique<QSqlDatabase>()) {}

SqliteConnection::~SqliteConnection() {
    db_->close();
    db_.reset();
    QSqlDatabase::removeDatabase(connectionName_);
    if (held_)
        platform::releaseDatabase(path_);
}

Result<std::unique_ptr<SqliteConnection>> SqliteConnection::open(const QString& path) {
    // An empty name would give SQLite's private temporary database.
    if (path.isEmpty())
        return fail(QStringLiteral("open database"), QStringLiteral("No database file is set."));
    // Before anything writes: a file of another program, or no database at
    // all, is left exactly as it is (SQLite would switch it to WAL for good
    // and add the tables).
    const Result<databasefile::Kind> kind = databasefile::inspect(path);
    if (!kind)
        return tl::unexpected(kind.error());
    if (*kind == databasefile::Kind::Foreign || *kind == databasefile::Kind::NotSqlite)
        return tl::unexpected(databasefile::refusal(*kind));
    const bool isNew = *kind == databasefile::Kind::Missing || *kind == databasefile::Kind::Empty;
    std::unique_ptr<SqliteConnection> c(new SqliteConnection(
        path, QStringLiteral("pelnar-") + QUuid::createUuid().toString(QUuid::WithoutBraces)));
    QSqlDatabase& db = *c->db_;
    db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), c->connectionName_);
    db.setDatabaseName(path);
    // A second view or program on the same file waits for a lock instead of failing.
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(Database::kBusyTimeoutMs));
    if (!db.open())
        return tl::unexpected(Database::errorOf(QStringLiteral("open database"), db.lastError()));
    c->handle_ = handleOf(db);
    // From here on the program's readers and writers leave the file to SQLite.
    platform::holdDatabase(path);
    c->held_ = true;
    if (!c->handle_)
        return fail(QStringLiteral("open database"), QStringLiteral("The SQLite driver gave no handle."));

    // Reading the schema fails here for a file that is not an SQLite database.
    bool empty = false;
    {
        auto probe =
            SqliteStatement::prepare(c->handle_, QByteArrayLiteral("SELECT count(*) FROM sqlite_master"),
                                     QStringLiteral("open database"), false);
        if (!probe)
            return tl::unexpected(probe.error());
        Result<bool> row = (*probe)->step();
        if (!row)
            return tl::unexpected(row.error());
        empty = !*row || (*probe)->integer(0) == 0;
    }

    // WAL lets the views of two windows read while one writes. A file on a
    // read-only medium keeps its own journal mode; that is not an error.
    (void)exec(c->handle_, "PRAGMA journal_mode=WAL");
    (void)exec(c->handle_, "PRAGMA synchronous=NORMAL");

    if (Status made = sqliteschema::ensure(c->handle_, isNew || empty); !made)
        return tl::unexpected(made.error());

    // Checkpoints run on a thread of their own.
    c->checkpointer_ = Checkpointer::forFile(path);
    Checkpointer::install(c->handle_, c->checkpointer_.get());

    if (sqlfunctions::add(c->handle_) != SQLITE_OK)
        return tl::unexpected(c->lastError(QStringLiteral("open database")));
    return c;
}

Result<std::unique_ptr<EngineStatement>> SqliteConnection::prepare(const QString& sql, const QString& what,
                                                                   bool persistent) {
    auto prepared = SqliteStatement::prepare(handle_, sql.toUtf8(), what, persistent);
    if (!prepared)
        return tl::unexpected(prepared.error());
    return std::unique_ptr<EngineStatement>(std::move(*prepared));
}

Error SqliteConnection::lastError(const QString& what) const {
    return engineError(handle_, what);
}

Status SqliteConnection::begin() {
    if (sqlite3_exec(handle_, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK)
        return tl::unexpected(lastError(QStringLiteral("begin transaction")));
    return {};
}

Status SqliteConnection::commit(const QString& what) {
    if (sqlite3_exec(handle_, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
        Error e = lastError(what);
        if (inTransaction())
            sqlite3_exec(handle_, "ROLLBACK", nullptr, nullptr, nullptr);
        return tl::unexpected(e);
    }
    return {};
}

bool SqliteConnection::inTransaction() const {
    return handle_ && !sqlite3_get_autocommit(handle_);
}

Status SqliteConnection::unit(const std::function<Status()>& fn) {
    sqlite3_exec(handle_, "SAVEPOINT unit", nullptr, nullptr, nullptr);
    Status done = fn();
    // A full disk may have ended the transaction already; then there is nothing to undo.
    if (!done && inTransaction())
        sqlite3_exec(handle_, "ROLLBACK TO unit", nullptr, nullptr, nullptr);
    if (inTransaction())
        sqlite3_exec(handle_, "RELEASE unit", nullptr, nullptr, nullptr);
    return done;
}

qint64 SqliteConnection::lastInsertedRowId() {
    return sqlite3_last_insert_rowid(handle_);
}

qint64 SqliteConnection::changes() const {
    return sqlite3_changes64(handle_);
}

namespace {
struct WriteWait {
    std::function<void(int)> waiting;
    int waitedMs = 0;
};

// SQLite's busy handler: true to try the lock again.
int waitForWriter(void* context, int) {
    auto* wait = static_cast<WriteWait*>(context);
    if (wait->waitedMs >= Database::kWriteWaitMs)
        return 0;
    if (wait->waiting)
        wait->waiting(wait->waitedMs);
    sqlite3_sleep(100);
    wait->waitedMs += 100;
    return 1;
}
} // namespace

Status SqliteConnection::beginWrite(const std::function<void(int)>& waiting) {
    WriteWait wait{waiting};
    sqlite3_busy_handler(handle_, waitForWriter, &wait);
    char* message = nullptr;
    const int rc = sqlite3_exec(handle_, "BEGIN IMMEDIATE", nullptr, nullptr, &message);
    const QString detail = QString::fromUtf8(message ? message : sqlite3_errstr(rc));
    sqlite3_free(message);
    sqlite3_busy_timeout(handle_, Database::kBusyTimeoutMs); // the connection's own waiting again
    if (rc == SQLITE_BUSY)
        return fail(QStringLiteral("begin transaction"), detail,
                    QStringLiteral("Another program kept the database busy for %1 seconds; try again later.")
                        .arg(Database::kWriteWaitMs / 1000));
    if (rc != SQLITE_OK)
        return fail(QStringLiteral("begin transaction"), detail, detail);
    return {};
}

} // namespace pelnar
