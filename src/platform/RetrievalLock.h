#pragma once

#include <QLockFile>
#include <QString>
#include <memory>

namespace pelnar {

// Keeps retrieval from one database to one process at a time: the window's
// "Get Emails", its schedule and a command-line run all take it, so that two of
// them never store the same Inbox twice or interleave their filter passes.
// The lock is a file beside the database; a holder that died leaves it stale,
// and the next taker clears it.
class RetrievalLock {
  public:
    explicit RetrievalLock(const QString& databasePath);
    ~RetrievalLock();
    RetrievalLock(const RetrievalLock&) = delete;
    RetrievalLock& operator=(const RetrievalLock&) = delete;

    // True when this object holds the lock now (taken here or before).
    // False when another process holds it, or the lock file cannot be made
    // (a folder without write access: then no other process can store there
    // either, and the caller may go on).
    [[nodiscard]] bool tryLock();
    // Another process holds the lock (as opposed to a folder we cannot write).
    bool heldElsewhere() const { return heldElsewhere_; }
    void unlock();

    // The lock file of a database.
    static QString pathFor(const QString& databasePath);

  private:
    std::unique_ptr<QLockFile> file_;
    bool heldElsewhere_ = false;
};

} // namespace pelnar
