#pragma once

#include <QByteArray>
#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

namespace pelnar {

// Finds whether a text contains any of many keys, in one pass over the text
// (an Aho-Corasick automaton over UTF-8 bytes, completed into a table of
// transitions). ASCII letters match without regard to case, every other byte
// only itself: exactly the comparison of SQLite's built-in LIKE. Each key
// carries a set of flag bits; a scan asks for keys with some of those bits.
class KeyMatcher {
public:
    void add(const QByteArray& utf8Key, std::uint8_t flags);
    void build();

    bool empty() const { return keys_.empty(); }
    // The bytes of all keys added: the automaton has at most this many states.
    qsizetype keyBytes() const { return keyBytes_; }
    // Any key with a flag in wanted occurs in the text.
    bool matches(std::string_view text, std::uint8_t wanted) const;
    // The flags of every key added, or-ed.
    std::uint8_t flags() const { return allFlags_; }

private:
    struct Key {
        QByteArray bytes;
        std::uint8_t flags;
    };
    std::vector<Key> keys_;
    std::array<std::uint16_t, 256> classOf_{}; // byte -> column; 0 for bytes no key holds
    int classes_ = 1;
    std::vector<std::int32_t> next_;  // state * classes_ + class -> state
    std::vector<std::uint8_t> out_;   // flags of the keys that end in a state (suffixes included)
    std::uint8_t allFlags_ = 0;
    qsizetype keyBytes_ = 0;
};

} // namespace pelnar
