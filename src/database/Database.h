#pragma once

#include "platform/Error.h"

#include <QByteArray>
#include <QSqlDatabase>
#include <QString>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <memory>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace pelnar {

class Checkpointer;

// What this connection did to one table since Database::watchChanges(), as
// far as it can be told row by row.
struct TableChanges {
    qint64 inserted = 0;
    qint64 lowestInsertedRowId = std::numeric_limits<qint64>::max();
    qint64 updated = 0;
    std::vector<qint64> deletedRowIds; // in the order deleted
};

// One SQLite connection on a database file (WAL journal, a busy timeout so a
// second Pelnar on the same file waits instead of failing). Opening a file that
// does not exist creates it with the four tables and the unique index on
// master.email; every open adds the do-not-mail and fetched tables where they
// are missing. The program never alters or drops a table.
class Database {
public:
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    [[nodiscard]] static Result<std::unique_ptr<Database>> open(const QString& path);
    // The program's one connection on the file, opened on first use and kept
    // while anyone holds it: the views on a file share it, so that each sees
    // the others' changes row by row (see watchChanges).
    [[nodiscard]] static Result<std::shared_ptr<Database>> openShared(const QString& path);

    const QString& path() const { return path_; }
    QSqlDatabase& connection() { return db_; }
    // The engine's own handle, for reading large row sets without a QVariant per cell.
    sqlite3* handle() const { return handle_; }

    // Runs fn inside one transaction, for bulk loops. When fn fails, what it
    // stored before the failure is committed all the same and fn's error is
    // returned: the user sees what row-by-row commits would have left.
    [[nodiscard]] Status transaction(const std::function<Status()>& fn);
    // The same, taking the write lock first: while another connection holds
    // it, waiting(milliseconds waited) is called every tenth of a second, for
    // up to kWriteWaitMs; then the lock is refused with a clear error and fn
    // does not run. Inside, no row meets a lock.
    static constexpr int kWriteWaitMs = 120000;
    static constexpr int kBusyTimeoutMs = 10000; // a statement's own wait for a lock
    [[nodiscard]] Status writeTransaction(const std::function<Status()>& fn, const std::function<void(int)>& waiting);

    // A prepared statement kept for the connection's lifetime, reset and with
    // its bindings cleared before it is handed out again; null when the SQL
    // does not compile (lastError() says why).
    sqlite3_stmt* cachedStatement(const QByteArray& sql);

    // The value of an integer pragma ("data_version"); -1 when it cannot be read.
    qint64 integerPragma(const char* name) const;

    // Change watching, for views that want to bring their rows up to date
    // without reading them all again. watchChanges(watcher) starts the
    // watcher's record afresh; changesTo(watcher, table) tells what this
    // connection has done to the table since then, or nothing when that cannot
    // be told for every row: a rollback, a statement undone part-way, a delete
    // of a whole table (which SQLite does without visiting rows), a schema
    // change, or more deletes than are kept. Changes by other connections are
    // not seen here (PRAGMA data_version tells of those).
    void watchChanges(const void* watcher);
    std::optional<TableChanges> changesTo(const void* watcher, const QString& table) const;
    void stopWatching(const void* watcher);

    // A Qt SQL failure as an Error, in one place.
    static Error errorOf(const QString& what, const class QSqlError& error);
    // The engine's last failure on this connection as an Error.
    Error lastError(const QString& what) const;

private:
    Database(QString path, QString connectionName);
    static void rowChanged(void* self, int operation, const char* database, const char* table, long long rowId);
    static void rolledBack(void* self);

    struct Watch {
        bool known = true;
        qint64 rowsSeen = 0;     // row changes the hook reported
        qint64 totalChanges = 0; // sqlite3_total_changes64 at the start
        qint64 schemaVersion = 0;
        std::map<QByteArray, TableChanges> tables;
    };
    std::map<const void*, Watch> watches_;

    QString path_;
    QString connectionName_;
    QSqlDatabase db_;
    sqlite3* handle_ = nullptr;
    std::map<QByteArray, sqlite3_stmt*> statements_;
    std::shared_ptr<Checkpointer> checkpointer_;
    bool held_ = false; // registered with platform/filesafety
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
