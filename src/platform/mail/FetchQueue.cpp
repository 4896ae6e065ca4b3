#include "platform/mail/FetchQueue.h"

#include "platform/mail/gmime.h"
#include "platform/mail/messagefields.h"

#include <algorithm>
#include <exception>

namespace pelnar::mail {

namespace {

// Reading a message's fields costs about a tenth of a millisecond of CPU
// (GMime; ordinary mail is told from returned mail at a glance): four threads
// read several times what the connections bring, and fewer threads than that
// would leave a core idle whenever one waits. Two at least, so that on a
// machine of two cores reading goes on while the caller's thread stores rows.
int parseThreadCount() {
    return std::clamp(int(std::thread::hardware_concurrency()) / 4, 2, 4);
}

// The lanes are woken when the caller has moved this many messages on (or
// jumped), not at every message: a run is a hundred messages anyway.
constexpr qint64 kLaneWakeStep = 32;

// How often a waiting take() lets the caller's keepGoing run.
constexpr auto kSlice = std::chrono::milliseconds(30);

[[nodiscard]] Result<MessageFields> parse(const QByteArray& raw, const std::optional<QDateTime>& received) {
    // An exception must not end a parse thread (and with it the program); it
    // becomes that message's error, as it would have been on the caller's thread.
    try {
        return readMessageFields(raw, received);
    } catch (const std::exception& e) {
        return fail(QStringLiteral("read message"), QString::fromLocal8Bit(e.what()));
    } catch (...) {
        return fail(QStringLiteral("read message"), QStringLiteral("unknown error"));
    }
}

} // namespace

FetchQueue::FetchQueue(int windowMessages, qint64 windowBytes)
    : windowMessages_(std::max(1, windowMessages)), windowBytes_(std::max<qint64>(1, windowBytes)) {
    ensureGmimeInitialised(); // before any parse thread parses
    try {
        for (int i = parseThreadCount(); i > 0; --i)
            parsers_.emplace_back([this] { parseLoop(); });
    } catch (...) {
        stop();
        throw;
    }
}

FetchQueue::~FetchQueue() {
    stop();
}

void FetchQueue::setSizes(std::vector<qint64> sizes) {
    std::lock_guard lock(mutex_);
    prefix_.assign(sizes.size() + 1, 0);
    for (size_t i = 0; i < sizes.size(); ++i)
        prefix_[i + 1] = prefix_[i] + std::max<qint64>(0, sizes[i]);
    state_.assign(sizes.size(), Open);
}

qint64 FetchQueue::count() const {
    std::lock_guard lock(mutex_);
    return qint64(state_.size());
}

void FetchQueue::stop() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    changed_.notify_all();
    laneWork_.notify_all();
    parseWork_.notify_all();
    for (std::thread& t : parsers_)
        if (t.joinable())
            t.join();
}

void FetchQueue::laneStarted() {
    std::lock_guard lock(mutex_);
    ++lanes_;
}

void FetchQueue::laneEnded(const Error& e) {
    {
        std::lock_guard lock(mutex_);
        if (--lanes_ <= 0 && !lanesGone_)
            lanesGone_ = e;
    }
    changed_.notify_all();
}

bool FetchQueue::inWindowLocked(qint64 index) const {
    if (index < wanted_ || index >= wanted_ + windowMessages_ || index >= qint64(state_.size()))
        return false;
    // The message the caller waits for always fits, however large.
    return index == wanted_ || prefix_[size_t(index + 1)] - prefix_[size_t(wanted_)] <= windowBytes_;
}

bool FetchQueue::hasRunLocked() const {
    if (!started_)
        return false;
    const qint64 end = std::min<qint64>(qint64(state_.size()), wanted_ + windowMessages_);
    for (qint64 i = wanted_; i < end && inWindowLocked(i); ++i)
        if (state_[size_t(i)] == Open)
            return true;
    return false;
}

std::optional<std::pair<qint64, qint64>> FetchQueue::runLocked(int maxCount, qint64 maxBytes) {
    const qint64 end = std::min<qint64>(qint64(state_.size()), wanted_ + windowMessages_);
    qint64 first = wanted_;
    while (first < end && state_[size_t(first)] != Open)
        ++first;
    if (first >= end || !inWindowLocked(first))
        return std::nullopt;
    qint64 last = first;
    while (last + 1 < end && last + 1 - first < maxCount && state_[size_t(last + 1)] == Open &&
           inWindowLocked(last + 1) && prefix_[size_t(last + 2)] - prefix_[size_t(first)] <= maxBytes)
        ++last;
    for (qint64 i = first; i <= last; ++i)
        state_[size_t(i)] = Asked;
    return std::pair{first, last};
}

std::optional<std::pair<qint64, qint64>> FetchQueue::nextRun(int maxCount, qint64 maxBytes) {
    std::unique_lock lock(mutex_);
    laneWork_.wait(lock, [&] { return stop_ || hasRunLocked(); });
    if (stop_)
        return std::nullopt;
    return runLocked(maxCount, maxBytes);
}

std::optional<std::pair<qint64, qint64>> FetchQueue::nextRunNow(int maxCount, qint64 maxBytes) {
    std::lock_guard lock(mutex_);
    if (stop_ || !hasRunLocked())
        return std::nullopt;
    return runLocked(maxCount, maxBytes);
}

void FetchQueue::deliver(qint64 index, QByteArray raw, std::optional<QDateTime> received) {
    std::lock_guard lock(mutex_);
    if (index < 0 || index >= qint64(state_.size()))
        return;
    if (!inWindowLocked(index) || ready_.count(index)) {
        state_[size_t(index)] = Open; // the caller moved elsewhere: asked for again when needed
        return;
    }
    state_[size_t(index)] = Held;
    unparsed_.insert_or_assign(index, Raw{std::move(raw), std::move(received)});
    parseWork_.notify_one();
}

void FetchQueue::failed(qint64 index, const Error& e) {
    {
        std::lock_guard lock(mutex_);
        if (index < 0 || index >= qint64(state_.size()))
            return;
        if (!inWindowLocked(index)) {
            state_[size_t(index)] = Open;
            return;
        }
        state_[size_t(index)] = Held;
        ready_.insert_or_assign(index, tl::unexpected(e));
    }
    changed_.notify_all();
}

void FetchQueue::parseLoop() {
    std::unique_lock lock(mutex_);
    for (;;) {
        parseWork_.wait(lock, [&] { return stop_ || !unparsed_.empty(); });
        if (stop_)
            return;
        // The lowest index first: that is the one the caller takes next.
        auto job = unparsed_.extract(unparsed_.begin());
        state_[size_t(job.key())] = Parsing;
        lock.unlock();
        Result<MessageFields> fields = parse(job.mapped().bytes, job.mapped().received);
        job.mapped().bytes = QByteArray(); // the raw bytes go before the lock is taken again
        lock.lock();
        const qint64 index = job.key();
        if (state_[size_t(index)] != Parsing)
            continue; // moved out of the window and asked for again meanwhile
        if (inWindowLocked(index)) {
            state_[size_t(index)] = Held;
            ready_.insert_or_assign(index, std::move(fields));
            changed_.notify_all();
        } else {
            state_[size_t(index)] = Open;
        }
    }
}

void FetchQueue::moveWindowLocked(qint64 index) {
    wanted_ = index;
    // What lies outside the new window is dropped and asked for again when needed.
    for (auto it = ready_.begin(); it != ready_.end();)
        if (!inWindowLocked(it->first)) {
            state_[size_t(it->first)] = Open;
            it = ready_.erase(it);
        } else {
            ++it;
        }
    for (auto it = unparsed_.begin(); it != unparsed_.end();)
        if (!inWindowLocked(it->first)) {
            state_[size_t(it->first)] = Open;
            it = unparsed_.erase(it);
        } else {
            ++it;
        }
    // Messages taken before and now wanted again.
    const qint64 end = std::min<qint64>(qint64(state_.size()), wanted_ + windowMessages_);
    for (qint64 i = wanted_; i < end; ++i)
        if (state_[size_t(i)] == Held && !ready_.count(i) && !unparsed_.count(i))
            state_[size_t(i)] = Open;
}

Result<MessageFields> FetchQueue::take(qint64 index, const std::function<bool()>& keepGoing) {
    std::unique_lock lock(mutex_);
    if (index < 0 || index >= qint64(state_.size()))
        return fail(QStringLiteral("select message"), QStringLiteral("no message %1").arg(index));
    const bool jumped = index != wanted_ || !started_;
    started_ = true;
    if (index != wanted_)
        moveWindowLocked(index);
    // Always when nobody has asked for this one yet (a large message may have
    // held the window shut until now).
    if (jumped || index % kLaneWakeStep == 0 || state_[size_t(index)] == Open)
        laneWork_.notify_all();
    for (;;) {
        if (ready_.count(index))
            break;
        if (stop_)
            return tl::unexpected(stoppedError());
        if (lanesGone_ && state_[size_t(index)] != Held && state_[size_t(index)] != Parsing)
            return tl::unexpected(*lanesGone_);
        if (changed_.wait_for(lock, kSlice) == std::cv_status::timeout && keepGoing) {
            lock.unlock();
            const bool goOn = keepGoing();
            lock.lock();
            if (!goOn) {
                lock.unlock();
                stop();
                return tl::unexpected(stoppedError());
            }
        }
    }
    auto taken = ready_.extract(index);
    ready_.erase(ready_.begin(), ready_.upper_bound(index));
    wanted_ = index + 1;
    lock.unlock();
    return std::move(taken.mapped());
}

} // namespace pelnar::mail
