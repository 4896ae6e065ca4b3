#include "platform/mail/StreamInbox.h"

#include "platform/mail/curl.h"

namespace pelnar::mail {

namespace {

// Fetched (and parsed) ahead of the caller: enough that the connections go on
// while the caller commits and shows a group of rows, bounded in bytes too.
constexpr int kWindowMessages = 2048;
constexpr qint64 kWindowBytes = 64 * 1024 * 1024;

} // namespace

StreamInbox::StreamInbox(const ServerAccess& access, KeepGoing keepGoing, int lanes)
    : access_(access), keepGoing_(std::move(keepGoing)), laneCount_(lanes) {}

StreamInbox::~StreamInbox() {
    close();
}

Status StreamInbox::list() {
    close();
    Result<QByteArray> ca = loadCaBundle(access_.caFile);
    if (!ca)
        return tl::unexpected(ca.error());
    ca_ = *ca;
    {
        std::lock_guard lock(mutex_);
        listed_ = false;
        listError_.reset();
        listing_.clear();
    }
    queue_ = std::make_unique<FetchQueue>(kWindowMessages, kWindowBytes);
    for (int lane = 0; lane < laneCount_; ++lane) {
        queue_->laneStarted();
        lanes_.emplace_back([this, lane] { runLane(lane); });
    }
    std::unique_lock lock(mutex_);
    while (!listed_) {
        if (changed_.wait_for(lock, std::chrono::milliseconds(30)) == std::cv_status::timeout && keepGoing_) {
            lock.unlock();
            const bool goOn = keepGoing_();
            lock.lock();
            if (!goOn) {
                lock.unlock();
                close();
                return tl::unexpected(stoppedError());
            }
        }
    }
    if (listError_) {
        const Error e = *listError_;
        lock.unlock();
        close();
        return tl::unexpected(e);
    }
    ids_.clear();
    sizes_.clear();
    keys_.clear();
    for (const Listed& l : listing_) {
        ids_.push_back(l.id);
        sizes_.push_back(l.size);
        keys_.append(l.key);
    }
    lock.unlock();
    queue_->setSizes(sizes_);
    return {};
}

void StreamInbox::published(Result<std::vector<Listed>> listed) {
    std::lock_guard lock(mutex_);
    listed_ = true;
    if (listed)
        listing_ = std::move(*listed);
    else
        listError_ = listed.error();
    changed_.notify_all();
}

bool StreamInbox::awaitListing(Error& why) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return listed_ || queue_->stopFlag().load(); });
    if (!listed_ || listError_) {
        why = listError_.value_or(stoppedError());
        return false;
    }
    return true;
}

QString StreamInbox::key(qint64 index) const {
    return keys_.value(index);
}

void StreamInbox::keep(std::vector<qint64> indexes) {
    std::vector<qint64> ids, sizes;
    QStringList keys;
    for (qint64 i : indexes)
        if (i >= 0 && i < count()) {
            ids.push_back(ids_[size_t(i)]);
            sizes.push_back(sizes_[size_t(i)]);
            keys.append(keys_[i]);
        }
    ids_ = std::move(ids);
    sizes_ = std::move(sizes);
    keys_ = std::move(keys);
    if (queue_)
        queue_->setSizes(sizes_);
}

Result<MessageFields> StreamInbox::message(qint64 index) {
    if (!queue_ || index < 0 || index >= count())
        return fail(QStringLiteral("select message"), QStringLiteral("no message %1").arg(index));
    return queue_->take(index, keepGoing_);
}

void StreamInbox::close() {
    if (queue_)
        queue_->stop();
    {
        std::lock_guard lock(mutex_);
        changed_.notify_all();
    }
    for (std::thread& t : lanes_)
        if (t.joinable())
            t.join();
    lanes_.clear();
    queue_.reset();
}

QString sizeText(qint64 bytes) {
    constexpr double kMb = 1024.0 * 1024.0;
    if (bytes >= qint64(1024) * 1024 * 1024)
        return QStringLiteral("%1 GB").arg(double(bytes) / (kMb * 1024.0), 0, 'f', 1);
    if (bytes >= 1024 * 1024)
        return QStringLiteral("%1 MB").arg(double(bytes) / kMb, 0, 'f', 1);
    return QStringLiteral("%1 bytes").arg(bytes);
}

// A message over a limit is one message the mailbox will not give, not a lost
// connection: the run leaves it out and goes on, so that it cannot end every
// later run at the same place.
Error tooLarge(const ServerAccess& access, qint64 announced) {
    return Error{
        kUnreadableMessage, QStringLiteral("announced %1 bytes").arg(announced),
        QStringLiteral("The mail server %1 announced a message of %2, over the limit of %3; it was not read.")
            .arg(access.url.serverBase(), sizeText(announced), sizeText(access.maxMessageBytes))};
}

Error refusedBy(const ServerAccess& access, const QString& what, const QString& said) {
    return Error{
        what, said,
        QStringLiteral("The mail server %1 refused to %2: %3").arg(access.url.serverBase(), what, said)};
}

Error tooSlow(const ServerAccess& access) {
    return Error{
        kUnreadableMessage, QStringLiteral("too slow"),
        QStringLiteral("The mail server %1 took more than %2 seconds to send one message; it was not read.")
            .arg(access.url.serverBase())
            .arg(access.maxMessageSeconds)};
}

} // namespace pelnar::mail
