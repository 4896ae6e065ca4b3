#include "database/BackgroundQuery.h"

#include "database/Database.h"
#include "database/Snapshot.h"
#include "database/rowreader.h"

#include <QMetaObject>
#include <sqlite3.h>

namespace pelnar {

BackgroundQuery::BackgroundQuery(QObject* parent) : QObject(parent), thread_([this]() { run(); }) {}

BackgroundQuery::~BackgroundQuery() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        ++generation_;
        pending_.reset();
        if (runningHandle_)
            sqlite3_interrupt(runningHandle_);
    }
    wake_.notify_one();
    thread_.join();
}

void BackgroundQuery::start(const QString& databasePath, const Query& query) {
    awaiting_ = true;
    {
        std::lock_guard lock(mutex_);
        pending_ = Job{databasePath, query, ++generation_};
        // sqlite3_interrupt may be called from any thread while the connection
        // is open; the worker closes it only under this mutex.
        if (runningHandle_)
            sqlite3_interrupt(runningHandle_);
    }
    wake_.notify_one();
}

void BackgroundQuery::cancel() {
    awaiting_ = false;
    std::lock_guard lock(mutex_);
    ++generation_;
    pending_.reset();
    if (runningHandle_)
        sqlite3_interrupt(runningHandle_);
}

namespace {

// A set read whole, here.
[[nodiscard]] Result<RowSet> readRows(Database& db, const Query& query) {
    auto prepared = rowreader::prepare(db, query.sql(), query.params());
    if (!prepared)
        return tl::unexpected(prepared.error());
    const bool withRowId = query.select == Query::Select::AllFields;
    RowSet rows(rowreader::columnNames(prepared->get(), withRowId));
    if (rowreader::readInto(prepared->get(), withRowId, rows) != SQLITE_DONE)
        return tl::unexpected(db.lastError(QStringLiteral("run query")));
    rows.squeeze();
    return rows;
}

} // namespace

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
            if (db && db->path() != job.path) {
                runningHandle_ = nullptr;
                db.reset();
            }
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
            runningHandle_ = snapshot ? snapshot->handle() : db->handle();
        }
        Result<RowSet> rows =
            snapshot ? rowreader::windowed(snapshot, job.query, nullptr) : readRows(*db, job.query);
        {
            std::lock_guard lock(mutex_);
            runningHandle_ = nullptr;
        }
        snapshot.reset(); // the rows hold it now, or nobody does (closed only once no interrupt can reach it)
        deliver(job, std::move(rows));
    }
    std::lock_guard lock(mutex_);
    runningHandle_ = nullptr;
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
