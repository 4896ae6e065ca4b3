#include "intake/KeyMatcher.h"

#include <deque>

namespace pelnar {

namespace {
unsigned char lowerAscii(unsigned char b) { return (b >= 'A' && b <= 'Z') ? b + ('a' - 'A') : b; }
} // namespace

void KeyMatcher::add(const QByteArray& utf8Key, std::uint8_t flags) {
    if (utf8Key.isEmpty())
        return;
    keys_.push_back({utf8Key, flags});
    keyBytes_ += utf8Key.size();
    allFlags_ |= flags;
}

void KeyMatcher::build() {
    // Columns only for the bytes the keys hold (case-folded), so the table stays small.
    classOf_.fill(0);
    classes_ = 1;
    for (const Key& key : keys_)
        for (char ch : key.bytes) {
            const unsigned char b = lowerAscii(static_cast<unsigned char>(ch));
            if (classOf_[b] == 0)
                classOf_[b] = std::uint16_t(classes_++);
        }
    for (int b = 'A'; b <= 'Z'; ++b)
        classOf_[size_t(b)] = classOf_[size_t(b + ('a' - 'A'))];

    const size_t c = size_t(classes_);
    next_.assign(c, -1);
    out_.assign(1, 0);
    for (const Key& key : keys_) {
        std::int32_t state = 0;
        for (char ch : key.bytes) {
            const size_t col = classOf_[static_cast<unsigned char>(ch)];
            std::int32_t& to = next_[size_t(state) * c + col];
            if (to < 0) {
                to = std::int32_t(out_.size());
                out_.push_back(0);
                next_.resize(next_.size() + c, -1);
            }
            state = next_[size_t(state) * c + col];
        }
        out_[size_t(state)] |= key.flags;
    }

    // Breadth first: failure links, and every missing transition filled in
    // from the failure state, so a scan is one table look-up per byte.
    std::vector<std::int32_t> failure(out_.size(), 0);
    std::deque<std::int32_t> queue;
    for (size_t col = 0; col < c; ++col) {
        std::int32_t& to = next_[col];
        if (to < 0) {
            to = 0;
        } else {
            failure[size_t(to)] = 0;
            queue.push_back(to);
        }
    }
    while (!queue.empty()) {
        const std::int32_t u = queue.front();
        queue.pop_front();
        out_[size_t(u)] |= out_[size_t(failure[size_t(u)])];
        for (size_t col = 0; col < c; ++col) {
            std::int32_t& to = next_[size_t(u) * c + col];
            const std::int32_t viaFailure = next_[size_t(failure[size_t(u)]) * c + col];
            if (to < 0) {
                to = viaFailure;
            } else {
                failure[size_t(to)] = viaFailure;
                queue.push_back(to);
            }
        }
    }
}

bool KeyMatcher::matches(std::string_view text, std::uint8_t wanted) const {
    if ((allFlags_ & wanted) == 0)
        return false;
    const size_t c = size_t(classes_);
    const std::int32_t* next = next_.data();
    const std::uint8_t* out = out_.data();
    std::int32_t state = 0;
    for (char ch : text) {
        state = next[size_t(state) * c + classOf_[static_cast<unsigned char>(ch)]];
        if (out[state] & wanted)
            return true;
    }
    return false;
}

} // namespace pelnar
