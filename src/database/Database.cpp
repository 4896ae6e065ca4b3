#include "database/Database.h"

#include "database/Checkpointer.h"
#include "database/PreparedStatement.h"
#include "database/databasefile.h"
#include "database/sqlfunctions.h"
#include "platform/filesafety.h"

#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QUuid>
#include <algorithm>
#include <mutex>
#include <sqlite3.h>

namespace pelnar {

namespace {

[[nodiscard]] Status exec(sqlite3* db, const QString& sql) {
    auto statement = PreparedStatement::prepare(db, sql.toUtf8(), QStringLiteral("prepare database"));
    if (!statement)
        return tl::unexpected(statement.error());
    return statement->run();
}

sqlite3* handleOf(const QSqlDatabase& db) {
    const QVariant handle = db.driver()->handle();
    if (handle.isValid() && qstrcmp(handle.typeName(), "sqlite3*") == 0)
        return *static_cast<sqlite3* const*>(handle.data());
    return nullptr;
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

Database::Database(QString path, QString connectionName)
    : location_(path), path_(std::move(path)), connectionName_(std::move(connectionName)),
      db_(std::make_unique<QSqlDatabase>()) {}

Database::~Database() {
    statements_.clear();
    db_->close();
    db_.reset();
    QSqlDatabase::removeDatabase(connectionName_);
    if (held_)
        filesafety::releaseDatabase(path_);
}

Error Database::errorOf(const QString& what, const QSqlError& error) {
    QString detail = error.databaseText();
    if (detail.isEmpty())
        detail = error.text();
    return Error{what, detail, detail};
}

Error Database::lastError(const QString& what) const {
    return engineError(handle_, what);
}

Result<std::unique_ptr<Database>> Database::open(const QString& text) {
    const Result<location::Location> where = location::parse(text);
    if (!where)
        return tl::unexpected(where.error());
    if (where->engine == location::Engine::Postgres)
        return fail(QStringLiteral("open database"), QStringLiteral("PostgreSQL engine not built"),
                    QStringLiteral("This version of Pelnar cannot open a PostgreSQL database yet."));
    const QString& path = where->path;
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
    std::unique_ptr<Database> d(
        new Database(path, QStringLiteral("pelnar-") + QUuid::createUuid().toString(QUuid::WithoutBraces)));
    QSqlDatabase& db = *d->db_;
    db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), d->connectionName_);
    db.setDatabaseName(path);
    // A second view or program on the same file waits for a lock instead of failing.
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(kBusyTimeoutMs));
    if (!db.open())
        return tl::unexpected(errorOf(QStringLiteral("open database"), db.lastError()));
    d->handle_ = handleOf(db);
    // From here on the program's readers and writers leave the file to SQLite.
    filesafety::holdDatabase(path);
    d->held_ = true;
    if (!d->handle_)
        return fail(QStringLiteral("open database"), QStringLiteral("The SQLite driver gave no handle."));

    // Reading the schema fails here for a file that is not an SQLite database.
    bool empty = false;
    {
        auto probe =
            PreparedStatement::prepare(d->handle_, QByteArrayLiteral("SELECT count(*) FROM sqlite_master"),
                                       QStringLiteral("open database"));
        if (!probe)
            return tl::unexpected(probe.error());
        Result<bool> row = probe->step();
        if (!row)
            return tl::unexpected(row.error());
        empty = !*row || probe->integer(0) == 0;
    }

    // WAL lets the views of two windows read while one writes. A file on a
    // read-only medium keeps its own journal mode; that is not an error.
    (void)exec(d->handle_, QStringLiteral("PRAGMA journal_mode=WAL"));
    (void)exec(d->handle_, QStringLiteral("PRAGMA synchronous=NORMAL"));

    if (isNew || empty) {
        for (const QString& sql : schema::createStatements())
            if (auto s = exec(d->handle_, sql); !s)
                return tl::unexpected(s.error());
    } else {
        addMissingFields(d->handle_);
    }
    // The tables added later are created in files made before them too. A file
    // that cannot be written still opens: only the features that need them fail.
    for (const QString& sql : schema::addedStatements())
        (void)exec(d->handle_, sql);

    // Checkpoints run on a thread of their own; the hooks watch this
    // connection's row changes for the views.
    d->checkpointer_ = Checkpointer::forFile(path);
    Checkpointer::install(d->handle_, d->checkpointer_.get());
    sqlite3_update_hook(d->handle_, rowChanged, d.get());
    sqlite3_rollback_hook(d->handle_, rolledBack, d.get());

    if (sqlfunctions::add(d->handle_) != SQLITE_OK)
        return tl::unexpected(d->lastError(QStringLiteral("open database")));
    return d;
}

Result<StatementLoan> Database::cachedStatement(const QString& sql, const QString& what) {
    auto found = statements_.find(sql);
    if (found == statements_.end()) {
        auto prepared = PreparedStatement::prepare(handle_, sql.toUtf8(), what, true);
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
    auto pragma =
        PreparedStatement::prepare(handle_, QByteArray("PRAGMA ") + name, QStringLiteral("read pragma"));
    return pragma && pragma->step().value_or(false) ? pragma->integer(0) : -1;
}

void Database::watchChanges(const void* watcher) {
    Watch& w = watches_[watcher];
    w = Watch{};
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
    if (sqlite3_exec(handle_, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK)
        return tl::unexpected(lastError(QStringLiteral("begin transaction")));
    return {};
}

Status Database::commitTransaction(const QString& what) {
    if (sqlite3_exec(handle_, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
        Error e = lastError(what);
        if (inTransaction())
            sqlite3_exec(handle_, "ROLLBACK", nullptr, nullptr, nullptr);
        return tl::unexpected(e);
    }
    return {};
}

bool Database::inTransaction() const {
    return handle_ && !sqlite3_get_autocommit(handle_);
}

Status Database::unit(const std::function<Status()>& fn) {
    sqlite3_exec(handle_, "SAVEPOINT unit", nullptr, nullptr, nullptr);
    Status done = fn();
    // A full disk may have ended the transaction already; then there is nothing to undo.
    if (!done && inTransaction())
        sqlite3_exec(handle_, "ROLLBACK TO unit", nullptr, nullptr, nullptr);
    if (inTransaction())
        sqlite3_exec(handle_, "RELEASE unit", nullptr, nullptr, nullptr);
    return done;
}

qint64 Database::lastInsertedRowId() const {
    return sqlite3_last_insert_rowid(handle_);
}

qint64 Database::changes() const {
    return sqlite3_changes64(handle_);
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

Status Database::writeTransaction(const std::function<Status()>& fn,
                                  const std::function<void(int)>& waiting) {
    WriteWait wait{waiting};
    sqlite3_busy_handler(handle_, waitForWriter, &wait);
    char* message = nullptr;
    const int rc = sqlite3_exec(handle_, "BEGIN IMMEDIATE", nullptr, nullptr, &message);
    const QString detail = QString::fromUtf8(message ? message : sqlite3_errstr(rc));
    sqlite3_free(message);
    sqlite3_busy_timeout(handle_, kBusyTimeoutMs); // the connection's own waiting again
    if (rc == SQLITE_BUSY)
        return fail(QStringLiteral("begin transaction"), detail,
                    QStringLiteral("Another program kept the database busy for %1 seconds; try again later.")
                        .arg(kWriteWaitMs / 1000));
    if (rc != SQLITE_OK)
        return fail(QStringLiteral("begin transaction"), detail, detail);
    Status s = fn();
    if (Status committed = commitTransaction(QStringLiteral("commit")); !committed)
        return committed;
    return s;
}

} // namespace pelnar
