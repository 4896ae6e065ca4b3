#pragma once

#include "platform/mail/ReceiveBuffer.h"

#include <QByteArray>
#include <span>

namespace pelnar::mail {

// Frames the byte stream of a POP3 connection (RFC 1939): status lines, and the
// multi-line replies that end with a lone "." (dot-stuffing undone, CRLF kept),
// each line at most maxLine bytes and a multi-line reply at most `limit` bytes.
class Pop3ReplyFramer {
  public:
    explicit Pop3ReplyFramer(qint64 maxLine = 1024 * 1024) : maxLine_(maxLine), buffer_(maxLine) {}

    enum class Step { NeedMore, Done, Error };
    // A status line ("+OK ...", "-ERR ..."), without its line end.
    Step line(QByteArray& out);
    // The rest of a multi-line reply, after its status line.
    Step body(QByteArray& out, qint64 limit);
    QByteArray error() const { return error_; }
    // True when the error was a reply over its limit.
    bool overLimit() const { return overLimit_; }
    // True while a multi-line reply is half read.
    bool inBody() const { return !body_.isEmpty(); }

    std::span<char> space() { return buffer_.space(); }
    void received(qsizetype n) { buffer_.received(n); }
    void feed(const char* data, qsizetype n) { feedFramer(*this, data, n); }

  private:
    Step nextLine(QByteArray& out, qint64 pending);
    Step fail(const QByteArray& why, bool overLimit = false);
    qint64 maxLine_;
    ReceiveBuffer buffer_;
    QByteArray body_;
    bool broken_ = false, overLimit_ = false;
    QByteArray error_;
};

} // namespace pelnar::mail
