#include "search/candidates.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstring>
#include <functional>
#include <mutex>
#include <new>

#include "core/bit_count.h"
#include "index/keys.h"
#include "index/path_hash.h"
#include "index/tokenize.h"
#include "index/unicode.h"

namespace tarnix::search {

using tarnix::Error;
using tarnix::Result;
using tarnix::Status;

// ---- Lists -----------------------------------------------------------------------

Result<std::span<std::uint32_t>> Lists::alloc(std::size_t n) noexcept {
    if (n == 0) return std::span<std::uint32_t>();
    const std::span<std::uint32_t> out = arena_.allocU32(n);
    if (out.empty()) return Error::OutOfMemory;
    return out;
}

Result<std::span<std::uint64_t>> Lists::bitmap(std::size_t bits, unsigned slot) noexcept {
    const std::size_t words = bits / 64 + (bits % 64 != 0);
    std::vector<std::uint64_t>& map = bits_[slot];
    if (markedSlot_ == static_cast<int>(slot)) markedSlot_ = -1;
    try {
        map.assign(words, 0);
    } catch (const std::bad_alloc&) {
        return Error::OutOfMemory;
    }
    return std::span<std::uint64_t>(map);
}

void Lists::markSideBySide(std::size_t count,
                           const std::function<void(std::size_t, std::span<std::uint64_t>)>& mark,
                           std::span<std::uint64_t> map) noexcept {
    // Below this many words a bitmap of each thread's costs more than it saves.
    constexpr std::size_t kSideBySideWords = 256;
    const unsigned jobs = each_ ? eachJobs_ : split_.run ? split_.jobs : 1;
    const auto alone = [&] {
        for (std::size_t i = 0; i < count; ++i) mark(i, map);
    };
    if (jobs <= 1 || map.size() < kSideBySideWords || count < 2) return alone();
    try {
        // Sized here (the first time faults them in), cleared by the thread
        // that takes one up, when it does.
        if (spare_.size() < jobs) spare_.resize(jobs);
        for (unsigned k = 1; k < jobs; ++k) spare_[k].resize(map.size());
    } catch (const std::bad_alloc&) {
        spare_ = {};
        return alone();
    }
    std::vector<std::uint8_t> used(jobs, 0);  // which threads' bitmaps hold bits
    const auto markOne = [&](std::size_t i, unsigned slot) {
        const std::span<std::uint64_t> own =
            slot == 0 ? map : std::span<std::uint64_t>(spare_[slot]);
        if (slot != 0 && used[slot] == 0) std::fill(own.begin(), own.end(), std::uint64_t{0});
        used[slot] = 1;
        mark(i, own);
    };
    // One item at a time when the threads may take them so: a few long
    // lists among hundreds of short ones would leave one piece most of the
    // work.
    if (each_) {
        each_(count, markOne);
    } else {
        split_.run(count, [&](std::size_t from, std::size_t to, unsigned slot) {
            for (std::size_t i = from; i < to; ++i) markOne(i, slot);
        });
    }
    const auto orInto = [&](std::size_t from, std::size_t to, unsigned) {
        for (unsigned k = 1; k < jobs; ++k) {
            if (used[k] == 0) continue;
            const std::uint64_t* own = spare_[k].data();
            for (std::size_t w = from; w < to; ++w) map[w] |= own[w];
        }
    };
    if (split_.run) {
        split_.run(map.size(), orInto);
    } else {
        orInto(0, map.size(), 0);
    }
}

void Lists::eachMarkPiece(
    const tarnix::index::SkipTable& table, std::size_t pieces,
    const std::function<void(std::size_t, std::size_t, std::size_t)>& body) const {
    const std::size_t marks = table.marks().size();
    split_.run(pieces, [&](std::size_t from, std::size_t to, unsigned) {
        for (std::size_t p = from; p < to; ++p)
            body(p, p * marks / pieces, (p + 1) * marks / pieces);
    });
}

Result<IdList> Lists::decodeSideBySide(const tarnix::index::Index::MarkedList& list) noexcept {
    const tarnix::index::SkipTable& table = *list.table;
    const std::size_t pieces = std::min<std::size_t>(split_.jobs, table.marks().size());
    auto out = alloc(table.count());
    if (!out) return out.error();
    if (pieces == 0) return IdList();
    std::atomic<bool> ok{true};
    eachMarkPiece(table, pieces, [&](std::size_t, std::size_t from, std::size_t to) {
        if (!tarnix::index::decodeSnapMarks(list.bytes, table, from, to, *out))
            ok.store(false, std::memory_order_relaxed);
    });
    return ok.load(std::memory_order_relaxed) ? IdList(*out) : IdList();
}

void Lists::markSideBySide(const tarnix::index::Index::MarkedList& list,
                           std::span<std::uint64_t> bits) noexcept {
    const tarnix::index::SkipTable& table = *list.table;
    // Each piece's word that the next piece may hold too.
    std::array<tarnix::index::SharedWord, 64> shared{};
    const std::size_t pieces =
        std::min<std::size_t>({split_.jobs, table.marks().size(), shared.size()});
    eachMarkPiece(table, pieces, [&](std::size_t p, std::size_t from, std::size_t to) {
        tarnix::index::markSnapMarks(list.bytes, table, from, to, bits, shared[p]);
    });
    for (std::size_t p = 0; p < pieces; ++p) shared[p].orInto(bits);
}

void Lists::eachPiece(std::size_t count,
                      const std::function<void(std::size_t, std::size_t)>& body) const noexcept {
    if (!split_.run || split_.jobs <= 1) return body(0, count);
    split_.run(count, [&](std::size_t from, std::size_t to, unsigned) { body(from, to); });
}

Result<std::size_t> Lists::keepInEverySideBySide(
    std::size_t count, const std::function<void(std::size_t, std::span<std::uint64_t>)>& mark,
    std::size_t bits, std::span<std::uint32_t> run) noexcept {
    const std::size_t words = bits / 64 + (bits % 64 != 0);
    const std::size_t n = run.size();
    const unsigned jobs = std::max(eachJobs_, 1u);
    std::vector<std::uint8_t> used;  // which threads marked any
    try {
        if (spare_.size() < jobs) spare_.resize(jobs);
        if (held_.size() < jobs) held_.resize(jobs);
        for (unsigned k = 0; k < jobs; ++k) {
            spare_[k].resize(words);
            held_[k].assign(n / 64 + 1, ~std::uint64_t{0});
        }
        used.assign(jobs, 0);
    } catch (const std::bad_alloc&) {
        spare_ = {};
        held_ = {};
        return Error::OutOfMemory;
    }
    each_(count, [&](std::size_t i, unsigned slot) {
        const std::span<std::uint64_t> own(spare_[slot]);
        std::fill(own.begin(), own.end(), std::uint64_t{0});
        mark(i, own);
        std::vector<std::uint64_t>& held = held_[slot];
        for (std::size_t j = 0; j < n; ++j) {
            const std::uint32_t id = run[j];
            const bool in = id / 64 < own.size() && (own[id / 64] >> (id % 64) & 1) != 0;
            held[j / 64] &= ~(std::uint64_t{!in} << (j % 64));
        }
        used[slot] = 1;
    });
    // The threads' answers joined a word at a time into the first one's,
    // then `run` closed up by it: a run of millions tested id by id against
    // every thread's answer took milliseconds.
    std::vector<std::uint64_t>& all = held_[0];
    for (unsigned k = 1; k < jobs; ++k) {
        if (used[k] == 0) continue;
        const std::vector<std::uint64_t>& held = held_[k];
        for (std::size_t w = 0; w < all.size(); ++w) all[w] &= held[w];
    }
    std::size_t kept = 0;
    for (std::size_t j = 0; j < n; ++j) {
        run[kept] = run[j];
        kept += all[j / 64] >> (j % 64) & 1;
    }
    return kept;
}

void Lists::reset(std::size_t keep) noexcept {
    arena_.reset(keep);
    markedSlot_ = -1;
    for (std::vector<std::uint64_t>& map : bits_) {
        if (map.capacity() * sizeof(std::uint64_t) > keep) map = {};
    }
}

// ---- list operations -------------------------------------------------------------

namespace {

// Keeps in `run` (sorted) the ids also in `other` (sorted); returns the new size.
// A long `other` is searched by galloping instead of being walked id by id.
std::size_t intersectInto(std::span<std::uint32_t> run, IdList other) noexcept {
    std::size_t n = 0;
    auto it = other.begin();
    const auto end = other.end();
    if (other.size() / 32 > run.size()) {
        for (const std::uint32_t id : run) {
            std::size_t step = 1;
            auto hi = it;
            while (hi != end && *hi < id) {
                it = hi;
                hi = (end - hi > static_cast<std::ptrdiff_t>(step)) ? hi + step : end;
                step *= 2;
            }
            it = std::lower_bound(it, hi, id);
            if (it == end) break;
            if (*it == id) run[n++] = id;
        }
        return n;
    }
    // Without branches: which list moves on is a coin toss on most lists, and
    // a missed guess costs more than the few instructions that avoid it. Runs
    // of ids both lists hold (a word's trigrams often select the same
    // records) are taken four at a time. run[n] is written at or before
    // run[i], which was read first.
    std::uint32_t* const a = run.data();
    const std::uint32_t* const b = other.data();
    const std::size_t na = run.size(), nb = other.size();
    std::size_t i = 0, j = 0;
    const auto step = [&] {
        const std::uint32_t x = a[i], y = b[j];
        a[n] = x;
        n += x == y;
        i += x <= y;
        j += y <= x;
    };
    while (i + 4 <= na && j + 4 <= nb) {
        if (std::memcmp(a + i, b + j, 4 * sizeof(std::uint32_t)) == 0) {
            std::memmove(a + n, a + i, 4 * sizeof(std::uint32_t));
            n += 4;
            i += 4;
            j += 4;
            continue;
        }
        step();
    }
    while (i < na && j < nb) step();
    return n;
}

// The merged list of one trigram or acronym key.
IdList triList(Index& index, std::uint32_t key) noexcept {
    return index.mergeLists(index.triListNoScratch(key));
}

// Reads a word's trigram lists into `out`; false when one of them is empty
// (reading stops there).
bool trigramLists(Index& index, std::string_view w, std::vector<IdList>& out) {
    for (std::size_t i = 0; i + 3 <= w.size(); ++i) {
        const IdList l =
            triList(index, tarnix::index::trigramKey(static_cast<unsigned char>(w[i]),
                                                     static_cast<unsigned char>(w[i + 1]),
                                                     static_cast<unsigned char>(w[i + 2])));
        if (l.empty()) return false;
        out.push_back(l);
    }
    return true;
}

// The ids of `bits`, bitmap `slot` of `lists` (sized for every id up to the
// last record's), that are live records, ascending, in `lists`; the bitmap is
// left holding exactly them.
Result<IdList> markedIds(Index& index, std::span<std::uint64_t> bits, unsigned slot, Lists& lists) {
    // The lists may still hold ids deleted in a delta layer.
    index.unmarkDead(bits);
    bits[0] &= ~std::uint64_t{1};  // id 0 is no record
    // Ids beyond the last record (bits of the last word's slack) are none.
    if (const unsigned spare = (index.lastId() + 1) % 64; spare != 0)
        bits.back() &= (std::uint64_t{1} << spare) - 1;
    // Counted here a piece at a time, then written side by side, each piece
    // from where the ids of the pieces before it end: a bitmap of a million
    // ids takes milliseconds to list on one thread.
    constexpr std::size_t kPieceWords = 2048;
    constexpr std::size_t kSideBySideIds = std::size_t{1} << 15;
    const std::size_t pieces = (bits.size() + kPieceWords - 1) / kPieceWords;
    std::vector<std::size_t> at;
    try {
        at.assign(pieces + 1, 0);
    } catch (const std::bad_alloc&) {
        return Error::OutOfMemory;
    }
    const auto piece = [&](std::size_t p) {
        return std::span<const std::uint64_t>(bits).subspan(
            p * kPieceWords, std::min(kPieceWords, bits.size() - p * kPieceWords));
    };
    for (std::size_t p = 0; p < pieces; ++p) at[p + 1] = at[p] + tarnix::countSetBits(piece(p));
    auto out = lists.alloc(at[pieces]);
    if (!out) return out.error();
    const auto write = [&](std::size_t from, std::size_t to) {
        for (std::size_t p = from; p < to; ++p) {
            std::uint32_t* o = out->data() + at[p];
            const std::span<const std::uint64_t> words = piece(p);
            for (std::size_t w = 0; w < words.size(); ++w) {
                const std::size_t base = (p * kPieceWords + w) * 64;
                for (std::uint64_t word = words[w]; word != 0; word &= word - 1)
                    *o++ = static_cast<std::uint32_t>(base + std::countr_zero(word));
            }
        }
    };
    if (at[pieces] >= kSideBySideIds) {
        lists.eachPiece(pieces, write);
    } else {
        write(0, pieces);
    }
    lists.markedFrom(*out, slot);
    return IdList(*out);
}

// Keeps in `run` the ids set in `bits`; returns the new size.
std::size_t keepMarked(std::span<std::uint32_t> run, std::span<const std::uint64_t> bits) noexcept {
    std::size_t n = 0;
    for (const std::uint32_t id : run) {
        run[n] = id;
        n += static_cast<std::size_t>(id / 64 < bits.size() && (bits[id / 64] >> (id % 64) & 1));
    }
    return n;
}

}  // namespace

Result<IdList> intersectAll(std::span<const IdList> lists, Lists& owned) {
    if (lists.empty()) return IdList();
    std::vector<IdList> sorted;
    try {
        sorted.assign(lists.begin(), lists.end());
    } catch (const std::bad_alloc&) {
        return Error::OutOfMemory;
    }
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](IdList a, IdList b) { return a.size() < b.size(); });
    if (sorted.front().empty()) return IdList();
    auto run = owned.alloc(sorted.front().size());
    if (!run) return run.error();
    std::copy(sorted.front().begin(), sorted.front().end(), run->begin());
    std::size_t n = run->size();
    for (std::size_t k = 1; k < sorted.size() && n > 0; ++k) {
        n = intersectInto(run->first(n), sorted[k]);
    }
    return IdList(run->first(n));
}

Result<IdList> unionSorted(IdList a, IdList b, Lists& owned) {
    auto out = owned.alloc(a.size() + b.size());
    if (!out) return out.error();
    std::size_t i = 0, j = 0, n = 0;
    std::span<std::uint32_t> o = *out;
    while (i < a.size() && j < b.size()) {
        if (a[i] < b[j]) {
            o[n++] = a[i++];
        } else if (b[j] < a[i]) {
            o[n++] = b[j++];
        } else {
            o[n++] = a[i++];
            ++j;
        }
    }
    while (i < a.size()) o[n++] = a[i++];
    while (j < b.size()) o[n++] = b[j++];
    return IdList(o.first(n));
}

Result<IdList> acronymList(Index& index, std::string_view word, Lists& owned) {
    if (word.size() < 2) return IdList();
    std::vector<IdList> lists;
    try {
        lists.reserve(word.size() - 1);
        for (std::size_t i = 0; i + 2 <= word.size(); ++i) {
            const IdList l =
                triList(index, tokenize::acronymKey(static_cast<unsigned char>(word[i]),
                                                    static_cast<unsigned char>(word[i + 1])));
            if (l.empty()) return IdList();
            lists.push_back(l);
        }
    } catch (const std::bad_alloc&) {
        return Error::OutOfMemory;
    }
    return intersectAll(lists, owned);
}

Result<IdList> pairList(Index& index, unsigned char a, unsigned char b, Lists& owned,
                        bool initials) {
    const std::uint32_t last = index.lastId();
    auto bits = owned.bitmap(std::size_t{last} + 1);
    if (!bits) return bits.error();
    std::span<std::uint64_t> map = *bits;
    // Straight from the lists into the bitmap: the lists of a pair that a
    // root's name holds list every record, and nothing needs them as lists.
    // The initials join in the same bitmap: the pair's lists select nearly
    // every record when a root's name holds the pair, and a union of lists
    // that long would copy it all again.
    std::array<std::uint32_t, 2 * 256 + 1> keys{};
    std::size_t count = 0;
    for (unsigned c = 0; c < 256; ++c) {
        const auto cc = static_cast<unsigned char>(c);
        keys[count++] = tarnix::index::trigramKey(a, b, cc);
        keys[count++] = tarnix::index::trigramKey(cc, a, b);
    }
    if (initials) keys[count++] = tokenize::acronymKey(a, b);
    // The base lists, the bigram list among them, side by side (they are
    // most of the work), longest first, so that threads taking them one by
    // one end nearly together: the few lists of common letters hold most of
    // the ids. Then the delta layers' on this thread.
    struct Listed {
        std::uint32_t key;
        std::size_t bytes;
        bool bigram = false;
    };
    const std::uint16_t pair = tarnix::index::bigramKey(a, b);
    std::array<Listed, keys.size() + 1> listed{};
    std::size_t lists = 0;
    listed[lists++] = Listed{pair, index.biListBytes(pair), true};
    for (std::size_t i = 0; i < count; ++i) {
        if (const std::size_t bytes = index.baseTriList(keys[i]).size(); bytes != 0)
            listed[lists++] = Listed{keys[i], bytes};
    }
    std::sort(listed.begin(), listed.begin() + static_cast<std::ptrdiff_t>(lists),
              [](const Listed& x, const Listed& y) { return x.bytes > y.bytes; });
    const Index& base = index;
    owned.markSideBySide(
        lists,
        [&](std::size_t i, std::span<std::uint64_t> bits) {
            if (listed[i].bigram) {
                base.markBaseBiList(static_cast<std::uint16_t>(listed[i].key), bits);
            } else {
                base.markBaseTriList(listed[i].key, bits);
            }
        },
        map);
    index.markDeltaBiList(pair, map);
    for (std::size_t i = 0; i < count; ++i) index.markDeltaTriList(keys[i], map);
    return markedIds(index, map, 0, owned);
}

namespace {

// The distinct bigram keys of `word`'s byte pairs, rarest (fewest list bytes)
// first: reading a list costs its length, so the shortest narrow the most for
// the least.
std::vector<std::uint16_t> rarestPairs(const Index& index, std::string_view word) {
    struct Pair {
        std::uint16_t key;
        std::size_t bytes;
    };
    std::vector<Pair> pairs;
    for (std::size_t i = 0; i + 2 <= word.size(); ++i) {
        const std::uint16_t key = tarnix::index::bigramKey(static_cast<unsigned char>(word[i]),
                                                           static_cast<unsigned char>(word[i + 1]));
        if (std::none_of(pairs.begin(), pairs.end(), [&](const Pair& p) { return p.key == key; }))
            pairs.push_back(Pair{key, index.biListBytes(key)});
    }
    std::stable_sort(pairs.begin(), pairs.end(),
                     [](const Pair& a, const Pair& b) { return a.bytes < b.bytes; });
    std::vector<std::uint16_t> keys(pairs.size());
    std::transform(pairs.begin(), pairs.end(), keys.begin(), [](const Pair& p) { return p.key; });
    return keys;
}

// Whether `listed` holds for the index's delta layer or its frozen base's.
template <class Listed>
bool inDeltaLayers(const Index& index, Listed&& listed) noexcept {
    return listed(index.delta()) || (index.frozen() != nullptr && listed(index.frozen()->delta()));
}

// Whether a delta layer lists ids under bigram `key`.
bool deltaListsPair(const Index& index, std::uint16_t key) noexcept {
    return inDeltaLayers(index, [key](const tarnix::index::Layer& layer) {
        return layer.bigrams.find(key) != nullptr;
    });
}

// The ids of `within` (live records) that the base lists of every one of
// `keys` hold, each list marked by a thread of its own and `within` tested
// against each mark, when `within` is long but not millions, the lists are
// shared out and no delta layer lists ids under them; nullopt otherwise (the
// caller merges the lists). Decoding a common pair's list of millions of ids and walking it
// beside `within` was most of what the cap cost for a word like "ker".
Result<std::optional<IdList>> ownNameIdsMarked(Index& index, std::span<const std::uint16_t> keys,
                                               IdList within, Lists& owned) {
    // Past a million candidates each thread's test of all of them, and
    // closing them up after, cost more than the merge: "inv" among the
    // 6.3 million below a folder of invoices took twice as long marked.
    constexpr std::size_t kMarkedWithinFrom = std::size_t{1} << 15;
    constexpr std::size_t kMarkedWithinUpTo = std::size_t{1} << 20;
    const std::size_t ids = std::size_t{index.lastId()} + 1;
    if (keys.size() < 2 || within.size() < kMarkedWithinFrom || within.size() > kMarkedWithinUpTo)
        return std::optional<IdList>();
    std::size_t bytes = 0;
    for (const std::uint16_t key : keys) {
        if (deltaListsPair(index, key)) return std::optional<IdList>();
        bytes += index.biListBytes(key);
    }
    if (!owned.sharesItems(keys.size(), bytes)) return std::optional<IdList>();
    auto run = owned.alloc(within.size());
    if (!run) return run.error();
    std::copy(within.begin(), within.end(), run->begin());
    const Index& base = index;
    const Result<std::size_t> kept = owned.keepInEverySideBySide(
        keys.size(),
        [&](std::size_t i, std::span<std::uint64_t> bits) { base.markBaseBiList(keys[i], bits); },
        ids, *run);
    if (!kept) return kept.error();
    return std::optional<IdList>(IdList(run->first(*kept)));
}

}  // namespace

Result<IdList> ownNameIds(Index& index, std::string_view word, IdList within, Lists& owned,
                          std::size_t pairs) {
    if (word.size() < 2) return within;
    std::vector<IdList> lists;
    try {
        std::vector<std::uint16_t> keys = rarestPairs(index, word);
        if (keys.size() > pairs) keys.resize(pairs);
        if (owned.bitmapOf(within).empty()) {
            const Result<std::optional<IdList>> marked =
                ownNameIdsMarked(index, keys, within, owned);
            if (!marked) return marked.error();
            if (*marked) return **marked;
        }
        for (std::size_t k = 0; k < keys.size(); ++k) {
            const IdList l = index.mergeLists(index.biListNoScratch(keys[k]));
            if (l.empty()) return IdList();
            lists.push_back(l);
        }
        // Candidates taken from a bitmap (a word a big folder's name holds)
        // are tested in it: the pairs' lists are far shorter than the million
        // ids a merge with them would walk.
        if (const auto bits = owned.bitmapOf(within); !bits.empty() && !lists.empty()) {
            auto run = intersectAll(lists, owned);
            if (!run) return run.error();
            const std::span<std::uint32_t> kept(const_cast<std::uint32_t*>(run->data()),
                                                run->size());
            return IdList(kept.first(keepMarked(kept, bits)));
        }
        lists.push_back(within);
    } catch (const std::bad_alloc&) {
        return Error::OutOfMemory;
    }
    return intersectAll(lists, owned);
}

Status markOwnNameHolders(Index& index, std::string_view word, std::span<std::uint64_t> bits) {
    if (word.size() < 2) {
        std::fill(bits.begin(), bits.end(), ~std::uint64_t{0});
        return {};
    }
    try {
        index.markBiList(rarestPairs(index, word).front(), bits);
    } catch (const std::bad_alloc&) {
        return Error::OutOfMemory;
    }
    return {};
}

namespace {

// A trigram key not read yet, with what reading it costs and the word (by
// number) it comes from.
struct PendingKey {
    std::uint32_t key;
    std::size_t bytes;
    std::size_t word = 0;
};

// From how large a share of the index a key's encoded list is marked in a
// bitmap instead of being decoded: a list of 1 in 32 ids or more is mostly
// runs of ids in a row (a folder's keys list the records below it), which a
// bitmap takes a word at a time while a decoded list writes 4 bytes an id.
inline constexpr std::size_t kMarkShare = 32;

bool worthMarking(std::size_t bytes, std::size_t ids) noexcept {
    return bytes * kMarkShare >= ids;
}

// From how many times fewer ids standing than a key's list has bytes the
// list is probed for them (through its skip table) instead of being read
// whole: a probe reads up to a skip table's stride of gaps from a place of
// its own (a cache miss or two), a whole read every byte in order, and a
// dense list's runs go into a bitmap a word at a time, so a dense list is
// probed for a few thousand ids at most.
inline constexpr std::size_t kProbeShare = 8;
inline constexpr std::size_t kProbeShareMarked = 16;
inline constexpr std::size_t kProbeMarkedMost = 8192;

bool worthProbing(std::size_t standing, std::size_t bytes, std::size_t ids) noexcept {
    if (!worthMarking(bytes, ids)) return standing * kProbeShare <= bytes;
    return standing <= kProbeMarkedMost && standing * kProbeShareMarked <= bytes;
}

// From how large a share of the index the ids standing and a key's list
// together are the list is marked in a bitmap that the ids are tested
// against, instead of being decoded and merged with them: a merge takes a
// step for every id of both lists, a compare that mostly fails, while a
// test is a bit read in order and a bitmap of every id costs only clearing
// (a 1/64 share of the ids at its 8 bytes a word). Two words of some
// 220,000 names each at ten million records took more than a millisecond
// decoded and merged.
inline constexpr std::size_t kMarkAgainstShare = 64;

bool worthMarkingAgainst(std::size_t standing, std::size_t bytes, std::size_t ids) noexcept {
    return worthMarking(bytes, ids) || (standing + bytes) * kMarkAgainstShare >= ids;
}

// Puts the cheapest key of every word first, cheapest first, and the other
// keys after them, cheapest first. The keys of one word mostly select the
// same records (those below a folder its letters name), while another
// word's cut them down: once the few ids left are known, the other keys
// are probed for them rather than read. Returns the number of words.
std::size_t orderPending(std::vector<PendingKey>& pending) {
    std::stable_sort(pending.begin(), pending.end(),
                     [](const PendingKey& a, const PendingKey& b) { return a.bytes < b.bytes; });
    std::vector<std::size_t> seen;
    std::stable_partition(pending.begin(), pending.end(), [&](const PendingKey& k) {
        if (std::find(seen.begin(), seen.end(), k.word) != seen.end()) return false;
        seen.push_back(k.word);
        return true;
    });
    return seen.size();
}

// Up to how many ids standing the dense keys left are marked side by side:
// testing more against each thread's lists would cost more than it saves.
inline constexpr std::size_t kFewStanding = 65536;

std::size_t bytesFrom(std::span<const PendingKey> keys, std::size_t from) noexcept {
    std::size_t bytes = 0;
    for (std::size_t k = from; k < keys.size(); ++k) bytes += keys[k].bytes;
    return bytes;
}

// Whether a delta layer lists ids under trigram `key`.
bool deltaListed(const Index& index, std::uint32_t key) noexcept {
    return inDeltaLayers(index, [key](const tarnix::index::Layer& layer) {
        const tarnix::index::ListHead* list = layer.trigrams.find(key);
        return list != nullptr && list->count != 0;
    });
}

// The merged list of trigram `key`; a long base list that no delta layer
// adds to is decoded side by side.
IdList triListOf(Index& index, std::uint32_t key, Lists& lists) noexcept {
    if (lists.splitsList(index.baseTriList(key).size()) && !deltaListed(index, key)) {
        const Index::MarkedList marked = index.baseTriListMarks(key);
        if (marked.table != nullptr && marked.table->count() > 0) {
            const Result<IdList> decoded = lists.decodeSideBySide(marked);
            if (decoded) return index.mergeLists(tarnix::index::KeyLists{*decoded, {}, {}});
        }
    }
    return triList(index, key);
}

}  // namespace

void markTri(Index& index, std::uint32_t key, std::span<std::uint64_t> bits, Lists& lists,
             bool shortToo) noexcept {
    if (shortToo ? lists.splits() : lists.splitsList(index.baseTriList(key).size())) {
        const Index::MarkedList marked = index.baseTriListMarks(key);
        if (marked.table != nullptr && marked.table->count() > 0) {
            lists.markSideBySide(marked, bits);
            index.markDeltaTriList(key, bits);
            return;
        }
    }
    index.markTriList(key, bits);
}

namespace {

// Drops the keys whose lists are those of a key kept before them, byte for
// byte, when no delta layer lists ids under either: the keys of a folder's
// name list the same records (every one below it), and intersecting with a
// list twice changes nothing.
void dropRepeats(const Index& index, std::vector<PendingKey>& pending) {
    std::vector<std::span<const std::uint8_t>> kept;
    std::erase_if(pending, [&](const PendingKey& k) {
        if (deltaListed(index, k.key)) return false;
        const std::span<const std::uint8_t> list = index.baseTriList(k.key);
        const bool repeat = std::any_of(kept.begin(), kept.end(), [&](const auto& other) {
            return other.size() == list.size() &&
                   std::memcmp(other.data(), list.data(), list.size()) == 0;
        });
        if (!repeat) kept.push_back(list);
        return repeat;
    });
}

// The ids in every list of `keys` (cheapest first, the first one dense),
// intersected as bitmaps: a word whose letters a big folder's name holds has
// a million ids under each of its keys, and marking them costs a fraction
// of decoding and merging them. Once the first `heads` keys are marked, the
// marking stops when the ids left are few enough for the next key's list to
// be probed for them: `used` tells how many keys the answer holds to.
Result<IdList> intersectMarked(Index& index, std::span<const PendingKey> keys, std::size_t heads,
                               Lists& lists, std::size_t& used) {
    const std::size_t ids = std::size_t{index.lastId()} + 1;
    auto all = lists.bitmap(ids, 1);
    if (!all) return all.error();
    markTri(index, keys.front().key, *all, lists);
    for (std::size_t k = 1; k < keys.size(); ++k) {
        if (k == heads) {
            if (worthProbing(tarnix::countSetBits(*all), keys[k].bytes, ids)) {
                used = k;
                return markedIds(index, *all, 1, lists);
            }
        }
        auto one = lists.bitmap(ids, 0);
        if (!one) return one.error();
        markTri(index, keys[k].key, *one, lists);
        std::uint64_t any = 0;
        for (std::size_t w = 0; w < all->size(); ++w) any |= ((*all)[w] &= (*one)[w]);
        if (any == 0) return IdList();
    }
    used = keys.size();
    return markedIds(index, *all, 1, lists);
}

// The ids in every list of `standing` and of every key of `pending` (none
// of them empty). The keys are read cheapest first, each only while the
// ids in all lists so far are not none: a word whose letters a big folder's
// name holds lists most records under each of its keys, and a rarer word
// beside it (or a rare trigram of its own) leaves nothing to read them for.
// A key whose list holds a large share of the index is marked in a bitmap
// that the running result is tested against, instead of being decoded.
Result<IdList> intersectPending(Index& index, std::vector<IdList>& standing,
                                std::vector<PendingKey>& pending, Lists& lists) {
    // Several dense keys are marked even when they list the same records:
    // candidates taken from a bitmap are tested in it later.
    const bool several = pending.size() > 1;
    dropRepeats(index, pending);
    const std::size_t heads = orderPending(pending);
    const std::size_t ids = std::size_t{index.lastId()} + 1;
    std::size_t next = 0;
    // The first list read here is a copy of our own (in the query arena or
    // in `lists`), which the running result may shrink in place.
    bool ownFirst = false;
    if (standing.empty() && !pending.empty()) {
        ownFirst = true;
        if (several && worthMarking(pending.front().bytes, ids)) {
            Result<IdList> marked = intersectMarked(index, pending, heads, lists, next);
            if (!marked || marked->empty() || next == pending.size()) return marked;
            standing.push_back(*marked);
        } else {
            const IdList first = triListOf(index, pending[next++].key, lists);
            if (first.empty()) return IdList();
            standing.push_back(first);
        }
    }
    if (standing.empty()) return IdList();
    // One list stands as it is: nothing writes to the candidates.
    if (standing.size() == 1 && next == pending.size()) return standing.front();
    Result<IdList> all = ownFirst ? standing.front() : intersectAll(standing, lists);
    if (!all) return all.error();
    // intersectAll's lists are its own: the running result shrinks in place.
    std::span<std::uint32_t> run(const_cast<std::uint32_t*>(all->data()), all->size());
    for (; next < pending.size() && !run.empty(); ++next) {
        if (worthProbing(run.size(), pending[next].bytes, ids)) {
            run = run.first(index.keepInTriList(pending[next].key, run));
            continue;
        }
        // A dense key, and the keys left mostly dense too (past the words'
        // first keys they come cheapest first): the few ids standing are
        // tested against each list marked side by side, when no delta
        // layer adds to them (those are read here alone).
        if (worthMarking(pending[next].bytes, ids) && run.size() <= kFewStanding &&
            lists.sharesItems(pending.size() - next, bytesFrom(pending, next)) &&
            std::none_of(pending.begin() + static_cast<std::ptrdiff_t>(next), pending.end(),
                         [&](const PendingKey& k) { return deltaListed(index, k.key); })) {
            const Index& base = index;
            const Result<std::size_t> kept = lists.keepInEverySideBySide(
                pending.size() - next,
                [&](std::size_t i, std::span<std::uint64_t> bits) {
                    base.markBaseTriList(pending[next + i].key, bits);
                },
                ids, run);
            if (kept) return IdList(run.first(*kept));
        }
        if (worthMarkingAgainst(run.size(), pending[next].bytes, ids)) {
            auto bits = lists.bitmap(ids, 1);
            if (!bits) return bits.error();
            markTri(index, pending[next].key, *bits, lists);
            run = run.first(keepMarked(run, *bits));
            continue;
        }
        const IdList l = triListOf(index, pending[next].key, lists);
        run = run.first(intersectInto(run, l));
    }
    return IdList(run);
}

// Adds the trigram keys of `text`, word number `word`, to `pending`; false
// when a key is in no list.
bool addTrigramKeys(const Index& index, std::string_view text, std::vector<PendingKey>& pending,
                    std::size_t word = 0) {
    for (std::size_t i = 0; i + 3 <= text.size(); ++i) {
        const std::uint32_t key = tarnix::index::trigramKey(
            static_cast<unsigned char>(text[i]), static_cast<unsigned char>(text[i + 1]),
            static_cast<unsigned char>(text[i + 2]));
        const std::size_t bytes = index.triListBytes(key);
        if (bytes == 0) return false;
        pending.push_back(PendingKey{key, bytes, word});
    }
    return true;
}

}  // namespace

Result<IdList> trigramIds(Index& index, std::string_view folded, Lists& lists) {
    return trigramIds(index, std::span<const std::string_view>(&folded, 1), lists);
}

Result<IdList> trigramIds(Index& index, std::span<const std::string_view> folded, Lists& lists) {
    std::vector<IdList> standing;
    std::vector<PendingKey> pending;
    try {
        for (std::size_t w = 0; w < folded.size(); ++w) {
            if (!addTrigramKeys(index, folded[w], pending, w)) return IdList();
        }
        if (pending.empty()) return IdList();
        return intersectPending(index, standing, pending, lists);
    } catch (const std::bad_alloc&) {
        return Error::OutOfMemory;
    }
}

Result<IdList> candidates(Index& index, const query::Query& q, Lists& lists) {
    std::vector<IdList> standing;
    std::vector<IdList> tri;
    std::vector<PendingKey> pending;
    std::size_t words = 0;
    try {
        for (const query::Atom& w : q.nameWords()) {
            const std::string_view t = w.text;
            if (t.size() < 2) continue;
            if (t.size() == 2) {
                auto pair = pairList(index, static_cast<unsigned char>(t[0]),
                                     static_cast<unsigned char>(t[1]), lists, w.acronym);
                if (!pair) return pair.error();
                if (pair->empty()) return IdList();
                standing.push_back(*pair);
                continue;
            }
            if (w.acronym) {
                auto acr = acronymList(index, t, lists);
                if (!acr) return acr.error();
                if (!acr->empty()) {
                    tri.clear();
                    IdList names;
                    if (trigramLists(index, t, tri)) {
                        auto inter = intersectAll(tri, lists);
                        if (!inter) return inter.error();
                        names = *inter;
                    }
                    auto joined = unionSorted(*acr, names, lists);
                    if (!joined) return joined.error();
                    standing.push_back(*joined);
                    continue;
                }
            }
            // The word's trigram lists stand for it, read later; a key no
            // name holds leaves the query without candidates.
            if (!addTrigramKeys(index, t, pending, words++)) return IdList();
        }
        return intersectPending(index, standing, pending, lists);
    } catch (const std::bad_alloc&) {
        return Error::OutOfMemory;
    }
}

Status recentIds(const Index& index, std::span<const std::uint32_t> opened,
                 std::vector<std::uint32_t>& out) noexcept {
    const auto add = [&](std::uint32_t id) {
        if (id == 0 || std::find(out.begin(), out.end(), id) != out.end()) return;
        out.push_back(id);
    };
    try {
        for (const std::uint32_t id : opened) add(id);
        for (const auto& e : index.recents()) add(e.id);
    } catch (const std::bad_alloc&) {
        return Error::OutOfMemory;
    }
    return {};
}

// ---- extension cache --------------------------------------------------------------

bool nameExtension(std::string_view name, std::string_view& ext) noexcept {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return false;
    ext = name.substr(dot + 1);
    return true;
}

namespace {

// The folded form of an extension (full fold), or false when it is too long.
bool foldExt(std::string_view ext, std::string& out) {
    if (ext.size() > kMaxExtLen) return false;
    std::array<char, kMaxExtLen * 4> buf;
    const std::size_t n = unicode::fold(ext, buf);
    if (n > kMaxExtLen) return false;
    out.assign(buf.data(), n);
    return true;
}

}  // namespace

void ExtCache::clear() noexcept {
    built_ = false;
    key_ = {};
    all_ = {};
    byExt_ = {};
}

namespace {

// A listed record and the extension list it goes to (kNoList: none), the
// size of a ByMtime, which has room to spare for it.
struct Listed {
    std::int64_t mtime_ns;
    std::uint32_t id;
    std::uint32_t list;
};
static_assert(sizeof(Listed) == sizeof(ByMtime));
inline constexpr std::uint32_t kNoList = 0xffffffffu;

// Sorts `items`, made in ascending id order, newest first, then lower id:
// a stable least-significant-digit radix sort on the time alone, which
// keeps the ids ascending among equal times. Digits that every item shares
// (the high bytes of times from one era) cost one counting pass and no
// move. `spare` is scratch of the same size.
void radixNewestFirst(std::vector<Listed>& items, std::vector<Listed>& spare) {
    constexpr unsigned kBits = 11;
    constexpr std::size_t kDigits = std::size_t{1} << kBits;
    // Newest first: the key grows as the time shrinks (the sign bit flipped
    // so that times before 1970 order below the later ones).
    const auto keyOf = [](const Listed& l) {
        return ~(static_cast<std::uint64_t>(l.mtime_ns) ^ (std::uint64_t{1} << 63));
    };
    spare.resize(items.size());
    std::vector<std::size_t> count(kDigits);
    for (unsigned shift = 0; shift < 64; shift += kBits) {
        std::fill(count.begin(), count.end(), 0);
        for (const Listed& l : items) ++count[(keyOf(l) >> shift) & (kDigits - 1)];
        if (std::find(count.begin(), count.end(), items.size()) != count.end()) continue;
        std::size_t at = 0;
        for (std::size_t& c : count) {
            const std::size_t n = c;
            c = at;
            at += n;
        }
        for (const Listed& l : items) spare[count[(keyOf(l) >> shift) & (kDigits - 1)]++] = l;
        items.swap(spare);
    }
}

}  // namespace

Status ExtCache::rebuild(const Index& index, const ExtCacheKey& key, const StopFn& stop) noexcept {
    clear();
    try {
        const std::uint32_t last = index.lastId();
        // Each distinct extension as written is folded once: the raw bytes
        // (views into the names, which stay put while the cache is made)
        // name the list of their folded form.
        std::unordered_map<std::string_view, std::uint32_t> listOfRaw;
        std::unordered_map<std::string, std::uint32_t> listOfFolded;
        std::vector<const std::string*> folded;  // by list
        std::vector<Listed> items;
        items.reserve(last);  // grown, it would be copied and its pages touched twice
        std::string ext;
        for (std::uint32_t id = 1; id <= last && id != 0; ++id) {
            if ((id & 0xffff) == 0 && stop && stop()) {
                clear();
                return Error::Unavailable;
            }
            const tarnix::index::Record* r = index.getRaw(id);
            if (!r || r->kind == tarnix::index::Kind::free || r->parent == 0 || index.isDead(id))
                continue;
            std::uint32_t list = kNoList;
            std::string_view raw;
            if (nameExtension(index.name(*r), raw)) {
                const auto known = listOfRaw.find(raw);
                if (known != listOfRaw.end()) {
                    list = known->second;
                } else {
                    if (foldExt(raw, ext)) {
                        const auto [it, added] = listOfFolded.try_emplace(
                            ext, static_cast<std::uint32_t>(listOfFolded.size()));
                        if (added) folded.push_back(&it->first);
                        list = it->second;
                    }
                    listOfRaw.emplace(raw, list);
                }
            }
            items.push_back(Listed{r->mtime_ns, id, list});
        }
        {
            std::vector<Listed> spare;
            radixNewestFirst(items, spare);
        }
        if (stop && stop()) {
            clear();
            return Error::Unavailable;
        }
        // Dealt out in that order, every list is newest first too.
        std::vector<std::vector<ByMtime>> lists(folded.size());
        {
            std::vector<std::size_t> sizes(folded.size());
            for (const Listed& l : items) {
                if (l.list != kNoList) ++sizes[l.list];
            }
            for (std::size_t i = 0; i < lists.size(); ++i) lists[i].reserve(sizes[i]);
        }
        all_.reserve(items.size());
        for (const Listed& l : items) {
            const ByMtime m{l.mtime_ns, l.id};
            all_.push_back(m);
            if (l.list != kNoList) lists[l.list].push_back(m);
        }
        byExt_.reserve(lists.size());
        for (std::size_t i = 0; i < lists.size(); ++i)
            byExt_.emplace(*folded[i], std::move(lists[i]));
    } catch (const std::bad_alloc&) {
        clear();
        return Error::OutOfMemory;
    }
    key_ = key;
    built_ = true;
    return {};
}

std::span<const ByMtime> ExtCache::withExt(std::string_view ext) const noexcept {
    try {
        const auto it = byExt_.find(std::string(ext));
        if (it == byExt_.end()) return {};
        return it->second;
    } catch (const std::bad_alloc&) {
        return {};
    }
}

std::size_t NameLengths::runOf(std::span<const ParentRun> runs, std::uint32_t id) noexcept {
    const auto it =
        std::upper_bound(runs.begin(), runs.end(), id,
                         [](std::uint32_t v, const ParentRun& r) { return v < r.first; });
    return it == runs.begin() ? 0 : static_cast<std::size_t>(it - runs.begin()) - 1;
}

void NameLengths::release() noexcept {
    built_ = false;
    entries_ = {};
    top_ = {};
    runs_ = {};
}

std::string_view NameLengths::folded(const Index& index, const tarnix::index::Record& rec,
                                     std::span<char> buf) noexcept {
    const std::string_view stored = index.name(rec);
    const std::string_view name = rec.parent == 0 ? tarnix::index::lastComponent(stored) : stored;
    return {buf.data(), unicode::fold(name, buf)};
}

tarnix::Status NameLengths::fill(const Index& index, const ExtCacheKey& key,
                                 const IndexSplit& split, const StopFn& stop) noexcept {
    const std::uint32_t last = index.lastId();
    if (!reset(last)) return Error::OutOfMemory;
    // The top-level ids and parent runs of each piece, put in id order after.
    struct Piece {
        std::size_t from = 0;
        std::vector<std::uint32_t> tops;
        std::vector<ParentRun> runs;
    };
    std::vector<Piece> pieces;
    std::mutex piecesMu;
    std::atomic<bool> failed{false}, stopped{false};
    split.run(last, [&](std::size_t a, std::size_t b, unsigned) {
        Piece own;
        own.from = a;
        std::array<char, kFoldMax> buf{};
        try {
            for (std::size_t id = a + 1; id < b + 1; ++id) {
                if ((id & 0xffff) == 0 && stop && stop()) {
                    stopped.store(true, std::memory_order_relaxed);
                    return;
                }
                if (id + 16 < b + 1)
                    __builtin_prefetch(index.getRaw(static_cast<std::uint32_t>(id + 16)));
                const tarnix::index::Record* rec = index.getRaw(static_cast<std::uint32_t>(id));
                if (rec == nullptr) continue;
                const std::string_view name = folded(index, *rec, buf);
                entries_[id] = Entry{startOf(name), static_cast<std::uint16_t>(name.size())};
                if (own.runs.empty() || own.runs.back().parent != rec->parent)
                    own.runs.push_back({static_cast<std::uint32_t>(id), rec->parent});
                if (rec->parent == 0) own.tops.push_back(static_cast<std::uint32_t>(id));
            }
            std::lock_guard lk(piecesMu);
            pieces.push_back(std::move(own));
        } catch (const std::bad_alloc&) {
            failed.store(true, std::memory_order_relaxed);
        }
    });
    const auto giveUp = [&](Error e) {
        release();
        return e;
    };
    if (failed.load(std::memory_order_relaxed)) return giveUp(Error::OutOfMemory);
    if (stopped.load(std::memory_order_relaxed)) return giveUp(Error::Unavailable);
    std::sort(pieces.begin(), pieces.end(),
              [](const Piece& x, const Piece& y) { return x.from < y.from; });
    try {
        for (const Piece& p : pieces) {
            top_.insert(top_.end(), p.tops.begin(), p.tops.end());
            // A piece's first run may go on from the piece before.
            const bool goesOn =
                !p.runs.empty() && !runs_.empty() && runs_.back().parent == p.runs.front().parent;
            runs_.insert(runs_.end(), p.runs.begin() + (goesOn ? 1 : 0), p.runs.end());
        }
        runs_.shrink_to_fit();
    } catch (const std::bad_alloc&) {
        return giveUp(Error::OutOfMemory);
    }
    markBuilt(key);
    return {};
}

bool NameLengths::reset(std::uint32_t last) noexcept {
    built_ = false;
    top_.clear();
    runs_.clear();
    try {
        entries_.assign(std::size_t{last} + 1, Entry{});
    } catch (const std::bad_alloc&) {
        entries_ = {};
        return false;
    }
    return true;
}

namespace {

// The cache's lists of `exts` (folded; a repeated one once, unknown ones
// left out). Throws std::bad_alloc.
std::vector<std::span<const ByMtime>> extLists(const ExtCache& cache,
                                               std::span<const std::string_view> exts) {
    std::vector<std::string> seen;
    std::vector<std::span<const ByMtime>> lists;
    std::string folded;
    for (const std::string_view e : exts) {
        if (!foldExt(e, folded)) continue;
        // ext:md,md must not list every Markdown file twice.
        if (std::find(seen.begin(), seen.end(), folded) != seen.end()) continue;
        seen.push_back(folded);
        const auto list = cache.withExt(folded);
        if (!list.empty()) lists.push_back(list);
    }
    return lists;
}

}  // namespace

Status unionExtNames(const ExtCache& cache, std::span<const std::string_view> exts,
                     std::vector<std::uint32_t>& out) noexcept {
    try {
        std::vector<ByMtime> items;
        std::vector<std::size_t> runs = {0};  // each list is newest first already
        for (const std::span<const ByMtime> list : extLists(cache, exts)) {
            items.insert(items.end(), list.begin(), list.end());
            runs.push_back(items.size());
        }
        mergeByMtime(items, runs);
        out.reserve(out.size() + items.size());
        for (const ByMtime& m : items) out.push_back(m.id);
    } catch (const std::bad_alloc&) {
        return Error::OutOfMemory;
    }
    return {};
}

Status eachExtNewest(const ExtCache& cache, std::span<const std::string_view> exts,
                     const std::function<bool(std::uint32_t)>& take) noexcept {
    try {
        // One cursor per list, the newest of them on top of a heap.
        struct Cursor {
            std::span<const ByMtime> list;
            std::size_t at = 0;
        };
        std::vector<Cursor> heap;
        for (const std::span<const ByMtime> list : extLists(cache, exts))
            heap.push_back(Cursor{list, 0});
        const auto after = [](const Cursor& a, const Cursor& b) {
            const ByMtime& x = a.list[a.at];
            const ByMtime& y = b.list[b.at];
            return x.mtime_ns != y.mtime_ns ? x.mtime_ns < y.mtime_ns : x.id > y.id;
        };
        std::make_heap(heap.begin(), heap.end(), after);
        while (!heap.empty()) {
            std::pop_heap(heap.begin(), heap.end(), after);
            Cursor& c = heap.back();
            if (!take(c.list[c.at].id)) break;
            if (++c.at == c.list.size()) {
                heap.pop_back();
            } else {
                std::push_heap(heap.begin(), heap.end(), after);
            }
        }
    } catch (const std::bad_alloc&) {
        return Error::OutOfMemory;
    }
    return {};
}

}  // namespace tarnix::search
