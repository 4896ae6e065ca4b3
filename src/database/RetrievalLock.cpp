#include "database/RetrievalLock.h"

#include "database/Database.h"
#include "database/PreparedStatement.h"
#include "database/location.h"

#include <QLockFile>

namespace pelnar {

namespace {

// The server's advisory lock of retrieval: key 3 in Pelnar's space of
// two-number keys (0x50454c4e, "PELN"), beside the engine's write lock (1) and
// schema creation (2). Advisory locks belong to one database, so lists on other
// databases of the same server never meet.
const QString kTryLock =
    QStringLiteral("SELECT CASE WHEN pg_try_advisory_lock(1346718798, 3) THEN 1 ELSE 0 END");

} // namespace

RetrievalLock::RetrievalLock(const QString& location) : location_(location) {
    const Result<location::Location> parsed = location::parse(location);
    onServer_ = parsed && parsed->engine == location::Engine::Postgres;
    if (onServer_)
        return;
    file_ = std::make_unique<QLockFile>(pathFor(location));
    // A retrieval can take hours on a large Inbox: the lock goes stale only
    // when its holder is gone, never by age.
    file_->setStaleLockTime(0);
}

RetrievalLock::~RetrievalLock() = default;

QString RetrievalLock::pathFor(const QString& databasePath) {
    // Not "-journal", "-wal" or "-shm": those names are the database engine's.
    return databasePath + QStringLiteral("-retrieving");
}

bool RetrievalLock::tryLock() {
    heldElsewhere_ = false;
    if (onServer_)
        return tryServerLock();
    if (file_->isLocked())
        return true;
    if (file_->tryLock(0))
        return true;
    heldElsewhere_ = file_->error() == QLockFile::LockFailedError;
    return false;
}

bool RetrievalLock::tryServerLock() {
    if (connection_)
        return true;
    Result<std::unique_ptr<Database>> opened = Database::open(location_);
    if (!opened)
        return false;
    Result<PreparedStatement> query =
        PreparedStatement::prepare(**opened, kTryLock, QStringLiteral("Taking the retrieval lock"));
    if (!query)
        return false;
    const Result<bool> row = query->step();
    if (!row || !*row)
        return false;
    if (query->integer(0) != 1) {
        heldElsewhere_ = true;
        return false;
    }
    connection_ = std::move(*opened);
    return true;
}

void RetrievalLock::unlock() {
    // Closing the connection ends its session, and with it the server's lock.
    connection_.reset();
    if (file_ && file_->isLocked())
        file_->unlock();
}

} // namespace pelnar
