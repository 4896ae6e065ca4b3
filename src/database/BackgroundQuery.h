#pragma once

#include "database/Query.h"
#include "database/RowSet.h"
#include "platform/Error.h"

#include <QObject>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace pelnar {

class Database;
class Snapshot;

// Runs one query at a time on a thread of its own, on a connection of its own,
// so the window stays responsive while a million rows are searched. A new
// start() interrupts the query still running (Database/Snapshot::interrupt:
// SQLite's interrupt, PostgreSQL's cancel request): only the
// rows of the latest start() ever arrive, through finished() on the thread
// that owns this object.
class BackgroundQuery : public QObject {
    Q_OBJECT
  public:
    explicit BackgroundQuery(QObject* parent = nullptr);
    ~BackgroundQuery() override; // interrupts the running query and waits for the thread

    void start(const QString& databasePath, const Query& query);
    // The rows of the running or queued query never arrive.
    void cancel();
    // True from start() until its rows (or its failure) arrive or cancel().
    bool isBusy() const { return awaiting_; }

  signals:
    void finished(const pelnar::Query& query, std::shared_ptr<pelnar::RowSet> rows);
    void failed(const pelnar::Query& query, const QString& message);

  private:
    struct Job {
        QString path;
        Query query;
        quint64 generation = 0;
    };
    void run();
    void deliver(const Job& job, Result<RowSet> rows);
    void interruptRunning(); // under mutex_

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::optional<Job> pending_;
    quint64 generation_ = 0; // of the latest start() or cancel()
    // The worker's connection and snapshot while a query runs.
    Database* runningDb_ = nullptr;
    Snapshot* runningSnapshot_ = nullptr;
    bool stopping_ = false;
    bool awaiting_ = false; // the owner's thread only
    std::thread thread_;
};

} // namespace pelnar
