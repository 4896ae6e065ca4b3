#include "database/CommitGroups.h"

#include "database/Database.h"

#include <algorithm>

namespace pelnar {

CommitGroups::CommitGroups(Database* db, std::function<void()> show) : db_(db), show_(std::move(show)) {
    clock_.start();
}

CommitGroups::~CommitGroups() {
    (void)commit();
}

void CommitGroups::begin(qint64 index) {
    if (open_)
        return;
    if (db_)
        open_ = bool(db_->beginTransaction());
    first_ = index;
}

Status CommitGroups::rowStored(qint64 rows) {
    rows_ += rows;
    dirty_ = true;
    if (clock_.elapsed() >= std::max<qint64>(1000, 8 * lastShowMs_))
        return show();
    // A server keeps a long transaction's pages itself, and each commit there
    // waits until its log is on the disk: the group goes on to the showing.
    if (db_ && db_->engine() == location::Engine::Postgres)
        return {};
    return commit();
}

Status CommitGroups::commit() {
    const qint64 rows = std::exchange(rows_, 0);
    if (!open_)
        return {};
    open_ = false;
    // The engine ended the transaction by itself: the group is gone.
    if (!db_->inTransaction())
        return lose(rows, db_->lastError(QStringLiteral("store")));
    if (Status committed = db_->commitTransaction(QStringLiteral("store")); !committed)
        return lose(rows, committed.error());
    return {};
}

Status CommitGroups::show() {
    Status committed = commit();
    QElapsedTimer t;
    t.start();
    if (show_)
        show_();
    lastShowMs_ = t.elapsed();
    dirty_ = false;
    shown_ = true;
    clock_.restart();
    return committed;
}

Status CommitGroups::lose(qint64 rows, const Error& e) {
    lost_ += rows;
    return tl::unexpected(e);
}

} // namespace pelnar
