#pragma once

#include <QByteArray>
#include <algorithm>
#include <cstring>
#include <span>

namespace pelnar::mail {

// The received bytes of one connection that a reply framer has not read yet
// (IMAP and POP3 alike): bytes go straight into space(), the framer reads its
// lines from unread() and consumes them. The buffer grows to hold the longest
// line the framer accepts and one more receive, no further.
class ReceiveBuffer {
  public:
    explicit ReceiveBuffer(qsizetype maxLine) : maxLine_(maxLine) {}

    // Where the next received bytes go (never empty), then how many arrived.
    std::span<char> space();
    void received(qsizetype n) { end_ += n; }

    // The bytes not framed yet, and how many of them the framer has taken.
    const char* unread() const { return buffer_.constData() + start_; }
    qsizetype available() const { return end_ - start_; }
    void consume(qsizetype n) { start_ += n; }

  private:
    qsizetype maxLine_;
    QByteArray buffer_; // [start_, end_) not framed yet
    qsizetype start_ = 0, end_ = 0;
};

// Bytes from elsewhere (the tests, the fuzz targets) into a framer, through
// its space() and received() in turn, as a connection would give them.
template <class Framer> void feedFramer(Framer& framer, const char* data, qsizetype n) {
    while (n > 0) {
        const std::span<char> room = framer.space();
        const qsizetype take = std::min<qsizetype>(n, qsizetype(room.size()));
        std::memcpy(room.data(), data, size_t(take));
        framer.received(take);
        data += take;
        n -= take;
    }
}

} // namespace pelnar::mail
