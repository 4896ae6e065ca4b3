#include "platform/mail/Pop3ReplyFramer.h"

#include <cstring>

namespace pelnar::mail {

Pop3ReplyFramer::Step Pop3ReplyFramer::fail(const QByteArray& why, bool overLimit) {
    broken_ = true;
    overLimit_ = overLimit;
    error_ = why;
    return Step::Error;
}

// The next line with its CRLF (or LF) removed. pending: the bytes a line may
// grow to before it counts as over the multi-line reply's limit.
Pop3ReplyFramer::Step Pop3ReplyFramer::nextLine(QByteArray& out, qint64 pending) {
    if (broken_)
        return Step::Error;
    const char* p = buffer_.unread();
    const qsizetype available = buffer_.available();
    const void* nl = available > 0 ? std::memchr(p, '\n', size_t(available)) : nullptr;
    if (!nl) {
        if (available > pending)
            return fail("a reply of more than " + QByteArray::number(body_.size() + pending) + " bytes",
                        true);
        if (available > maxLine_)
            return fail("a reply line longer than " + QByteArray::number(maxLine_) + " bytes");
        return Step::NeedMore;
    }
    const qsizetype length = static_cast<const char*>(nl) - p;
    if (length > maxLine_)
        return fail("a reply line longer than " + QByteArray::number(maxLine_) + " bytes");
    out = QByteArray(p, length > 0 && p[length - 1] == '\r' ? length - 1 : length);
    buffer_.consume(length + 1);
    return Step::Done;
}

Pop3ReplyFramer::Step Pop3ReplyFramer::line(QByteArray& out) {
    const Step s = nextLine(out, maxLine_ + 1);
    if (s == Step::Done && !out.startsWith("+OK") && !out.startsWith("-ERR"))
        return fail("an unreadable reply: " + out.left(80));
    return s;
}

Pop3ReplyFramer::Step Pop3ReplyFramer::body(QByteArray& out, qint64 limit) {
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

} // namespace pelnar::mail
