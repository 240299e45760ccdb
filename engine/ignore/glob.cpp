/*
 * Turns a glob pattern into bit masks and runs them over a text as a nondeterministic automaton
 * with one bit per state. compile() parses the pattern into elements, groups the 256 byte values
 * into classes, and fills one row of step bits per class plus rows for loops and free skips.
 * matches() first tries the cheap tests on length, prefix and suffix, then walks the remaining
 * bytes, in registers when the states fit one word and over arrays otherwise. A Glob must be
 * compiled first: words_ stays 0 until that succeeds, and then nothing matches.
 */
#include "ignore/glob.h"

#include <algorithm>
#include <bitset>
#include <new>

#include "ignore/ignorefile.h"

namespace tarnix::ignorefile {

namespace {

enum class Elem : std::uint8_t { literal, any, set, fail, star, starStar, starStarSlash };

// An element's index doubles as its state number: state i means that everything before element i
// has been matched and element i comes next.
struct Element {
    Elem kind = Elem::literal;
    unsigned char byte = 0;
    // The "/" that ends a "**/" run: skipped with the run, so never one of the
    // pattern's fixed bytes.
    bool inRun = false;
    std::bitset<256> members;  // set: the bytes it takes

    bool consumes() const {
        return kind == Elem::literal || kind == Elem::any || kind == Elem::set;
    }
    bool takes(unsigned b) const {
        switch (kind) {
            case Elem::literal:
                return b == byte;
            case Elem::any:
                return b != '/';
            case Elem::set:
                // A "/" is refused even when the bracket lists it, so only a literal or a "**" can
                // cross a folder boundary.
                return b != '/' && members[b];
            default:
                return false;
        }
    }
    bool fixedByte() const { return kind == Elem::literal && !inRun; }
};

// Rows stored behind the class rows in masks_. The loop rows keep a state alive over a byte; the
// skip rows move it on without reading one.
enum Mask : std::size_t { kLoopAny, kLoopName, kSkipOne, kSkipThree, kMasks };

void setBit(std::uint64_t* v, std::size_t bit) {
    v[bit / 64] |= std::uint64_t{1} << (bit % 64);
}

// dst = src << by (by < 64), over `words` words.
void shiftInto(std::uint64_t* dst, const std::uint64_t* src, std::size_t words, unsigned by) {
    // The carry takes the bits pushed out of one word into the next: with by = 3, bit 62 lands on
    // bit 65, which is bit 1 of the second word. by must also be above 0, since a shift by 64 is
    // undefined.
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
            std::size_t j = i;
            while (j < p.size() && p[j] == '*') ++j;
            if (j - i == 1) {
                e.kind = Elem::star;
            } else if (j < p.size() && p[j] == '/') {
                // "**/": nothing, or any run ending with a "/". An entry state
                // skips the three states or enters the run, which the "/"
                // literal ends.
                e.kind = Elem::starStarSlash;
                // These three must stay adjacent and in this order, because kSkipThree jumps from
                // the first to just past the "/".
                out.push_back(e);
                e.kind = Elem::starStar;
                out.push_back(e);
                e.kind = Elem::literal;
                e.byte = '/';
                e.inRun = true;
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
            std::size_t end = 0;
            for (unsigned b = 0; b < 256; ++b) {
                e.members[b] = bracketMatches(p, i, static_cast<unsigned char>(b), end);
            }
            if (end == 0) {
                // Never closed: nothing from here on can match.
                e.kind = Elem::fail;
                out.push_back(e);
                break;
            }
            e.kind = Elem::set;
            i = end;
        } else if (c == '\\' && i + 1 < p.size()) {
            // An escaped byte is a plain literal, so "\*" takes only a star. A backslash that ends
            // the pattern falls to the branch below and stands for itself.
            e.byte = static_cast<unsigned char>(p[i + 1]);
            i += 2;
        } else {
            e.byte = static_cast<unsigned char>(c);
            ++i;
        }
        out.push_back(e);
    }
    return out;
}

// Splits the 256 bytes into classes no element tells apart: each consuming
// element refines the partition by the bytes it takes. Returns the count.
std::size_t splitBytes(const std::vector<Element>& elems, std::array<std::uint8_t, 256>& classOf) {
    classOf.fill(0);
    std::array<std::uint16_t, 256> size{};
    size[0] = 256;
    std::size_t count = 1;
    for (const Element& e : elems) {
        // At 256 classes every byte is already alone, so no element can split them further;
        // stopping there also keeps new class numbers within a byte.
        if (!e.consumes() || count == 256) continue;
        if (e.kind == Elem::literal) {
            // One byte leaves its class, unless it is alone there already.
            std::uint8_t& k = classOf[e.byte];
            if (size[k] > 1) {
                --size[k];
                k = static_cast<std::uint8_t>(count);
                size[count++] = 1;
            }
            continue;
        }
        // (old class, taken) -> new class
        std::array<std::int16_t, 512> renumber;
        // Numbers are given out as pairs are first met, which leaves no gaps. After a literal a,
        // "?" makes three classes: byte 0 gets 0, "/" gets 1 and a gets 2.
        renumber.fill(-1);
        std::size_t next = 0;
        size.fill(0);
        for (unsigned b = 0; b < 256; ++b) {
            std::int16_t& k = renumber[classOf[b] * 2u + (e.takes(b) ? 1u : 0u)];
            if (k < 0) k = static_cast<std::int16_t>(next++);
            classOf[b] = static_cast<std::uint8_t>(k);
            ++size[classOf[b]];
        }
        count = next;
    }
    return count;
}

}  // namespace

bool Glob::compile(std::string_view pattern) noexcept {
    words_ = 0;
    try {
        const std::vector<Element> elems = parse(pattern);
        // One state per element plus the accepting one, rounded up to whole words: 63 elements
        // need one word, 64 need two.
        const std::size_t words = (elems.size() + 1 + 63) / 64;
        if (words > kMaxWords) return false;

        classes_ = splitBytes(elems, classOf_);
        std::array<unsigned char, 256> sample{};  // one byte of each class
        // Any member can speak for its class, since no element tells them apart; counting down
        // leaves the lowest byte.
        for (unsigned b = 256; b-- > 0;) sample[classOf_[b]] = static_cast<unsigned char>(b);

        masks_.assign((classes_ + kMasks) * words, 0);
        std::uint64_t* const m = masks_.data();
        auto maskOf = [&](Mask which) { return m + (classes_ + which) * words; };
        minLen_ = 0;
        for (std::size_t i = 0; i < elems.size(); ++i) {
            const Element& e = elems[i];
            if (e.kind == Elem::literal) {
                // splitBytes left this byte alone in its class, so the bit lets no other byte
                // through.
                setBit(m + classOf_[e.byte] * words, i);
            } else if (e.consumes()) {
                for (std::size_t k = 0; k < classes_; ++k) {
                    if (e.takes(sample[k])) setBit(m + k * words, i);
                }
            }
            if (e.consumes()) {
                minLen_ += e.inRun ? 0 : 1;
                continue;
            }
            switch (e.kind) {
                case Elem::star:
                    setBit(maskOf(kLoopName), i);
                    setBit(maskOf(kSkipOne), i);
                    break;
                case Elem::starStar:
                    setBit(maskOf(kLoopAny), i);
                    setBit(maskOf(kSkipOne), i);
                    break;
                case Elem::starStarSlash:
                    setBit(maskOf(kSkipOne), i);
                    setBit(maskOf(kSkipThree), i);
                    break;
                // A fail element gets no bit in any row: a state that reaches it dies at the next
                // byte, and the accepting state behind it is out of reach.
                default:
                    break;
            }
        }

        prefix_.clear();
        suffix_.clear();
        std::size_t head = 0;
        while (head < elems.size() && elems[head].fixedByte()) {
            prefix_.push_back(static_cast<char>(elems[head++].byte));
        }
        // An empty pattern is exact too, and matches only the empty text. "foo*.c" is not: it
        // yields prefix "foo" and suffix ".c".
        exact_ = head == elems.size();
        for (std::size_t tail = elems.size(); !exact_ && tail > 0 && elems[tail - 1].fixedByte();) {
            suffix_.push_back(static_cast<char>(elems[--tail].byte));
        }
        std::reverse(suffix_.begin(), suffix_.end());
        accept_ = elems.size();
        // Set last, so an allocation failure anywhere above leaves a Glob that matches nothing.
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
            const std::uint64_t* skip = mask(by == 1 ? kSkipOne : kSkipThree);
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
    std::uint64_t steps = 0;
    return matches(text, steps);
}

// Adds the work done to steps without resetting it, so a caller can total it over many calls: 1
// for a quick answer, otherwise words_ for the start and for each byte read.
bool Glob::matches(std::string_view text, std::uint64_t& steps) const noexcept {
    if (words_ == 0) return false;
    if (text.size() < minLen_ || !text.starts_with(prefix_) || !text.ends_with(suffix_)) {
        steps += 1;
        return false;
    }
    if (exact_) {
        steps += 1;
        // The prefix is the whole pattern here and has already been compared, so only extra text
        // can spoil the match.
        return text.size() == prefix_.size();
    }
    return words_ == 1 ? runOneWord(text, steps) : run(text, steps);
}

// The common case, a pattern of at most 63 elements, in registers.
bool Glob::runOneWord(std::string_view text, std::uint64_t& steps) const noexcept {
    const std::uint64_t loopAny = *mask(kLoopAny);
    const std::uint64_t loopName = *mask(kLoopName) | loopAny;
    const std::uint64_t skipOne = *mask(kSkipOne);
    const std::uint64_t skipThree = *mask(kSkipThree);
    auto close = [&](std::uint64_t s) {
        for (;;) {
            const std::uint64_t grown = s | ((s & skipOne) << 1) | ((s & skipThree) << 3);
            if (grown == s) return s;
            s = grown;
        }
    };
    // The prefix's bytes are known to be there: start past its states.
    std::uint64_t cur = close(std::uint64_t{1} << prefix_.size());
    ++steps;
    for (std::size_t i = prefix_.size(); i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        // With "a*b" and "axb", the walk starts in states 1 and 2. The x keeps only the star's
        // state 1, which closes to 1 and 2 again; the b then moves 2 to the accepting 3.
        const std::uint64_t next =
            ((cur & *stepRow(c)) << 1) | (cur & (c == '/' ? loopAny : loopName));
        ++steps;
        if (next == 0) return false;
        cur = close(next);
    }
    // Looked at only after the last byte, so the pattern has to cover the whole text.
    return (cur >> accept_) & 1u;
}

bool Glob::run(std::string_view text, std::uint64_t& steps) const noexcept {
    const std::uint64_t* loopAny = mask(kLoopAny);
    const std::uint64_t* loopName = mask(kLoopName);
    std::array<std::uint64_t, kMaxWords> a{};
    // Needs no clearing: shiftInto writes all words_ words of it before any is read.
    std::array<std::uint64_t, kMaxWords> b;
    std::array<std::uint64_t, kMaxWords> moved;
    std::uint64_t* cur = a.data();
    std::uint64_t* next = b.data();
    setBit(cur, prefix_.size());
    closure(cur);
    steps += words_;
    for (std::size_t i = prefix_.size(); i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        const std::uint64_t* step = stepRow(c);
        for (std::size_t w = 0; w < words_; ++w) moved[w] = cur[w] & step[w];
        shiftInto(next, moved.data(), words_, 1);
        bool any = false;
        for (std::size_t w = 0; w < words_; ++w) {
            // A "/" ends the single stars but not the "**" runs.
            next[w] |= cur[w] & (loopAny[w] | (c == '/' ? 0 : loopName[w]));
            any |= next[w] != 0;
        }
        steps += words_;
        // Without a live state no later byte can revive the match.
        if (!any) return false;
        closure(next);
        std::swap(cur, next);
    }
    return (cur[accept_ / 64] >> (accept_ % 64)) & 1u;
}

}  // namespace tarnix::ignorefile
