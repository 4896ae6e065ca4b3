#pragma once

#include <QString>
#include <memory>

class QLockFile;

namespace pelnar {

class Database;

// Keeps retrieval from one database to one process at a time: the window's
// "Get Emails", its schedule and a command-line run all take it, so that two of
// them never store the same Inbox twice or interleave their filter passes.
// For a database file the lock is a file beside it; a holder that died leaves
// it stale, and the next taker clears it. For a PostgreSQL database it is an
// advisory lock of the server, held on a connection of the lock's own while
// retrieving: the server lets go when that connection ends, a crash of the
// holder or a lost network included, so programs on other machines wait too.
class RetrievalLock {
  public:
    // location: the database's file path or PostgreSQL URL.
    explicit RetrievalLock(const QString& location);
    ~RetrievalLock();
    RetrievalLock(const RetrievalLock&) = delete;
    RetrievalLock& operator=(const RetrievalLock&) = delete;

    // True when this object holds the lock now (taken here or before).
    // False when another process holds it, or the lock cannot be made (a
    // folder without write access, a server that cannot be reached: then no
    // other process can store there either, and the caller may go on to meet
    // the failure itself).
    [[nodiscard]] bool tryLock();
    // Another process holds the lock (as opposed to a lock that cannot be made).
    bool heldElsewhere() const { return heldElsewhere_; }
    void unlock();

    // The lock file of a database file.
    static QString pathFor(const QString& databasePath);

  private:
    bool tryServerLock();
    QString location_;
    bool onServer_ = false;
    std::unique_ptr<QLockFile> file_;
    std::unique_ptr<Database> connection_; // holds the server's lock while set
    bool heldElsewhere_ = false;
};

} // namespace pelnar
