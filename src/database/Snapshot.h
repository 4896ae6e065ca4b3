#pragma once

#include "platform/Error.h"

#include <QByteArray>
#include <QString>
#include <map>
#include <memory>

struct sqlite3;
struct sqlite3_stmt;

namespace pelnar {

// A reading connection of its own on a database file with a read transaction
// held open from the first read until it is destroyed: whatever it reads is
// of that one moment, whatever other connections commit meanwhile. That is
// what lets a view read its rows in windows, long after its refresh, and
// still show the set of that refresh.
//
// It needs the write-ahead log: there, a reader blocks no writer, and the log
// keeps the pages of the moment. While a snapshot is held the checkpointer
// cannot copy the later pages back into the file, so the log grows with what
// is written until the views move on (every refresh ends the old snapshot).
// In another journal mode a held read would block every writer: open() gives
// no snapshot then, and the view reads its rows whole instead.
class Snapshot {
  public:
    // Null (and no error) when the file is not in WAL mode.
    static Result<std::shared_ptr<Snapshot>> open(const QString& path);
    ~Snapshot(); // ends the read transaction and closes the connection
    Snapshot(const Snapshot&) = delete;
    Snapshot& operator=(const Snapshot&) = delete;

    sqlite3* handle() const { return handle_; }
    // A statement prepared once for the snapshot's lifetime, reset and with
    // its bindings cleared; null when the SQL does not compile.
    sqlite3_stmt* statement(const QString& sql);
    Error lastError(const QString& what) const;

  private:
    explicit Snapshot(sqlite3* handle) : handle_(handle) {}
    sqlite3* handle_;
    std::map<QByteArray, sqlite3_stmt*> statements_;
};

} // namespace pelnar
