#include "database/Checkpointer.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <map>
#include <sqlite3.h>

namespace pelnar {

namespace {

QString keyOf(const QString& path) {
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? info.absoluteFilePath() : canonical;
}

int onCommit(void* checkpointer, sqlite3*, const char* database, int pages) {
    if (pages >= Checkpointer::kPages && qstrcmp(database, "main") == 0)
        static_cast<Checkpointer*>(checkpointer)->request();
    return SQLITE_OK;
}

} // namespace

std::shared_ptr<Checkpointer> Checkpointer::forFile(const QString& path) {
    static std::mutex registryMutex;
    static std::map<QString, std::weak_ptr<Checkpointer>> registry;
    const QString key = keyOf(path);
    std::lock_guard lock(registryMutex);
    std::shared_ptr<Checkpointer> found = registry[key].lock();
    if (!found) {
        found = std::make_shared<Checkpointer>(key);
        registry[key] = found;
    }
    return found;
}

Checkpointer::Checkpointer(QString path) : path_(std::move(path)) {}

Checkpointer::~Checkpointer() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (worker_.joinable())
        worker_.join();
}

void Checkpointer::install(sqlite3* connection, Checkpointer* checkpointer) {
    // Replaces SQLite's automatic checkpoint on this connection.
    sqlite3_wal_hook(connection, onCommit, checkpointer);
}

void Checkpointer::request() {
    {
        std::lock_guard lock(mutex_);
        requested_ = true;
        if (!worker_.joinable())
            worker_ = std::thread([this] { run(); });
    }
    wake_.notify_all();
}

namespace {

// A connection that has not read the file yet does not know it is in WAL
// mode: a checkpoint asked of it does nothing and says so (a log of -1
// frames). One read, the first time and again after such an answer, opens
// the log.
int passiveCheckpoint(sqlite3* db, int& logFrames, int& copiedFrames) {
    int rc = sqlite3_wal_checkpoint_v2(db, "main", SQLITE_CHECKPOINT_PASSIVE, &logFrames, &copiedFrames);
    if (rc == SQLITE_OK && logFrames < 0) {
        sqlite3_exec(db, "SELECT 1 FROM sqlite_master LIMIT 1", nullptr, nullptr, nullptr);
        rc = sqlite3_wal_checkpoint_v2(db, "main", SQLITE_CHECKPOINT_PASSIVE, &logFrames, &copiedFrames);
    }
    return rc;
}

} // namespace

void Checkpointer::run() {
    sqlite3* db = nullptr;
    // Its own connection, used only on this thread; it never creates the file.
    const QByteArray file = QFile::encodeName(path_);
    if (sqlite3_open_v2(file.constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) !=
        SQLITE_OK) {
        sqlite3_close(db);
        db = nullptr;
    }
    // While a reader holds pages of the log (a view's snapshot, another
    // process) a passive checkpoint copies only what lies before them; the
    // rest is tried again after a pause that grows while nothing changes, and
    // at once on the next request.
    std::chrono::milliseconds retry{0};
    std::unique_lock lock(mutex_);
    for (;;) {
        auto due = [this] { return requested_ || stopping_; };
        if (retry.count() == 0)
            wake_.wait(lock, due);
        else
            wake_.wait_for(lock, retry, due);
        if (stopping_)
            break;
        requested_ = false;
        lock.unlock();
        // A passive checkpoint gives up instead of waiting, and never blocks
        // readers or writers. A failure (a full disk) loses nothing: the pages
        // stay in the log.
        int logFrames = 0, copiedFrames = 0;
        const int rc = db ? passiveCheckpoint(db, logFrames, copiedFrames) : SQLITE_ERROR;
        const bool left = rc == SQLITE_BUSY || (rc == SQLITE_OK && copiedFrames < logFrames);
        retry =
            !left ? std::chrono::milliseconds(0) : std::min(kLongestPause, std::max(kFirstPause, retry * 2));
        lock.lock();
    }
    lock.unlock();
    sqlite3_close(db);
}

} // namespace pelnar
