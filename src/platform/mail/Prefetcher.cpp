#include "platform/mail/Prefetcher.h"

#include "platform/mail/Gmime.h"

namespace pelnar::mail {

Prefetcher::Prefetcher(const ServerAccess& access, QByteArray caBundle, qint64 count, int connections, int window,
                       Hooks hooks)
    : access_(access), ca_(std::move(caBundle)), count_(count), window_(std::max(window, connections)),
      hooks_(std::move(hooks)), transfers_(size_t(std::max(1, connections))) {
    gm::ensureInitialised();
    multi_.reset(curl_multi_init());
    for (curl::Transfer& t : transfers_)
        curl::setUp(t, access_, ca_);
    worker_ = std::thread([this] { run(); });
}

Prefetcher::~Prefetcher() { stop(); }

void Prefetcher::stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake();
    if (worker_.joinable())
        worker_.join();
}

Result<MessageFields> Prefetcher::take(qint64 index) {
    std::unique_lock lock(mutex_);
    const bool inWindow = index >= wanted_ && index < wanted_ + window_;
    if (!inWindow && !ready_.count(index)) {
        restartAt_ = index;
        ready_.clear();
    }
    wanted_ = index;
    wake();
    changed_.wait(lock, [&] { return ready_.count(index) > 0 || stopping_; });
    if (!ready_.count(index))
        return fail(QStringLiteral("fetch"), QStringLiteral("stopped"));
    const Result<QByteArray> raw = ready_.at(index);
    // What lies behind the caller is no longer needed; keep this one for a repeated take.
    ready_.erase(ready_.begin(), ready_.find(index));
    wanted_ = index + 1;
    lock.unlock();
    wake();
    if (!raw)
        return tl::unexpected(raw.error());
    return hooks_.parse(index, *raw);
}

void Prefetcher::wake() {
    changed_.notify_all();
    curl_multi_wakeup(multi_.get());
}

void Prefetcher::startTransfers(CURLM* multi) {
    for (curl::Transfer& t : transfers_) {
        if (t.index >= 0)
            continue;
        qint64 index;
        {
            std::lock_guard lock(mutex_);
            if (next_ >= count_ || next_ >= wanted_ + window_)
                return;
            index = next_++;
        }
        t.index = index;
        t.body.clear();
        t.errorText[0] = 0;
        hooks_.prepare(t.handle.get(), index);
        curl_easy_setopt(t.handle.get(), CURLOPT_PRIVATE, &t);
        curl_multi_add_handle(multi, t.handle.get());
    }
}

void Prefetcher::finish(CURLM* multi, CURL* handle, CURLcode code) {
    curl::Transfer* t = nullptr;
    curl_easy_getinfo(handle, CURLINFO_PRIVATE, reinterpret_cast<char**>(&t));
    curl_multi_remove_handle(multi, handle);
    Result<QByteArray> result = code == CURLE_OK ? Result<QByteArray>(std::exchange(t->body, QByteArray()))
                                                 : Result<QByteArray>(tl::unexpected(hooks_.error(code, t->errorText)));
    {
        std::lock_guard lock(mutex_);
        if (restartAt_ < 0 && t->index >= wanted_)
            ready_.insert_or_assign(t->index, std::move(result));
    }
    t->index = -1;
    changed_.notify_all();
}

void Prefetcher::run() {
    CURLM* multi = multi_.get();
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            if (stopping_)
                break;
            if (restartAt_ >= 0) {
                lock.unlock();
                for (curl::Transfer& t : transfers_)
                    if (t.index >= 0) {
                        curl_multi_remove_handle(multi, t.handle.get());
                        t.index = -1;
                    }
                lock.lock();
                next_ = wanted_ = restartAt_;
                restartAt_ = -1;
                ready_.clear();
            }
        }
        startTransfers(multi);
        int running = 0;
        curl_multi_perform(multi, &running);
        int left = 0;
        while (CURLMsg* msg = curl_multi_info_read(multi, &left))
            if (msg->msg == CURLMSG_DONE)
                finish(multi, msg->easy_handle, msg->data.result);
        bool busy = false;
        for (const curl::Transfer& t : transfers_)
            busy = busy || t.index >= 0;
        if (busy) {
            curl_multi_poll(multi, nullptr, 0, 50, nullptr);
            continue;
        }
        // Nothing in flight: wait until the caller moves the window or stops.
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] {
            return stopping_ || restartAt_ >= 0 || (next_ < count_ && next_ < wanted_ + window_);
        });
    }
    for (curl::Transfer& t : transfers_)
        if (t.index >= 0) {
            curl_multi_remove_handle(multi, t.handle.get());
            t.index = -1;
        }
}

} // namespace pelnar::mail
