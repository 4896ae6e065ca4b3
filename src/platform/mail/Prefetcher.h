#pragma once

#include "platform/mail/Curl.h"
#include "platform/mail/MailSystem.h"

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace pelnar::mail {

// Fetches messages 0..count-1 by their own URLs on a worker thread, over a few
// parallel connections that libcurl keeps open and reuses (curl multi), never
// more than `window` messages ahead of the one last taken. A small pool of parse
// threads reads each message's fields as soon as its bytes have arrived, so the
// caller's thread (which also stores the rows) only picks up finished results.
// Raw and parsed messages together stay within the window.
class Prefetcher {
public:
    struct Hooks {
        // Points the handle at message index (URL and request); runs on the worker.
        std::function<void(CURL*, qint64 index)> prepare;
        // The fields of a fetched message; runs on a parse thread, several at once
        // for different messages. It may read what prepare wrote for the same
        // index: the bytes reach the parse threads through the mutex the worker
        // takes after the transfer, so prepare's writes happen before the parse.
        std::function<MessageFields(qint64 index, const QByteArray& raw)> parse;
        std::function<Error(CURLcode, const char* errorText)> error;
    };
    Prefetcher(const ServerAccess& access, QByteArray caBundle, qint64 count, int connections, int window,
               Hooks hooks);
    ~Prefetcher();

    // The fields of message index (or the error of its transfer or its parse),
    // waiting for them when needed. Taking them in order keeps the window moving;
    // another index restarts the window there.
    Result<MessageFields> take(qint64 index);
    // Ends the worker and the parse threads; pending parses are dropped, running
    // ones finish first. Takes after it return what is ready, else an error.
    void stop();

private:
    void run();
    void parseLoop();
    void wake();
    void startTransfers(CURLM* multi);
    void finish(CURLM* multi, CURL* handle, CURLcode code);
    Result<MessageFields> parse(qint64 index, const QByteArray& raw);

    ServerAccess access_;
    QByteArray ca_;
    const qint64 count_;
    const int window_;
    Hooks hooks_;
    std::vector<curl::Transfer> transfers_;

    mutable std::mutex mutex_;
    std::condition_variable changed_;   // a result is ready, the window moved, or stopping
    std::condition_variable parseWork_; // a message waits to be parsed, or stopping
    std::map<qint64, Result<MessageFields>> ready_;
    std::map<qint64, QByteArray> unparsed_; // fetched, not yet taken by a parse thread
    qint64 wanted_ = 0;       // the index the caller waits for or takes next
    qint64 next_ = 0;         // the next index to request
    qint64 restartAt_ = -1;
    quint64 round_ = 0;       // counts restarts: a parse begun before one is dropped
    bool stopping_ = false;
    curl::Multi multi_; // lives as long as this object, so wake() may always reach it
    std::thread worker_;
    std::vector<std::thread> parsers_;
};

} // namespace pelnar::mail
