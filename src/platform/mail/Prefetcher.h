#pragma once

#include "platform/mail/Curl.h"
#include "platform/mail/MailSystem.h"

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

namespace pelnar::mail {

// Fetches messages 0..count-1 by their own URLs on a worker thread, over a few
// parallel connections that libcurl keeps open and reuses (curl multi), never
// more than `window` messages ahead of the one last taken. The caller's thread
// parses each message as it takes it, while the worker goes on fetching.
class Prefetcher {
public:
    struct Hooks {
        // Points the handle at message index (URL and request); runs on the worker.
        std::function<void(CURL*, qint64 index)> prepare;
        // The fields of a fetched message; runs on the caller's thread.
        std::function<MessageFields(qint64 index, const QByteArray& raw)> parse;
        std::function<Error(CURLcode, const char* errorText)> error;
    };
    Prefetcher(const ServerAccess& access, QByteArray caBundle, qint64 count, int connections, int window,
               Hooks hooks);
    ~Prefetcher();

    // The fields of message index, waiting for it when needed. Taking them in
    // order keeps the window moving; another index restarts the window there.
    Result<MessageFields> take(qint64 index);
    void stop();

private:
    void run();
    void wake();
    void startTransfers(CURLM* multi);
    void finish(CURLM* multi, CURL* handle, CURLcode code);

    ServerAccess access_;
    QByteArray ca_;
    const qint64 count_;
    const int window_;
    Hooks hooks_;
    std::vector<curl::Transfer> transfers_;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::map<qint64, Result<QByteArray>> ready_;
    qint64 wanted_ = 0;       // the index the caller waits for or takes next
    qint64 next_ = 0;         // the next index to request
    qint64 restartAt_ = -1;
    bool stopping_ = false;
    curl::Multi multi_; // lives as long as this object, so wake() may always reach it
    std::thread worker_;
};

} // namespace pelnar::mail
