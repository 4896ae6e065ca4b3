#pragma once

#include "database/PreparedStatement.h"
#include "database/location.h"
#include "platform/Error.h"

#include <QByteArray>
#include <QString>
#include <map>
#include <memory>

struct sqlite3;

namespace pelnar {

class Database;

// A reading connection of its own on a database with a read transaction held
// open from the first read until it is destroyed: whatever it reads is of
// that one moment, whatever other connections commit meanwhile. That is what
// lets a view read its rows in windows, long after its refresh, and still
// show the set of that refresh.
//
// SQLite: it needs the write-ahead log, where a reader blocks no writer and
// the log keeps the pages of the moment. While a snapshot is held the
// checkpointer cannot copy the later pages back into the file, so the log
// grows with what is written until the views move on (every refresh ends the
// old snapshot). In another journal mode a held read would block every
// writer: open() gives no snapshot then, and the view reads its rows whole.
//
// PostgreSQL: a connection of its own with a REPEATABLE READ, READ ONLY
// transaction, whose snapshot is taken at its first read. While it is held
// the server keeps the row versions it can see (VACUUM leaves them), the
// counterpart of the growing log; and a server set to end idle transactions
// (idle_in_transaction_session_timeout) ends it: the windows read nothing
// then, until the next refresh.
class Snapshot {
  public:
    // Null (and no error) when the database cannot hold one (an SQLite file
    // not in WAL mode).
    static Result<std::shared_ptr<Snapshot>> open(const QString& location);
    ~Snapshot(); // ends the read transaction and closes the connection
    Snapshot(const Snapshot&) = delete;
    Snapshot& operator=(const Snapshot&) = delete;

    location::Engine engine() const { return engine_; }
    // A statement prepared once for the snapshot's lifetime, lent ready to
    // bind (reset, bindings cleared when the loan ends).
    [[nodiscard]] Result<StatementLoan> statement(const QString& sql);
    // Stops what the connection runs now (it fails with an error); callable
    // from any thread while the snapshot lives.
    void interrupt();

  private:
    Snapshot() = default;
    static Result<std::shared_ptr<Snapshot>> openFile(const QString& path);
    static Result<std::shared_ptr<Snapshot>> openServer(const QString& url);
    Error lastError(const QString& what) const;

    location::Engine engine_ = location::Engine::Sqlite;
    sqlite3* handle_ = nullptr;    // SQLite: a plain connection of its own
    std::unique_ptr<Database> db_; // PostgreSQL: a connection of its own
    std::map<QByteArray, std::unique_ptr<PreparedStatement>> statements_;
};

} // namespace pelnar
