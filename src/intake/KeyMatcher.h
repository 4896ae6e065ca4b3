#pragma once

#include <QByteArray>
#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

namespace pelnar {

// Finds whether a text contains any of many keys, in one pass over the text
// (an Aho-Corasick automaton over UTF-8 bytes). ASCII letters match without
// regard to case, every other byte only itself: exactly the comparison of
// SQLite's built-in LIKE. Each key carries a set of flag bits; a scan asks for
// keys with some of those bits.
//
// The automaton is kept compact, about ten bytes per byte of key: the states
// are numbered breadth first, so the edges of a state are one sorted run of
// bytes and edge e always leads to state e + 1; a missing transition follows
// the failure links, which costs at most one step back per byte read.
class KeyMatcher {
  public:
    void add(const QByteArray& utf8Key, std::uint8_t flags);
    // Builds the automaton; the keys themselves are released.
    void build();

    bool empty() const { return keyBytes_ == 0; }
    // The bytes of all keys added: the automaton has at most this many states.
    qsizetype keyBytes() const { return keyBytes_; }
    // Any key with a flag in wanted occurs in the text.
    bool matches(std::string_view text, std::uint8_t wanted) const;
    // The flags of every key added, or-ed.
    std::uint8_t flags() const { return allFlags_; }

  private:
    struct Key {
        QByteArray bytes; // ASCII letters in lower case
        std::uint8_t flags;
    };
    // The state reached from state over byte b, without failure links; 0 when none.
    std::int32_t child(std::int32_t state, unsigned char b) const;

    std::vector<Key> keys_;                // until build()
    std::vector<std::int32_t> firstEdge_;  // state -> its first edge; one more entry closes the last run
    std::vector<unsigned char> label_;     // edge -> its byte
    std::vector<std::int32_t> failure_;    // state -> the longest proper suffix that is a state
    std::vector<std::uint8_t> out_;        // flags of the keys that end in a state (suffixes included)
    std::array<std::int32_t, 256> root_{}; // the root's transitions, the busiest state, as a table
    std::uint8_t allFlags_ = 0;
    qsizetype keyBytes_ = 0;
};

} // namespace pelnar
