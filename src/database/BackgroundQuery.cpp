#include "database/BackgroundQuery.h"

#include "database/Database.h"
#include "database/Snapshot.h"
#include "database/rowreader.h"

#include <QMetaObject>

namespace pelnar {

BackgroundQuery::BackgroundQuery(QObject* parent) : QObject(parent), thread_([this]() { run(); }) {}

BackgroundQuery::~BackgroundQuery() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        ++generation_;
        pending_.reset();
        interruptRunning();
    }
    wake_.notify_one();
    thread_.join();
}

void BackgroundQuery::start(const QString& databasePath, const Query& query) {
    awaiting_ = true;
    {
        std::lock_guard lock(mutex_);
        pending_ = Job{databasePath, query, ++generation_};
        // The worker closes its connections only under this mutex.
        interruptRunning();
    }
    wake_.notify_one();
}

void BackgroundQuery::cancel() {
    awaiting_ = false;
    std::lock_guard lock(mutex_);
    ++generation_;
    pending_.reset();
    interruptRunning();
}

void BackgroundQuery::interruptRunning() {
    if (runningSnapshot_)
        runningSnapshot_->interrupt();
    else if (runningDb_)
        runningDb_->interrupt();
}

void BackgroundQuery::run() {
    std::unique_ptr<Database> db; // opened, used and closed on this thread only
    for (;;) {
        Job job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this]() { return stopping_ || pending_.has_value(); });
            if (stopping_)
                break;
            job = std::move(*pending_);
            pending_.reset();
            if (db && db->location() != job.path)
                db.reset();
        }
        if (!db) {
            auto opened = Database::open(job.path);
            if (!opened) {
                deliver(job, tl::unexpected(opened.error()));
                continue;
            }
            db = std::move(*opened);
        }
        // A set of all fields is only counted here, on a snapshot of its own,
        // and the snapshot goes with the rows: the view reads its windows from
        // it later, on its own thread (never while this one uses it). No
        // origin: every cell is kept whole, so the rows never reach back to
        // this thread's connection once they are handed over.
        std::shared_ptr<Snapshot> snapshot;
        if (job.query.select == Query::Select::AllFields) {
            auto opened = Snapshot::open(job.path);
            if (!opened) {
                deliver(job, tl::unexpected(opened.error()));
                continue;
            }
            snapshot = std::move(*opened);
        }
        {
            std::lock_guard lock(mutex_);
            if (job.generation != generation_)
                continue; // superseded while the file opened
            runningSnapshot_ = snapshot.get();
            runningDb_ = db.get();
        }
        const Query query = job.query.on(db->engine());
        Result<RowSet> rows =
            snapshot ? rowreader::windowed(snapshot, query, nullptr) : rowreader::whole(*db, query, nullptr);
        {
            std::lock_guard lock(mutex_);
            runningSnapshot_ = nullptr;
            runningDb_ = nullptr;
        }
        snapshot.reset(); // the rows hold it now, or nobody does (closed only once no interrupt can reach it)
        deliver(job, std::move(rows));
    }
    std::lock_guard lock(mutex_);
    db.reset();
}

void BackgroundQuery::deliver(const Job& job, Result<RowSet> rows) {
    {
        std::lock_guard lock(mutex_);
        if (job.generation != generation_)
            return; // a later start() or a cancel() came first: these rows are stale
    }
    auto shared = rows ? std::make_shared<RowSet>(std::move(*rows)) : nullptr;
    const QString message = rows ? QString() : rows.error().message();
    const quint64 generation = job.generation;
    const Query query = job.query;
    // Checked again on the owner's thread: a key may have been typed meanwhile.
    QMetaObject::invokeMethod(
        this,
        [this, generation, query, shared, message]() {
            {
                std::lock_guard lock(mutex_);
                if (generation != generation_)
                    return;
            }
            awaiting_ = false;
            if (shared)
                emit finished(query, shared);
            else
                emit failed(query, message);
        },
        Qt::QueuedConnection);
}

} // namespace pelnar
