#pragma once

#include <QString>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

struct sqlite3;

namespace pelnar {

// Copies the write-ahead log of one database file back into the file on a
// thread of its own, so that no command waits for it.
//
// SQLite's own automatic checkpoint runs inside the commit that fills the log,
// on the committing connection: copying the pages and flushing the file to the
// disk then stalls the window, which during a retrieval of large messages
// happens every few megabytes and costs more than storing the rows. Every
// connection of the program on a file shares one Checkpointer; its commits ask
// for a checkpoint (request()) and the thread runs a passive one on its own
// connection, which never blocks readers or writers.
class Checkpointer {
  public:
    // The one Checkpointer of this file, made on first use and kept while a
    // connection holds it.
    static std::shared_ptr<Checkpointer> forFile(const QString& path);

    explicit Checkpointer(QString path);
    ~Checkpointer(); // finishes a running checkpoint, then closes
    Checkpointer(const Checkpointer&) = delete;
    Checkpointer& operator=(const Checkpointer&) = delete;

    // Asks for a checkpoint soon; returns at once.
    void request();

    // Checkpoints asked for by sqlite3_wal_hook: after a commit that leaves at
    // least this many pages in the log (SQLite's own default threshold).
    static constexpr int kPages = 1000;
    static void install(sqlite3* connection, Checkpointer* checkpointer);
    // A checkpoint that left pages in the log is tried again after these
    // pauses, doubling from the first to the longest.
    static constexpr std::chrono::milliseconds kFirstPause{50};
    static constexpr std::chrono::milliseconds kLongestPause{5000};

  private:
    void run();

    const QString path_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool requested_ = false;
    bool stopping_ = false;
    std::thread worker_; // started by the first request
};

} // namespace pelnar
