// GMime (GLib) first: Qt's "signals" keyword would break the GLib headers.
// clang-format off
#include <gmime/gmime.h>
// clang-format on

#include "platform/mail/MessageStream.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace pelnar::mail::detail {

namespace {

// A whole number of base64 lines per piece, so the encoder carries little over.
constexpr qint64 kPieceBytes = 57 * 1024;

QByteArray withLf(QByteArray bytes) {
    return bytes.replace("\r\n", "\n");
}

} // namespace

qint64 base64Size(qint64 n, qsizetype lineEndBytes) {
    const qint64 lines = n / 57;
    const qint64 rest = n % 57;
    return lines * (76 + lineEndBytes) + (rest ? (rest + 2) / 3 * 4 + lineEndBytes : 0);
}

MessageStream::MessageStream(QByteArray whole) : head_(std::move(whole)) {}

MessageStream::MessageStream(QByteArray head, std::shared_ptr<QFile> attachment, QString attachmentPath,
                             qint64 attachmentBytes, QByteArray tail)
    : head_(std::move(head)), tail_(std::move(tail)), attachment_(std::move(attachment)),
      attachmentPath_(std::move(attachmentPath)), attachmentBytes_(attachmentBytes) {}

void MessageStream::useLineEnds(LineEnds ends) {
    if (ends == lineEnds_)
        return;
    lineEnds_ = ends;
    // Only CRLF comes from GMime; the text and headers hold no other line end.
    if (ends == LineEnds::Lf) {
        head_ = withLf(std::move(head_));
        tail_ = withLf(std::move(tail_));
    }
}

qint64 MessageStream::size() const {
    const qint64 encoded =
        attachment_ ? base64Size(attachmentBytes_, lineEnds_ == LineEnds::Crlf ? 2 : 1) : 0;
    return head_.size() + encoded + tail_.size();
}

void MessageStream::rewind() {
    phase_ = Phase::Head;
    position_ = 0;
    fileOffset_ = 0;
    chunk_.clear();
    encodeState_ = 0;
    encodeSave_ = 0;
}

// The next piece of the attachment, read at its own offset (the descriptor may
// be shared) and encoded as GMime encodes a part's content.
Status MessageStream::refill() {
    auto changed = [&](const QString& why) {
        return fail(QStringLiteral("attachment"), why,
                    QStringLiteral("The attachment %1 could not be sent: %2.").arg(attachmentPath_, why));
    };
    const int fd = attachment_->handle();
    if (fileOffset_ == 0) {
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
            return changed(QStringLiteral("it is no longer a regular file"));
        if (st.st_size != attachmentBytes_)
            return changed(QStringLiteral("it changed while the message was sent"));
    }
    const qint64 want = std::min(kPieceBytes, attachmentBytes_ - fileOffset_);
    QByteArray raw(qsizetype(std::max<qint64>(want, 1)), Qt::Uninitialized);
    qint64 got = 0;
    while (got < want) {
        const ssize_t n = ::pread(fd, raw.data() + got, size_t(want - got), off_t(fileOffset_ + got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return changed(QString::fromLocal8Bit(std::strerror(errno)));
        if (n == 0)
            return changed(QStringLiteral("it changed while the message was sent"));
        got += n;
    }
    fileOffset_ += got;
    const bool last = fileOffset_ == attachmentBytes_;
    if (last) {
        // One byte more than was checked: the file grew meanwhile.
        char extra = 0;
        if (::pread(fd, &extra, 1, off_t(fileOffset_)) > 0)
            return changed(QStringLiteral("it changed while the message was sent"));
    }
    QByteArray out(qsizetype(GMIME_BASE64_ENCODE_LEN(size_t(got))), Qt::Uninitialized);
    auto* in = reinterpret_cast<const unsigned char*>(raw.constData());
    auto* o = reinterpret_cast<unsigned char*>(out.data());
    const size_t n =
        last ? g_mime_encoding_base64_encode_close(in, size_t(got), o, &encodeState_, &encodeSave_)
             : g_mime_encoding_base64_encode_step(in, size_t(got), o, &encodeState_, &encodeSave_);
    out.truncate(qsizetype(n));
    if (lineEnds_ == LineEnds::Crlf)
        out.replace("\n", "\r\n");
    chunk_ = std::move(out);
    position_ = 0;
    return {};
}

Result<qsizetype> MessageStream::read(char* out, qsizetype max) {
    qsizetype written = 0;
    while (written < max && phase_ != Phase::Done) {
        const QByteArray* from = phase_ == Phase::Head ? &head_ : phase_ == Phase::Tail ? &tail_ : &chunk_;
        if (position_ == from->size()) {
            if (phase_ == Phase::Head) {
                phase_ = attachment_ ? Phase::Attachment : Phase::Tail;
                position_ = 0;
                chunk_.clear();
            } else if (phase_ == Phase::Attachment && fileOffset_ < attachmentBytes_) {
                if (Status s = refill(); !s)
                    return tl::unexpected(s.error());
            } else if (phase_ == Phase::Attachment) {
                phase_ = Phase::Tail;
                position_ = 0;
            } else {
                phase_ = Phase::Done;
            }
            continue;
        }
        const qsizetype n = std::min(max - written, from->size() - position_);
        std::memcpy(out + written, from->constData() + position_, size_t(n));
        position_ += n;
        written += n;
    }
    return written;
}

Result<QByteArray> MessageStream::readAll() {
    rewind();
    QByteArray all(qsizetype(size()), Qt::Uninitialized);
    auto n = read(all.data(), all.size());
    if (!n)
        return tl::unexpected(n.error());
    char extra = 0;
    const Result<qsizetype> more = read(&extra, 1);
    if (!more)
        return tl::unexpected(more.error());
    if (*n != all.size() || *more != 0)
        return fail(QStringLiteral("compose"), QStringLiteral("the message is not the size announced"),
                    QStringLiteral("The message could not be composed. Nothing was sent."));
    return all;
}

} // namespace pelnar::mail::detail
