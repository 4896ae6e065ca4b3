#include "database/Checkpointer.h"

#include <QFile>
#include <QFileInfo>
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

void Checkpointer::run() {
    sqlite3* db = nullptr;
    // Its own connection, used only on this thread; it never creates the file.
    const QByteArray file = QFile::encodeName(path_);
    if (sqlite3_open_v2(file.constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) !=
        SQLITE_OK) {
        sqlite3_close(db);
        db = nullptr;
    }
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return requested_ || stopping_; });
        if (stopping_)
            break;
        requested_ = false;
        lock.unlock();
        // A passive checkpoint copies what no reader still needs and gives up
        // instead of waiting; pages it leaves go with the next one. A failure
        // (a full disk) loses nothing: the pages stay in the log.
        if (db)
            sqlite3_wal_checkpoint_v2(db, "main", SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
        lock.lock();
    }
    lock.unlock();
    sqlite3_close(db);
}

} // namespace pelnar
