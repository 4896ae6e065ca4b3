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

// Fetches messages 0..count-1 by their own URLs over a few parallel connections
// that libcurl keeps open and reuses (curl multi), never more than `window`
// messages ahead of the one last taken. The connections are driven by a few
// worker threads ("lanes", two connections each): one thread driving every
// connection spends most of its time in TLS and libcurl's reading, and then
// each connection waits for it between messages. A small pool of parse
// threads reads each message's fields as soon as its bytes have arrived, so the
// caller's thread (which also stores the rows) only picks up finished results.
// Raw and parsed messages together stay within the window.
class Prefetcher {
public:
    struct Hooks {
        // Points the handle at message index (URL and request); runs on a lane,
        // one call at a time (it may use a connection of its own).
        std::function<void(CURL*, qint64 index)> prepare;
        // The fields of a fetched message; runs on a parse thread, several at once
        // for different messages. It may read what prepare wrote for the same
        // index: the bytes reach the parse threads through the mutex the lane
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
    // Ends the lanes and the parse threads; pending parses are dropped, running
    // ones finish first. Takes after it return what is ready, else an error.
    void stop();

private:
    struct Lane {
        curl::Multi multi;
        std::vector<curl::Transfer> transfers; // never resized: libcurl holds pointers into them
        std::thread thread;
    };
    void run(Lane& lane);
    void parseLoop();
    void wake();
    void startTransfers(Lane& lane);
    void finish(Lane& lane, CURL* handle, CURLcode code);
    void dropTransfers(Lane& lane);
    Result<MessageFields> parse(qint64 index, const QByteArray& raw);

    ServerAccess access_;
    QByteArray ca_;
    const qint64 count_;
    const int window_;
    Hooks hooks_;
    std::mutex prepareMutex_; // one prepare at a time

    mutable std::mutex mutex_;
    std::condition_variable changed_;   // a result is ready, the window moved, or stopping
    std::condition_variable parseWork_; // a message waits to be parsed, or stopping
    std::map<qint64, Result<MessageFields>> ready_;
    std::map<qint64, QByteArray> unparsed_; // fetched, not yet taken by a parse thread
    qint64 wanted_ = 0;       // the index the caller waits for or takes next
    qint64 next_ = 0;         // the next index to request
    quint64 round_ = 0;       // counts restarts: work begun before one is dropped
    bool stopping_ = false;
    // Each lives as long as this object, so wake() may always reach its multi.
    std::vector<std::unique_ptr<Lane>> lanes_;
    std::vector<std::thread> parsers_;
};

} // namespace pelnar::mail
