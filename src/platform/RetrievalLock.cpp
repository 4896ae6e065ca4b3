#include "platform/RetrievalLock.h"

namespace pelnar {

RetrievalLock::RetrievalLock(const QString& databasePath)
    : file_(std::make_unique<QLockFile>(pathFor(databasePath))) {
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
    if (file_->isLocked())
        return true;
    if (file_->tryLock(0))
        return true;
    heldElsewhere_ = file_->error() == QLockFile::LockFailedError;
    return false;
}

void RetrievalLock::unlock() {
    if (file_->isLocked())
        file_->unlock();
}

} // namespace pelnar
