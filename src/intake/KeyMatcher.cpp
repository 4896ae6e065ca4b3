#include "intake/KeyMatcher.h"

#include <algorithm>
#include <numeric>

namespace pelnar {

namespace {
unsigned char lowerAscii(unsigned char b) {
    return (b >= 'A' && b <= 'Z') ? b + ('a' - 'A') : b;
}
} // namespace

void KeyMatcher::add(const QByteArray& utf8Key, std::uint8_t flags) {
    if (utf8Key.isEmpty())
        return;
    QByteArray folded = utf8Key;
    for (char& ch : folded)
        ch = char(lowerAscii(static_cast<unsigned char>(ch)));
    keys_.push_back({std::move(folded), flags});
    keyBytes_ += utf8Key.size();
    allFlags_ |= flags;
}

void KeyMatcher::build() {
    // In sorted order the keys below one state (those sharing its prefix) are
    // one run, shortest first, and its children split that run by the next
    // byte: the trie comes out level by level, already breadth first.
    std::vector<std::int32_t> order(keys_.size());
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&](std::int32_t a, std::int32_t b) {
        return keys_[size_t(a)].bytes < keys_[size_t(b)].bytes;
    });
    auto byteAt = [&](std::int32_t i, qsizetype depth) {
        return static_cast<unsigned char>(keys_[size_t(order[size_t(i)])].bytes[depth]);
    };
    auto lengthAt = [&](std::int32_t i) { return keys_[size_t(order[size_t(i)])].bytes.size(); };

    firstEdge_.clear();
    label_.clear();
    out_.assign(1, 0);
    struct Run {
        std::int32_t lo, hi;
    };
    std::vector<Run> level{{0, std::int32_t(order.size())}}, next;
    std::int32_t state = 0;
    for (qsizetype depth = 0; !level.empty(); ++depth) {
        next.clear();
        for (const Run& run : level) {
            std::int32_t i = run.lo;
            for (; i < run.hi && lengthAt(i) == depth; ++i)
                out_[size_t(state)] |= keys_[size_t(order[size_t(i)])].flags;
            firstEdge_.push_back(std::int32_t(label_.size()));
            while (i < run.hi) {
                const unsigned char b = byteAt(i, depth);
                std::int32_t j = i + 1;
                while (j < run.hi && byteAt(j, depth) == b)
                    ++j;
                label_.push_back(b);
                out_.push_back(0);
                next.push_back({i, j});
                i = j;
            }
            ++state;
        }
        std::swap(level, next);
    }
    firstEdge_.push_back(std::int32_t(label_.size()));
    keys_.clear();
    keys_.shrink_to_fit();

    root_.fill(0);
    for (std::int32_t e = firstEdge_[0]; e < firstEdge_[1]; ++e)
        root_[label_[size_t(e)]] = e + 1;

    // Failure links breadth first: a state's link is found from its parent's,
    // whose own link is shallower and so already known.
    failure_.assign(out_.size(), 0);
    const std::int32_t states = std::int32_t(out_.size());
    for (std::int32_t s = 0; s < states; ++s) {
        for (std::int32_t e = firstEdge_[size_t(s)]; e < firstEdge_[size_t(s) + 1]; ++e) {
            const std::int32_t to = e + 1;
            const unsigned char b = label_[size_t(e)];
            std::int32_t f = 0;
            if (s != 0) {
                std::int32_t back = failure_[size_t(s)];
                for (;;) {
                    f = back == 0 ? root_[b] : child(back, b);
                    if (f != 0 || back == 0)
                        break;
                    back = failure_[size_t(back)];
                }
            }
            failure_[size_t(to)] = f;
            out_[size_t(to)] |= out_[size_t(f)];
        }
    }
}

std::int32_t KeyMatcher::child(std::int32_t state, unsigned char b) const {
    const unsigned char* first = label_.data() + firstEdge_[size_t(state)];
    const unsigned char* last = label_.data() + firstEdge_[size_t(state) + 1];
    const unsigned char* at = last - first > 8 ? std::lower_bound(first, last, b) : std::find(first, last, b);
    if (at == last || *at != b)
        return 0;
    return std::int32_t(at - label_.data()) + 1;
}

bool KeyMatcher::matches(std::string_view text, std::uint8_t wanted) const {
    if ((allFlags_ & wanted) == 0)
        return false;
    const std::uint8_t* out = out_.data();
    std::int32_t state = 0;
    for (char ch : text) {
        const unsigned char b = lowerAscii(static_cast<unsigned char>(ch));
        for (;;) {
            if (state == 0) {
                state = root_[b];
                break;
            }
            if (const std::int32_t to = child(state, b)) {
                state = to;
                break;
            }
            state = failure_[size_t(state)];
        }
        if (out[state] & wanted)
            return true;
    }
    return false;
}

} // namespace pelnar
