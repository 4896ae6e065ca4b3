#pragma once

#include "platform/mail/MailSystem.h"

#include <QByteArray>
#include <QDateTime>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace pelnar::mail {

// The meeting point of the connections that fetch an Inbox ("lanes", each on a
// thread of its own), a few parse threads and the caller, who takes messages
// 0..count-1 one by one. Lanes ask for runs of consecutive messages within a
// window ahead of the caller (bounded in messages and in announced bytes) and
// hand each message's bytes over as they come; a parse thread reads the fields
// at once, so the caller only picks up finished results. Nothing is asked for
// before the caller takes its first message, so the set can still be narrowed
// after the listing. Taking messages in order keeps the window moving; another
// index moves the window there.
class FetchQueue {
  public:
    FetchQueue(int windowMessages, qint64 windowBytes);
    ~FetchQueue();

    // The messages' sizes as the server announced them; before the first take().
    void setSizes(std::vector<qint64> sizes);
    qint64 count() const;

    // --- the lanes' side ---
    // Each lane registers before it starts, so that the last one to end is known.
    void laneStarted();
    // The next run of messages to fetch (first, last), at most maxCount of them
    // and about maxBytes; waits while there is none. Nothing when stopping.
    std::optional<std::pair<qint64, qint64>> nextRun(int maxCount, qint64 maxBytes);
    // Like nextRun, but never waits.
    std::optional<std::pair<qint64, qint64>> nextRunNow(int maxCount, qint64 maxBytes);
    void deliver(qint64 index, QByteArray raw, std::optional<QDateTime> received);
    void failed(qint64 index, const Error& e);
    // A lane has ended; when the last one ends, every message not yet fetched fails with e.
    void laneEnded(const Error& e);
    const std::atomic<bool>& stopFlag() const { return stop_; }

    // --- the caller's side ---
    // The fields of message index, waiting for them when needed. While it
    // waits, keepGoing is called every few hundredths of a second (it lets the
    // window paint); when it returns false the fetch stops.
    [[nodiscard]] Result<MessageFields> take(qint64 index, const std::function<bool()>& keepGoing);
    // Ends the parse threads and makes the lanes end; pending work is dropped.
    void stop();

  private:
    enum State : unsigned char { Open, Asked, Parsing, Held };
    std::optional<std::pair<qint64, qint64>> runLocked(int maxCount, qint64 maxBytes);
    bool hasRunLocked() const;
    void moveWindowLocked(qint64 index);
    bool inWindowLocked(qint64 index) const;
    void parseLoop();

    const int windowMessages_;
    const qint64 windowBytes_;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    std::condition_variable changed_;  // a result is ready, the lanes have ended, stopping (the caller waits)
    std::condition_variable laneWork_; // the window moved, the start, stopping (the lanes wait)
    std::condition_variable parseWork_;
    std::vector<qint64> prefix_; // prefix_[i]: announced bytes of messages 0..i-1
    std::vector<State> state_;
    bool started_ = false;
    qint64 wanted_ = 0;
    int lanes_ = 0; // lanes that have not ended
    std::optional<Error> lanesGone_;
    struct Raw {
        QByteArray bytes;
        std::optional<QDateTime> received;
    };
    std::map<qint64, Raw> unparsed_;
    std::map<qint64, Result<MessageFields>> ready_;
    std::vector<std::thread> parsers_;
};

} // namespace pelnar::mail
