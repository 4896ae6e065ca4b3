#include "platform/mail/Pop3Reply.h"

#include <cstring>

namespace pelnar::mail::pop3 {

namespace {
constexpr qsizetype kReceiveChunk = 64 * 1024;
}

ReplyFramer::Step ReplyFramer::fail(const QByteArray& why, bool overLimit) {
    broken_ = true;
    overLimit_ = overLimit;
    error_ = why;
    return Step::Error;
}

std::span<char> ReplyFramer::space() {
    if (start_ > 0 && (start_ == end_ || start_ >= buffer_.size() / 2)) {
        std::memmove(buffer_.data(), buffer_.constData() + start_, size_t(end_ - start_));
        end_ -= start_;
        start_ = 0;
    }
    if (buffer_.size() - end_ < kReceiveChunk / 4)
        buffer_.resize(std::max<qsizetype>(end_ + kReceiveChunk,
                                           std::min<qsizetype>(buffer_.size() * 2, maxLine_ + kReceiveChunk)));
    return {buffer_.data() + end_, size_t(buffer_.size() - end_)};
}

void ReplyFramer::received(qsizetype n) { end_ += n; }

void ReplyFramer::feed(const char* data, qsizetype n) {
    while (n > 0) {
        const std::span<char> room = space();
        const qsizetype take = std::min<qsizetype>(n, qsizetype(room.size()));
        std::memcpy(room.data(), data, size_t(take));
        received(take);
        data += take;
        n -= take;
    }
}

// The next line with its CRLF (or LF) removed. pending: the bytes a line may
// grow to before it counts as over the multi-line reply's limit.
ReplyFramer::Step ReplyFramer::nextLine(QByteArray& out, qint64 pending) {
    if (broken_)
        return Step::Error;
    const char* p = buffer_.constData() + start_;
    const qsizetype available = end_ - start_;
    const void* nl = available > 0 ? std::memchr(p, '\n', size_t(available)) : nullptr;
    if (!nl) {
        if (available > pending)
            return fail("a reply of more than " + QByteArray::number(body_.size() + pending) + " bytes", true);
        if (available > maxLine_)
            return fail("a reply line longer than " + QByteArray::number(maxLine_) + " bytes");
        return Step::NeedMore;
    }
    const qsizetype length = static_cast<const char*>(nl) - p;
    if (length > maxLine_)
        return fail("a reply line longer than " + QByteArray::number(maxLine_) + " bytes");
    out = QByteArray(p, length > 0 && p[length - 1] == '\r' ? length - 1 : length);
    start_ += length + 1;
    return Step::Done;
}

ReplyFramer::Step ReplyFramer::line(QByteArray& out) {
    const Step s = nextLine(out, maxLine_ + 1);
    if (s == Step::Done && !out.startsWith("+OK") && !out.startsWith("-ERR"))
        return fail("an unreadable reply: " + out.left(80));
    return s;
}

ReplyFramer::Step ReplyFramer::body(QByteArray& out, qint64 limit) {
    for (;;) {
        QByteArray l;
        const Step s = nextLine(l, std::max<qint64>(0, limit - body_.size()));
        if (s != Step::Done)
            return s;
        if (l == ".") {
            out = std::move(body_);
            body_ = QByteArray();
            return Step::Done;
        }
        const qsizetype skip = l.startsWith('.') ? 1 : 0;
        if (body_.size() + l.size() - skip + 2 > limit)
            return fail("a reply of more than " + QByteArray::number(limit) + " bytes", true);
        body_.append(l.constData() + skip, l.size() - skip);
        body_.append("\r\n", 2);
    }
}

} // namespace pelnar::mail::pop3
