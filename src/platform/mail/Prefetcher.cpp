#include "platform/mail/Prefetcher.h"

#include "platform/mail/Gmime.h"

#include <algorithm>
#include <exception>

namespace pelnar::mail {

namespace {

// Parsing takes about as long as fetching; a few threads keep up with the
// connections while leaving a core to the caller's thread.
int parseThreadCount() { return std::clamp(int(std::thread::hardware_concurrency()) - 1, 1, 4); }

constexpr int kConnectionsPerLane = 2;

} // namespace

Prefetcher::Prefetcher(const ServerAccess& access, QByteArray caBundle, qint64 count, int connections, int window,
                       Hooks hooks)
    : access_(access), ca_(std::move(caBundle)), count_(count), window_(std::max(window, connections)),
      hooks_(std::move(hooks)) {
    gm::ensureInitialised(); // before any parse thread parses
    for (int left = std::max(1, connections); left > 0; left -= kConnectionsPerLane) {
        auto lane = std::make_unique<Lane>();
        lane->multi.reset(curl_multi_init());
        lane->transfers = std::vector<curl::Transfer>(size_t(std::min(left, kConnectionsPerLane)));
        for (curl::Transfer& t : lane->transfers)
            curl::setUp(t, access_, ca_);
        lanes_.push_back(std::move(lane));
    }
    try {
        for (auto& lane : lanes_)
            lane->thread = std::thread([this, l = lane.get()] { run(*l); });
        for (int i = parseThreadCount(); i > 0; --i)
            parsers_.emplace_back([this] { parseLoop(); });
    } catch (...) {
        stop(); // the threads already started must not outlive the object
        throw;
    }
}

Prefetcher::~Prefetcher() { stop(); }

void Prefetcher::stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake();
    parseWork_.notify_all();
    for (auto& lane : lanes_)
        if (lane->thread.joinable())
            lane->thread.join();
    for (std::thread& t : parsers_)
        if (t.joinable())
            t.join();
}

Result<MessageFields> Prefetcher::take(qint64 index) {
    std::unique_lock lock(mutex_);
    const bool inWindow = index >= wanted_ && index < wanted_ + window_;
    if (!inWindow && !ready_.count(index)) {
        // The lanes drop what they have in flight for the old window.
        next_ = index;
        ready_.clear();
        unparsed_.clear();
        ++round_;
    }
    wanted_ = index;
    wake();
    changed_.wait(lock, [&] { return ready_.count(index) > 0 || stopping_; });
    if (!ready_.count(index))
        return fail(QStringLiteral("fetch"), QStringLiteral("stopped"));
    Result<MessageFields> fields = ready_.at(index);
    // What lies behind the caller is no longer needed; keep this one for a repeated take.
    ready_.erase(ready_.begin(), ready_.find(index));
    unparsed_.erase(unparsed_.begin(), unparsed_.lower_bound(index));
    wanted_ = index + 1;
    lock.unlock();
    wake();
    return fields;
}

Result<MessageFields> Prefetcher::parse(qint64 index, const QByteArray& raw) {
    // An exception must not end a parse thread (and with it the program); it
    // becomes that message's error, as it would have been on the caller's thread.
    try {
        return hooks_.parse(index, raw);
    } catch (const std::exception& e) {
        return fail(QStringLiteral("read message"), QString::fromLocal8Bit(e.what()));
    } catch (...) {
        return fail(QStringLiteral("read message"), QStringLiteral("unknown error"));
    }
}

void Prefetcher::parseLoop() {
    std::unique_lock lock(mutex_);
    for (;;) {
        parseWork_.wait(lock, [&] { return stopping_ || !unparsed_.empty(); });
        if (stopping_)
            return;
        // The lowest index first: that is the one the caller takes next.
        auto job = unparsed_.extract(unparsed_.begin());
        const quint64 round = round_;
        lock.unlock();
        Result<MessageFields> fields = parse(job.key(), job.mapped());
        job.mapped() = QByteArray(); // the raw bytes go before the lock is taken again
        lock.lock();
        // Dropped when the caller moved past it or restarted the window meanwhile.
        if (round == round_ && job.key() >= wanted_) {
            ready_.insert_or_assign(job.key(), std::move(fields));
            changed_.notify_all();
        }
    }
}

void Prefetcher::wake() {
    changed_.notify_all();
    for (auto& lane : lanes_)
        curl_multi_wakeup(lane->multi.get());
}

void Prefetcher::startTransfers(Lane& lane) {
    for (curl::Transfer& t : lane.transfers) {
        if (t.index >= 0)
            continue;
        qint64 index;
        quint64 round;
        {
            std::lock_guard lock(mutex_);
            if (next_ >= count_ || next_ >= wanted_ + window_)
                return;
            index = next_++;
            round = round_;
        }
        t.index = index;
        t.round = round;
        t.body.clear();
        t.errorText[0] = 0;
        {
            std::lock_guard lock(prepareMutex_);
            hooks_.prepare(t.handle.get(), index);
        }
        curl_easy_setopt(t.handle.get(), CURLOPT_PRIVATE, &t);
        curl_multi_add_handle(lane.multi.get(), t.handle.get());
    }
}

void Prefetcher::finish(Lane& lane, CURL* handle, CURLcode code) {
    curl::Transfer* t = nullptr;
    curl_easy_getinfo(handle, CURLINFO_PRIVATE, reinterpret_cast<char**>(&t));
    curl_multi_remove_handle(lane.multi.get(), handle);
    Result<QByteArray> result = code == CURLE_OK ? Result<QByteArray>(std::exchange(t->body, QByteArray()))
                                                 : Result<QByteArray>(tl::unexpected(hooks_.error(code, t->errorText)));
    {
        // Queued under the mutex, after prepare and the transfer: a parse thread
        // that takes the bytes sees all the lane wrote for this index.
        std::lock_guard lock(mutex_);
        if (t->round == round_ && t->index >= wanted_) {
            if (result) {
                unparsed_.insert_or_assign(t->index, std::move(*result));
                parseWork_.notify_one();
            } else {
                ready_.insert_or_assign(t->index, tl::unexpected(std::move(result.error())));
            }
        }
    }
    t->index = -1;
    changed_.notify_all();
}

void Prefetcher::dropTransfers(Lane& lane) {
    for (curl::Transfer& t : lane.transfers)
        if (t.index >= 0) {
            curl_multi_remove_handle(lane.multi.get(), t.handle.get());
            t.index = -1;
        }
}

void Prefetcher::run(Lane& lane) {
    CURLM* multi = lane.multi.get();
    quint64 round = 0;
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            if (stopping_)
                break;
            if (round != round_) {
                round = round_;
                lock.unlock();
                for (curl::Transfer& t : lane.transfers)
                    if (t.index >= 0 && t.round != round) {
                        curl_multi_remove_handle(multi, t.handle.get());
                        t.index = -1;
                    }
            }
        }
        startTransfers(lane);
        int running = 0;
        curl_multi_perform(multi, &running);
        int left = 0;
        bool freed = false;
        while (CURLMsg* msg = curl_multi_info_read(multi, &left))
            if (msg->msg == CURLMSG_DONE) {
                finish(lane, msg->easy_handle, msg->data.result);
                freed = true;
            }
        // A connection that has just finished gets its next message at once,
        // not after the next activity of the others.
        if (freed)
            continue;
        bool busy = false;
        for (const curl::Transfer& t : lane.transfers)
            busy = busy || t.index >= 0;
        if (busy) {
            curl_multi_poll(multi, nullptr, 0, 50, nullptr);
            continue;
        }
        // Nothing in flight: wait until the caller moves the window or stops.
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] {
            return stopping_ || round != round_ || (next_ < count_ && next_ < wanted_ + window_);
        });
    }
    dropTransfers(lane);
}

} // namespace pelnar::mail
