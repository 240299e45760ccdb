// glob: atoms as an automaton: each subject byte advances a set of pattern
// positions, so a match costs the subject's length times the pattern's size in
// 64-bit words, whatever the pattern. (Trying every split of every star, as
// the rule-file matcher does under its budget, is exponential in the stars.)
//
// The dialect is the rule files' one: "*" any run without "/", "**" any run,
// "**/" zero or more whole leading components, "?" one byte but "/",
// "[...]" one byte of a set (never "/"), "\" quotes the next byte.
//
//   search::Glob g;
//   if (g.compile("src/**/*.c") && g.matches(path)) { ... }   // costs g.cost(path.size())
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace tarnix::search {

class Glob {
  public:
    // State sets are at most this many words: 4,095 pattern elements.
    static constexpr std::size_t kMaxWords = 64;

    // Compiles `pattern`; false (and a glob that matches nothing) when out of
    // memory or longer than kMaxWords allows.
    bool compile(std::string_view pattern) noexcept;
    bool ok() const noexcept { return words_ != 0; }

    // Whether the whole of `text` matches, bytes compared exactly.
    bool matches(std::string_view text) const noexcept;
    // The most steps (state words moved) a match of `len` bytes costs.
    std::uint64_t cost(std::size_t len) const noexcept { return (len + 1) * words_; }

  private:
    void closure(std::uint64_t* set) const noexcept;

    std::size_t words_ = 0;  // 64-bit words per state set
    std::size_t accept_ = 0;
    // Per byte: the states that consume it and move one position on.
    std::vector<std::uint64_t> step_;
    std::vector<std::uint64_t> loopAny_;    // "**" states: stay on any byte
    std::vector<std::uint64_t> loopName_;   // "*" states: stay on any byte but "/"
    std::vector<std::uint64_t> skipOne_;    // states that may be skipped
    std::vector<std::uint64_t> skipThree_;  // "**/" entries: skip their run and its "/"
};

}  // namespace tarnix::search
