#include "platform/mail/ReceiveBuffer.h"

namespace pelnar::mail {

namespace {
// Room for one more receive besides the longest line a framer accepts.
constexpr qsizetype kReceiveChunk = 64 * 1024;
} // namespace

std::span<char> ReceiveBuffer::space() {
    if (start_ > 0 && (start_ == end_ || start_ >= buffer_.size() / 2)) {
        std::memmove(buffer_.data(), buffer_.constData() + start_, size_t(end_ - start_));
        end_ -= start_;
        start_ = 0;
    }
    if (buffer_.size() - end_ < kReceiveChunk / 4)
        buffer_.resize(std::max<qsizetype>(
            end_ + kReceiveChunk, std::min<qsizetype>(buffer_.size() * 2, maxLine_ + kReceiveChunk)));
    return {buffer_.data() + end_, size_t(buffer_.size() - end_)};
}

} // namespace pelnar::mail
