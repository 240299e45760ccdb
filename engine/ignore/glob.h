// The glob matcher of the rule files and of the search's glob: atoms, as an
// automaton: each subject byte advances a set of pattern positions, so a match
// costs at most the subject's length times the pattern's size in 64-bit words,
// whatever the pattern. (Trying every split of every star is exponential in
// the stars.)
//
// The dialect: "*" any run without "/", "**" any run, "**/" zero or more whole
// leading components, "?" one byte but "/", "[...]" one byte of a set (never
// "/"; "!" or "^" negates, "a-z" is a range, "\" quotes; a set that is never
// closed matches nothing), "\" quotes the next byte. Bytes are compared
// exactly: callers fold case when they want it.
//
// The transition table has one row per byte class (bytes every element of the
// pattern treats alike), not per byte: a rule of a few words over a dozen
// distinct bytes takes a few hundred bytes, so every rule of a rule file can
// keep its own automaton. A compiled Glob is immutable, so any number of
// threads may match it at once.
//
//   ignorefile::Glob g;
//   if (g.compile("src/**/*.c") && g.matches(path)) { ... }   // costs g.cost(path.size())
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarnix::ignorefile {

class Glob {
  public:
    // State sets are at most this many words: 4,095 pattern elements.
    static constexpr std::size_t kMaxWords = 64;

    // Compiles `pattern`; false (and a glob that matches nothing) when out of
    // memory or longer than kMaxWords allows.
    bool compile(std::string_view pattern) noexcept;
    bool ok() const noexcept { return words_ != 0; }

    // Whether the whole of `text` matches.
    bool matches(std::string_view text) const noexcept;
    // The same, adding to `steps` the state words it moved (at most
    // cost(text.size()); a text the pattern's fixed bytes rule out costs 1).
    bool matches(std::string_view text, std::uint64_t& steps) const noexcept;
    // The most steps (state words moved) a match of `len` bytes costs.
    std::uint64_t cost(std::size_t len) const noexcept { return (len + 1) * words_; }

    // The transition table's bytes (the byte-class map and the state masks),
    // what one compiled pattern keeps besides its fixed bytes.
    std::size_t tableBytes() const noexcept {
        return sizeof classOf_ + masks_.size() * sizeof(std::uint64_t);
    }
    std::size_t byteClasses() const noexcept { return classes_; }

  private:
    const std::uint64_t* stepRow(unsigned char c) const noexcept {
        return masks_.data() + classOf_[c] * words_;
    }
    const std::uint64_t* mask(std::size_t which) const noexcept {
        return masks_.data() + (classes_ + which) * words_;
    }
    bool run(std::string_view text, std::uint64_t& steps) const noexcept;
    bool runOneWord(std::string_view text, std::uint64_t& steps) const noexcept;
    void closure(std::uint64_t* set) const noexcept;

    std::size_t words_ = 0;    // 64-bit words per state set; 0 until compiled
    std::size_t accept_ = 0;   // the state past the last element
    std::size_t classes_ = 0;  // rows of the transition table
    std::size_t minLen_ = 0;   // the fewest bytes a match consumes
    bool exact_ = false;       // every element is a plain byte: prefix_ is the pattern
    std::array<std::uint8_t, 256> classOf_{};
    // Per class: the states that consume its bytes and move one position on;
    // then four masks of one state set each: "**" states (stay on any byte),
    // "*" states (stay on any byte but "/"), states that may be skipped, and
    // "**/" entries (skip their run and its "/").
    std::vector<std::uint64_t> masks_;
    // The plain bytes every match starts and ends with: a text without them
    // is refused before the automaton runs, and the prefix's states are
    // entered directly.
    std::string prefix_;
    std::string suffix_;
};

}  // namespace tarnix::ignorefile
