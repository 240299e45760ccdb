/*
 * Turns a glob pattern into bit tables once, then runs a text through them byte by byte. parse()
 * makes a flat list of elements, and compile() gives element i the state i, meaning that
 * everything before it has matched, plus one accepting state after the last. matches() keeps the
 * live states as a bit set: a byte moves some on by one and lets star states stay, then closure()
 * adds those reachable without a byte. words_ is the width of the tables and also marks a usable
 * glob, so compile() sets it last.
 */
#include "search/glob.h"

#include <algorithm>
#include <array>
#include <new>

#include "ignore/ignorefile.h"

namespace tarnix::search {

namespace {

enum class Elem : std::uint8_t { literal, any, set, fail, star, starStar, starStarSlash };

struct Element {
    Elem kind = Elem::literal;
    unsigned char byte = 0;
    std::array<bool, 256> members{};  // set: the bytes it takes
};

void setBit(std::vector<std::uint64_t>& v, std::size_t base, std::size_t bit) {
    v[base + bit / 64] |= std::uint64_t{1} << (bit % 64);
}

// dst = src << by (by < 64), over `words` words.
void shiftInto(std::uint64_t* dst, const std::uint64_t* src, std::size_t words, unsigned by) {
    // Bits pushed out of one word enter the next at the bottom: state 63 moved on by one becomes
    // bit 0 of word 1. `by` must not be 0, as a shift by 64 is undefined.
    std::uint64_t carry = 0;
    for (std::size_t w = 0; w < words; ++w) {
        const std::uint64_t v = src[w];
        dst[w] = (v << by) | carry;
        carry = v >> (64 - by);
    }
}

std::vector<Element> parse(std::string_view p) {
    std::vector<Element> out;
    for (std::size_t i = 0; i < p.size();) {
        Element e;
        const char c = p[i];
        if (c == '*') {
            // The whole run of stars is taken at once, so "***" means the same as "**".
            std::size_t j = i;
            while (j < p.size() && p[j] == '*') ++j;
            if (j - i == 1) {
                e.kind = Elem::star;
            } else if (j < p.size() && p[j] == '/') {
                // "**/": nothing, or any run ending with a "/". An entry state
                // skips the three states or enters the run, which the "/"
                // literal ends.
                e.kind = Elem::starStarSlash;
                out.push_back(e);
                out.push_back(Element{Elem::starStar, 0, {}});
                e = Element{Elem::literal, '/', {}};
                ++j;
            } else {
                e.kind = Elem::starStar;
            }
            out.push_back(e);
            i = j;
            continue;
        }
        if (c == '?') {
            e.kind = Elem::any;
            ++i;
        } else if (c == '[') {
            // Asking about every byte value here leaves matching with a plain table lookup. An
            // `end` still 0 afterwards means the bracket was never closed.
            std::size_t end = 0;
            for (unsigned b = 0; b < 256; ++b) {
                e.members[b] = ignorefile::bracketMatches(p, i, static_cast<unsigned char>(b), end);
            }
            if (end == 0) {
                // Never closed: nothing from here on can match.
                out.push_back(Element{Elem::fail, 0, {}});
                break;
            }
            e.kind = Elem::set;
            i = end;
        } else if (c == '\\' && i + 1 < p.size()) {
            e.byte = static_cast<unsigned char>(p[i + 1]);
            i += 2;
        } else {
            // A backslash that ends the pattern also lands here and stands for itself.
            e.byte = static_cast<unsigned char>(c);
            ++i;
        }
        out.push_back(e);
    }
    return out;
}

}  // namespace

bool Glob::compile(std::string_view pattern) noexcept {
    // Cleared first, so that a failed compile leaves nothing of an earlier pattern usable.
    words_ = 0;
    try {
        const std::vector<Element> elems = parse(pattern);
        // One state more than elements, rounded up: 63 elements need 1 word, 64 need 2. An empty
        // pattern still gets a word and matches only the empty text.
        const std::size_t words = (elems.size() + 1 + 63) / 64;
        if (words > kMaxWords) return false;
        step_.assign(256 * words, 0);
        loopAny_.assign(words, 0);
        loopName_.assign(words, 0);
        skipOne_.assign(words, 0);
        skipThree_.assign(words, 0);
        for (std::size_t i = 0; i < elems.size(); ++i) {
            const Element& e = elems[i];
            switch (e.kind) {
                case Elem::literal:
                    setBit(step_, e.byte * words, i);
                    break;
                case Elem::any:
                case Elem::set:
                    for (unsigned b = 0; b < 256; ++b) {
                        if (b != '/' && (e.kind == Elem::any || e.members[b])) {
                            setBit(step_, b * words, i);
                        }
                    }
                    break;
                // No table gets this state's bit, so it dies on the next byte and the accepting
                // state behind it stays out of reach.
                case Elem::fail:
                    break;
                case Elem::star:
                    setBit(loopName_, 0, i);
                    setBit(skipOne_, 0, i);
                    break;
                case Elem::starStar:
                    setBit(loopAny_, 0, i);
                    setBit(skipOne_, 0, i);
                    break;
                case Elem::starStarSlash:
                    setBit(skipOne_, 0, i);
                    setBit(skipThree_, 0, i);
                    break;
            }
        }
        accept_ = elems.size();
        words_ = words;
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

void Glob::closure(std::uint64_t* set) const noexcept {
    std::array<std::uint64_t, kMaxWords> masked;
    std::array<std::uint64_t, kMaxWords> shifted;
    // Skips only go forward and chains of them are short; repeat until stable.
    for (bool changed = true; changed;) {
        changed = false;
        for (unsigned by : {1u, 3u}) {
            const std::uint64_t* skip = by == 1 ? skipOne_.data() : skipThree_.data();
            for (std::size_t w = 0; w < words_; ++w) masked[w] = set[w] & skip[w];
            shiftInto(shifted.data(), masked.data(), words_, by);
            for (std::size_t w = 0; w < words_; ++w) {
                const std::uint64_t grown = set[w] | shifted[w];
                changed |= grown != set[w];
                set[w] = grown;
            }
        }
    }
}

bool Glob::matches(std::string_view text) const noexcept {
    if (words_ == 0) return false;
    std::array<std::uint64_t, kMaxWords> a{};
    std::array<std::uint64_t, kMaxWords> b;
    std::array<std::uint64_t, kMaxWords> moved;
    std::uint64_t* cur = a.data();
    std::uint64_t* next = b.data();
    cur[0] = 1;
    closure(cur);
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        const std::uint64_t* step = step_.data() + c * words_;
        for (std::size_t w = 0; w < words_; ++w) moved[w] = cur[w] & step[w];
        shiftInto(next, moved.data(), words_, 1);
        bool any = false;
        for (std::size_t w = 0; w < words_; ++w) {
            // With "*.c" on "a.c", "a" keeps {0, 1} live, "." gives {0, 1, 2} and "c" gives {0, 1,
            // 3}, where 3 accepts.
            next[w] |= cur[w] & (loopAny_[w] | (c == '/' ? 0 : loopName_[w]));
            any |= next[w] != 0;
        }
        if (!any) return false;
        closure(next);
        std::swap(cur, next);
    }
    // Read only after the last byte, so reaching acceptance earlier in the text does not count.
    return (cur[accept_ / 64] >> (accept_ % 64)) & 1u;
}

}  // namespace tarnix::search
