#pragma once

#include "database/EngineConnection.h"

#include <QSqlDatabase>
#include <memory>
#include <sqlite3.h>

namespace pelnar {

class Checkpointer;

// One SQLite connection on a database file (WAL journal, a busy timeout so a
// second Pelnar on the same file waits instead of failing), opened through Qt
// SQL so that tests can also reach it with QSqlQuery. Opening creates or
// completes the schema (database/sqlite/schema.h) and registers the SQL
// functions the views use; a file that is not a Pelnar database is refused
// before anything writes to it.
class SqliteConnection final : public EngineConnection {
  public:
    [[nodiscard]] static Result<std::unique_ptr<SqliteConnection>> open(const QString& path);
    ~SqliteConnection() override;

    sqlite3* handle() const { return handle_; }
    QSqlDatabase& connection() { return *db_; }

    location::Engine engine() const override { return location::Engine::Sqlite; }
    Result<std::unique_ptr<EngineStatement>> prepare(const QString& sql, const QString& what,
                                                     bool persistent) override;
    Status begin() override;
    Status beginWrite(const std::function<void(int)>& waiting) override;
    Status commit(const QString& what) override;
    bool inTransaction() const override;
    Status unit(const std::function<Status()>& fn) override;
    // sqlite3_interrupt may be called from any thread while the connection is open.
    void interrupt() override { sqlite3_interrupt(handle_); }
    qint64 lastInsertedRowId() override;
    qint64 changes() const override;
    Error lastError(const QString& what) const override;

  private:
    SqliteConnection(QString path, QString connectionName);

    QString path_;
    QString connectionName_;
    std::unique_ptr<QSqlDatabase> db_;
    sqlite3* handle_ = nullptr;
    std::shared_ptr<Checkpointer> checkpointer_;
    bool held_ = false; // registered with platform/filesafety
};

} // namespace pelnar
