#pragma once

#include "database/PreparedStatement.h"
#include "database/location.h"
#include "platform/Error.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class QSqlDatabase;
class QSqlError;
struct sqlite3;

namespace pelnar {

class EngineConnection;
class PostgresConnection;
class SessionPasswords;
class SqliteConnection;

// What this connection did to one table since Database::watchChanges(), as
// far as it can be told row by row.
struct TableChanges {
    qint64 inserted = 0;
    qint64 lowestInsertedRowId = std::numeric_limits<qint64>::max();
    qint64 updated = 0;
    std::vector<qint64> deletedRowIds; // in the order deleted
};

// One connection to a Pelnar database, on either engine: an SQLite file
// (database/sqlite/SqliteConnection.h: WAL journal, a busy timeout so a
// second Pelnar on the same file waits instead of failing) or a PostgreSQL
// database. Opening a database that does not exist yet creates the four
// tables and the unique index on master.email; every open adds the
// do-not-mail and fetched tables where they are missing. The program never
// alters or drops a table. A database that is not Pelnar's (another
// program's SQLite file, or no SQLite file) is refused before anything writes
// to it (database/databasefile.h). Whether a new database may be made is for
// the caller to settle first.
class Database {
  public:
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // location: a file path or a PostgreSQL URL (database/location.h).
    [[nodiscard]] static Result<std::unique_ptr<Database>> open(const QString& location);
    // The program's one connection on the file, opened on first use and kept
    // while anyone holds it: the views on a file share it, so that each sees
    // the others' changes row by row (see watchChanges).
    [[nodiscard]] static Result<std::shared_ptr<Database>> openShared(const QString& location);

    // Where a PostgreSQL server's password comes from when libpq's own
    // (~/.pgpass, PGPASSFILE) does not sign on: the program installs its
    // passwords of this run once, before it opens a database; null: none.
    static void usePasswords(SessionPasswords* passwords);

    location::Engine engine() const { return engine_; }
    // The text the database was opened with (a file path or a URL), and for
    // the file engine the file itself; features that work on the file
    // (backup, checkpoints, the file checks) apply to the file engine only.
    const QString& location() const { return location_; }
    const QString& path() const { return path_; }
    // Stops the statement running on this connection now (it fails); callable
    // from any thread while the connection is open.
    void interrupt();
    // The Qt SQL connection and SQLite's own handle, for the parts of the
    // database layer (and tests) that work on the file engine only; on
    // PostgreSQL the handle is null and the Qt SQL connection is not open.
    // The layers above ask for operations instead.
    QSqlDatabase& connection();
    sqlite3* handle() const { return handle_; }
    // The PostgreSQL connection, for the parts of the database layer that
    // work on that engine only (COPY); null on the file engine.
    PostgresConnection* postgres() const { return postgres_; }

    // Runs fn inside one transaction, for bulk loops. When fn fails, what it
    // stored before the failure is committed all the same and fn's error is
    // returned: the user sees what row-by-row commits would have left. On
    // PostgreSQL a statement that fails ends the transaction on the server,
    // and then nothing of it is stored (the commit says what failed); a
    // failure in a unit() is undone alone there too.
    [[nodiscard]] Status transaction(const std::function<Status()>& fn);
    // The same, taking the write lock first: while another connection holds
    // it, waiting(milliseconds waited) is called every tenth of a second, for
    // up to kWriteWaitMs; then the lock is refused with a clear error and fn
    // does not run. Inside, no row meets a lock.
    static constexpr int kWriteWaitMs = 120000;
    static constexpr int kBusyTimeoutMs = 10000; // a statement's own wait for a lock
    [[nodiscard]] Status writeTransaction(const std::function<Status()>& fn,
                                          const std::function<void(int)>& waiting);

    // The steps of a transaction, for loops that commit in groups of their
    // own (see CommitGroups). A failed commit rolls back and says why.
    [[nodiscard]] Status beginTransaction();
    [[nodiscard]] Status commitTransaction(const QString& what);
    // True while a transaction is open on this connection; false also after
    // the engine rolled one back by itself (a full disk, an I/O error).
    bool inTransaction() const;
    // Runs fn as one unit inside the open transaction: when fn fails, what it
    // did is undone and the rest of the transaction stays.
    [[nodiscard]] Status unit(const std::function<Status()>& fn);
    // The row id of this connection's last inserted row, and the rows the
    // last statement changed.
    qint64 lastInsertedRowId() const;
    qint64 changes() const;

    // A prepared statement kept for the connection's lifetime, for statements
    // that row loops run thousands of times; lent for one use.
    [[nodiscard]] Result<StatementLoan> cachedStatement(const QString& sql, const QString& what);

    // The value of an SQLite integer pragma ("data_version"); -1 when it
    // cannot be read, and on PostgreSQL.
    qint64 integerPragma(const char* name) const;

    // Change watching, for views that want to bring their rows up to date
    // without reading them all again. watchChanges(watcher) starts the
    // watcher's record afresh; changesTo(watcher, table) tells what this
    // connection has done to the table since then, or nothing when that cannot
    // be told for every row: a rollback, a statement undone part-way, a delete
    // of a whole table (which SQLite does without visiting rows), a schema
    // change, or more deletes than are kept. Changes by other connections are
    // not seen here (PRAGMA data_version tells of those). On PostgreSQL the
    // changes are never known this way.
    void watchChanges(const void* watcher);
    std::optional<TableChanges> changesTo(const void* watcher, const QString& table) const;
    void stopWatching(const void* watcher);

    // A Qt SQL failure as an Error (Qt SQL only opens the connection; the
    // engine's own failures go through engineError in database/PreparedStatement.h).
    static Error errorOf(const QString& what, const QSqlError& error);
    // The engine's last failure on this connection as an Error.
    Error lastError(const QString& what) const;

  private:
    friend class PreparedStatement;
    explicit Database(std::unique_ptr<EngineConnection> connection);
    EngineConnection& engineConnection() { return *connection_; }
    static void rowChanged(void* self, int operation, const char* database, const char* table,
                           long long rowId);
    static void rolledBack(void* self);

    struct Watch {
        bool known = true;
        qint64 rowsSeen = 0;     // row changes the hook reported
        qint64 totalChanges = 0; // sqlite3_total_changes64 at the start
        qint64 schemaVersion = 0;
        std::map<QByteArray, TableChanges> tables;
    };
    std::map<const void*, Watch> watches_;

    location::Engine engine_ = location::Engine::Sqlite;
    QString location_;
    QString path_;
    std::unique_ptr<EngineConnection> connection_;
    SqliteConnection* sqlite_ = nullptr; // connection_ on the file engine
    sqlite3* handle_ = nullptr;
    PostgresConnection* postgres_ = nullptr; // connection_ on the server engine
    // Declared after the connection: the statements go first.
    std::map<QString, std::unique_ptr<PreparedStatement>> statements_;
};

// The schema, for tests and tools.
namespace schema {
inline const QString System = QStringLiteral("system");
inline const QString Master = QStringLiteral("master");
inline const QString Groups = QStringLiteral("email");
inline const QString Import = QStringLiteral("import");
QStringList createStatements();
// The do-not-mail list and the record of fetched (and not yet copied) messages, created on every
// open (IF NOT EXISTS), also in files made before they existed.
inline const QString DoNotMail = QStringLiteral("donotmail");
inline const QString Fetched = QStringLiteral("fetched");
inline const QString Uncopied = QStringLiteral("uncopied");
QStringList addedStatements();
} // namespace schema

} // namespace pelnar
