// Index: posting lists across the layers (adding a record's keys, reading and
// merging one key's lists).
#include <algorithm>
#include <cstring>
#include <limits>

#include "index/index.h"
#include "index/snap_list.h"
#include "index/varint.h"

namespace tarnix::index {

namespace {

// At most this many ancestors give token keys.
constexpr std::size_t kMaxAncestors = 256;

// The encoded list of base key number i, or empty when the offsets are bad.
std::span<const std::uint8_t> baseList(std::span<const std::uint32_t> offsets,
                                       std::span<const std::uint8_t> lists,
                                       std::size_t i) noexcept {
    // List i runs from offsets[i] to offsets[i + 1], so the table needs one entry more than there
    // are keys. With offsets {0, 3, 7}, i = 1 gives bytes 3 to 6, while i = 2 has no end entry and
    // gives an empty list.
    if (i + 1 >= offsets.size()) return {};
    const std::uint32_t from = offsets[i];
    const std::uint32_t to = offsets[i + 1];
    // Must come before the subtraction below: with from > to, the unsigned difference would wrap
    // to a huge length.
    if (from > to || to > lists.size()) return {};
    return lists.subspan(from, to - from);
}

// Binary search, so `keys` must be ascending. Returns the key's position, which also selects its
// entry in the offsets table, or -1 when absent; callers test for i >= 0 before casting to an
// unsigned index.
template <class K>
std::ptrdiff_t findKey(std::span<const K> keys, K key) noexcept {
    const auto it = std::lower_bound(keys.begin(), keys.end(), key);
    return (it != keys.end() && *it == key) ? it - keys.begin() : -1;
}

}  // namespace

// Climbs the parent links from `parent` and collects each ancestor's token keys in scratch_.
// Nothing is posted here; flushScratch does that later. The step limit also ends the walk when
// corrupt parent links form a cycle, and a missing record ends it early with success.
Status Index::emitAncestorTokenKeys(std::uint32_t parent) {
    std::uint32_t id = parent;
    for (std::size_t n = 0; n < kMaxAncestors && id != 0; ++n) {
        const Record* rec = getRaw(id);
        if (!rec) break;
        const bool top = rec->parent == 0;
        // A record without a parent can carry a whole path as its name, such as
        // "/Volumes/Data/docs/", so only its last component gives keys.
        const std::string_view text = top ? lastComponent(name(*rec)) : name(*rec);
        if (auto st = appendTokenKeys(scratch_, text); !st) return st;
        if (top) break;
        id = rec->parent;
    }
    return {};
}

// Tries the append first and falls back to a sorted insert when that is refused. The insert yields
// false for an id that is not newly added, and then no counter moves. `total` is the caller's
// trigram or bigram count, and postingTotal_ rises with it, so the two must change together.
Status Index::addPosting(ListHead& list, std::uint32_t id, std::uint64_t& total) {
    if (delta_.postings.tryAppend(list, id)) {
        ++total;
        ++postingTotal_;
        return {};
    }
    const auto inserted = delta_.postings.insertSorted(list, id);
    if (!inserted) return inserted.error();
    if (*inserted) {
        ++total;
        ++postingTotal_;
    }
    return {};
}

Status Index::addPostings(ListHead& list, std::span<const std::uint32_t> ids,
                          std::uint64_t& total) {
    const auto appended = delta_.postings.appendAscending(list, ids);
    if (!appended) return appended.error();
    // The run could not be appended as a whole, so its ids go in one by one. addPosting then does
    // the counting, because some of them may already be listed. If one fails, those before it stay
    // posted and counted.
    if (!*appended) {
        for (const std::uint32_t id : ids) {
            if (Status s = addPosting(list, id, total); !s) return s;
        }
        return {};
    }
    total += ids.size();
    postingTotal_ += ids.size();
    return {};
}

Status Index::flushScratch(std::uint32_t id) {
    // Sorting and removing repeats means a key that occurs several times in the record's text is
    // looked up and posted once.
    scratch_.sortUnique();
    // Old ids (base or frozen layer) skip keys those layers already list them
    // under, so refreshing an unchanged record adds nothing.
    const bool old = id <= frozenLast();
    const Index* frozen = frozen_.get();
    // One body serves both key sizes; the two calls below differ only in the tables, the map and
    // the total they pass.
    const auto flush = [&](const auto& keys, const auto& baseKeys, const auto& baseOffsets,
                           const auto& baseLists, auto& map, const auto* frozenMap,
                           std::uint64_t& total) -> Status {
        for (const auto key : keys) {
            // An id above frozenLast() was added to the active layer, so the lower layers cannot
            // list it and both lookups are skipped.
            if (old) {
                const std::ptrdiff_t i = findKey(baseKeys, key);
                if (i >= 0 &&
                    varint::containsSortedEncoded(
                        baseList(baseOffsets, baseLists, static_cast<std::size_t>(i)), id)) {
                    continue;
                }
                const ListHead* l = frozenMap ? frozenMap->find(key) : nullptr;
                // A non-null `l` implies that `frozen` is set, since frozenMap is passed only when
                // there is a frozen layer.
                if (l && frozen->delta_.postings.contains(*l, id)) continue;
            }
            auto list = map.findOrInsert(key);
            if (!list) return list.error();
            if (auto st = addPosting(**list, id, total); !st) return st;
        }
        return {};
    };
    if (auto st =
            flush(scratch_.trigrams, base_.trigramKeys, base_.trigramOffsets, base_.trigramLists,
                  delta_.trigrams, frozen ? &frozen->delta_.trigrams : nullptr, trigramTotal_);
        !st) {
        return st;
    }
    if (auto st = flush(scratch_.bigrams, base_.bigramKeys, base_.bigramOffsets, base_.bigramLists,
                        delta_.bigrams, frozen ? &frozen->delta_.bigrams : nullptr, bigramTotal_);
        !st) {
        return st;
    }
    // Reached only when both key sizes went through. After an error the keys are still in
    // scratch_.
    scratch_.clear();
    return {};
}

// Posts to the active layer without asking whether the base or frozen layer already lists the id,
// unlike flushScratch. An id listed twice that way is collapsed when mergeLists joins the layers.
Status Index::addTrigramPosting(std::uint32_t key, std::uint32_t id) {
    auto list = delta_.trigrams.findOrInsert(key);
    if (!list) return list.error();
    return addPosting(**list, id, trigramTotal_);
}

Status Index::addBigramPosting(std::uint16_t key, std::uint32_t id) {
    auto list = delta_.bigrams.findOrInsert(key);
    if (!list) return list.error();
    return addPosting(**list, id, bigramTotal_);
}

// Batch form of the two functions above, for trigram and bigram keys mixed in one span. New
// postings are counted in locals and added to the member totals once, at the end.
Status Index::addNewPostings(std::span<const NewPosting> postings) {
    Layer& d = delta_;
    std::uint64_t tri = 0;
    std::uint64_t bi = 0;
    Status st;
    for (const NewPosting& p : postings) {
        // The kBigram bit in the key selects the map; the cast to 16 bits then leaves the bigram
        // key itself.
        const bool bigram = (p.key & NewPosting::kBigram) != 0;
        ListHead* list = bigram ? d.bigrams.headOf(static_cast<std::uint16_t>(p.key))
                                : d.trigrams.findListed(p.key);
        // The cheaper lookup found no head for this key, so take the path that can create one, and
        // which can therefore fail.
        if (!list) {
            auto made = bigram ? d.bigrams.findOrInsert(static_cast<std::uint16_t>(p.key))
                               : d.trigrams.findOrInsert(p.key);
            if (!made) {
                st = made.error();
                break;
            }
            list = *made;
        }
        if (!d.postings.tryAppend(*list, p.id)) {
            const auto inserted = d.postings.insertSorted(*list, p.id);
            if (!inserted) {
                st = inserted.error();
                break;
            }
            // The id was already in the list, so it must not reach the counter below.
            if (!*inserted) continue;
        }
        ++(bigram ? bi : tri);
    }
    // Errors leave the loop with break rather than return, so postings made before the failure are
    // still counted here.
    trigramTotal_ += tri;
    bigramTotal_ += bi;
    postingTotal_ += tri + bi;
    return st;
}

Status Index::addTrigramPostings(std::uint32_t key, std::span<const std::uint32_t> ids) {
    // Returns before findOrInsert, which would otherwise create an entry for a key with no ids.
    if (ids.empty()) return {};
    auto list = delta_.trigrams.findOrInsert(key);
    if (!list) return list.error();
    return addPostings(**list, ids, trigramTotal_);
}

Status Index::addBigramPostings(std::uint16_t key, std::span<const std::uint32_t> ids) {
    if (ids.empty()) return {};
    auto list = delta_.bigrams.findOrInsert(key);
    if (!list) return list.error();
    return addPostings(**list, ids, bigramTotal_);
}

namespace {

// Marks the ids of an encoded list in `bits`, as readSnapList reads them;
// runs of ids are set a word at a time.
void markSnapList(std::span<const std::uint8_t> bytes, std::span<std::uint64_t> bits) noexcept {
    // Accepts any list length, because the ids go straight into the bitmap and need no buffer.
    readSnapList(
        bytes, [](std::size_t) { return true; },
        [&](std::uint64_t, std::uint32_t id, std::size_t) { setBit(bits, id); },
        [&](std::uint64_t, std::uint64_t first, std::size_t run, std::size_t) {
            // The range is passed by its last id, not its end: first = 10 with run = 3 sets bits
            // 10 to 12.
            setBits(bits, first, first + run - 1);
        });
}

}  // namespace

// Decodes a base list into arena_, so the returned span is valid only as long as that arena
// memory. A failed read gives an empty span, even if some ids had been written, so callers never
// see a partial list.
std::span<const std::uint32_t> Index::decodeSnapList(std::span<const std::uint8_t> bytes) noexcept {
    std::span<std::uint32_t> out;
    const bool ok = readSnapList(
        bytes,
        [&](std::size_t n) {
            // An empty span means that the arena could not supply the memory; returning false
            // makes the read fail.
            out = arena_.allocU32(n);
            return !out.empty();
        },
        [&](std::uint64_t i, std::uint32_t id, std::size_t) { out[i] = id; },
        [&](std::uint64_t i, std::uint64_t first, std::size_t run, std::size_t) {
            // A run is expanded to single ids: i = 4, first = 100, run = 3 writes 100, 101 and 102
            // to out[4] to out[6].
            for (std::size_t k = 0; k < run; ++k)
                out[i + k] = static_cast<std::uint32_t>(first + k);
        });
    return ok ? out : std::span<const std::uint32_t>();
}

template <class K>
void Index::markBaseKey(K key, std::span<const K> baseKeys,
                        std::span<const std::uint32_t> baseOffsets,
                        std::span<const std::uint8_t> baseLists,
                        std::span<std::uint64_t> bits) const noexcept {
    if (const std::ptrdiff_t i = findKey(baseKeys, key); i >= 0) {
        markSnapList(baseList(baseOffsets, baseLists, static_cast<std::size_t>(i)), bits);
    }
}

// Adds the frozen and active layers' ids to `bits`. Bits are only set, so an id listed in both
// layers counts once, and whatever was marked before stays. Dead ids are marked too; filtering
// them is left to the caller.
template <class K, class MapOf>
void Index::markDeltaKey(K key, MapOf mapOf, std::span<std::uint64_t> bits) noexcept {
    if (frozen_) {
        for (const std::uint32_t id :
             decodeLayerList(frozen_->delta_, mapOf(frozen_->delta_).find(key)))
            setBit(bits, id);
    }
    for (const std::uint32_t id : decodeLayerList(delta_, mapOf(delta_).find(key)))
        setBit(bits, id);
}

namespace {

const TrigramMap& trigramsOf(const Layer& l) noexcept {
    return l.trigrams;
}
const BigramMap& bigramsOf(const Layer& l) noexcept {
    return l.bigrams;
}

}  // namespace

void Index::markTriList(std::uint32_t key, std::span<std::uint64_t> bits) noexcept {
    markBaseTriList(key, bits);
    markDeltaTriList(key, bits);
}

// Can be const because base lists are marked straight from their encoded bytes. The delta
// counterpart decodes into arena_ first and so cannot be.
void Index::markBaseTriList(std::uint32_t key, std::span<std::uint64_t> bits) const noexcept {
    markBaseKey(key, base_.trigramKeys, base_.trigramOffsets, base_.trigramLists, bits);
}

void Index::markDeltaTriList(std::uint32_t key, std::span<std::uint64_t> bits) noexcept {
    markDeltaKey(key, trigramsOf, bits);
}

void Index::markBiList(std::uint16_t key, std::span<std::uint64_t> bits) noexcept {
    markBaseBiList(key, bits);
    markDeltaBiList(key, bits);
}

void Index::markBaseBiList(std::uint16_t key, std::span<std::uint64_t> bits) const noexcept {
    markBaseKey(key, base_.bigramKeys, base_.bigramOffsets, base_.bigramLists, bits);
}

void Index::markDeltaBiList(std::uint16_t key, std::span<std::uint64_t> bits) noexcept {
    markDeltaKey(key, bigramsOf, bits);
}

// A null `list` means that the layer lacks the key. The empty result also stands for a failed
// arena allocation, so callers cannot tell the two apart.
std::span<const std::uint32_t> Index::decodeLayerList(const Layer& layer,
                                                      const ListHead* list) noexcept {
    if (!list || list->count == 0) return {};
    const std::span<std::uint32_t> out = arena_.allocU32(list->count);
    if (out.empty()) return {};
    layer.postings.decode(*list, out);
    return out;
}

// Fetches the three layers' lists for one key without joining them. The same id may occur in more
// than one, and dead ids are still included; mergeLists resolves both.
template <class K, class MapOf>
KeyLists Index::keyLists(K key, std::span<const K> baseKeys,
                         std::span<const std::uint32_t> baseOffsets,
                         std::span<const std::uint8_t> baseLists, MapOf mapOf) noexcept {
    KeyLists lists;
    if (const std::ptrdiff_t i = findKey(baseKeys, key); i >= 0) {
        lists.base = decodeSnapList(baseList(baseOffsets, baseLists, static_cast<std::size_t>(i)));
    }
    if (frozen_) lists.frozen = decodeLayerList(frozen_->delta_, mapOf(frozen_->delta_).find(key));
    lists.active = decodeLayerList(delta_, mapOf(delta_).find(key));
    return lists;
}

KeyLists Index::triListNoScratch(std::uint32_t key) noexcept {
    return keyLists(key, base_.trigramKeys, base_.trigramOffsets, base_.trigramLists,
                    [](const Layer& l) -> const TrigramMap& { return l.trigrams; });
}

// Returns the base list still encoded and leaves out the delta layers. Empty means either an
// absent key or bad offsets.
std::span<const std::uint8_t> Index::baseTriList(std::uint32_t key) const noexcept {
    const std::ptrdiff_t i = findKey(base_.trigramKeys, key);
    if (i < 0) return {};
    return baseList(base_.trigramOffsets, base_.trigramLists, static_cast<std::size_t>(i));
}

Index::MarkedList Index::baseTriListMarks(std::uint32_t key) noexcept {
    MarkedList list;
    if (const std::ptrdiff_t i = findKey(base_.trigramKeys, key); i >= 0) {
        list.bytes =
            baseList(base_.trigramOffsets, base_.trigramLists, static_cast<std::size_t>(i));
        // Skip tables are looked up by the key's position in the base, not by the key itself.
        list.table = triSkips_.get(static_cast<std::size_t>(i), list.bytes);
    }
    return list;
}

// Filters `run` in place to the ids listed under `key` in at least one layer and returns how many
// were kept; entries past that count are leftovers. `run` must be ascending, because the list
// positions only move forward.
std::size_t Index::keepInTriList(std::uint32_t key, std::span<std::uint32_t> run) noexcept {
    const MarkedList marked = baseTriListMarks(key);
    SkipCursor base(marked.bytes, marked.table);
    // The delta layers' lists are short next to a base's long ones: decoded.
    const std::span<const std::uint32_t> frozen =
        frozen_ ? decodeLayerList(frozen_->delta_, frozen_->delta_.trigrams.find(key))
                : std::span<const std::uint32_t>();
    const std::span<const std::uint32_t> active =
        decodeLayerList(delta_, delta_.trigrams.find(key));
    // `at` persists between calls, so each decoded list is walked once for the whole run instead
    // of being searched per id.
    const auto listed = [](std::span<const std::uint32_t> list, std::size_t& at, std::uint32_t id) {
        while (at < list.size() && list[at] < id) ++at;
        return at < list.size() && list[at] == id;
    };
    std::size_t n = 0, f = 0, a = 0;
    for (const std::uint32_t id : run) {
        const bool in = listed(frozen, f, id) || listed(active, a, id) || base.holds(id);
        // Writes first and advances only for a kept id. With 4 and 9 listed, run {4, 7, 9} puts 7
        // in slot 1, then overwrites it with 9, and returns 2. The write position never passes the
        // read position, so no unread id is lost.
        run[n] = id;
        n += in;
    }
    return n;
}

KeyLists Index::biListNoScratch(std::uint16_t key) noexcept {
    return keyLists(key, base_.bigramKeys, base_.bigramOffsets, base_.bigramLists,
                    [](const Layer& l) -> const BigramMap& { return l.bigrams; });
}

// Adds up the list sizes of all layers without decoding anything, which keeps it const and free of
// arena use. An id listed in several layers is counted in each.
template <class K, class MapOf>
std::size_t Index::listBytes(K key, std::span<const K> baseKeys,
                             std::span<const std::uint32_t> baseOffsets,
                             std::span<const std::uint8_t> baseLists, MapOf mapOf) const noexcept {
    std::size_t bytes = 0;
    if (const std::ptrdiff_t i = findKey(baseKeys, key); i >= 0)
        bytes += baseList(baseOffsets, baseLists, static_cast<std::size_t>(i)).size();
    if (frozen_) {
        if (const ListHead* l = mapOf(frozen_->delta_).find(key)) bytes += l->plain;
    }
    if (const ListHead* l = mapOf(delta_).find(key)) bytes += l->plain;
    return bytes;
}

std::size_t Index::biListBytes(std::uint16_t key) const noexcept {
    return listBytes(key, base_.bigramKeys, base_.bigramOffsets, base_.bigramLists,
                     [](const Layer& l) -> const BigramMap& { return l.bigrams; });
}

std::size_t Index::triListBytes(std::uint32_t key) const noexcept {
    return listBytes(key, base_.trigramKeys, base_.trigramOffsets, base_.trigramLists,
                     [](const Layer& l) -> const TrigramMap& { return l.trigrams; });
}

// Three-way merge of ascending lists into one ascending list without repeats or dead ids.
std::span<const std::uint32_t> Index::mergeLists(const KeyLists& lists) noexcept {
    const auto a = lists.base;
    const auto b = lists.frozen;
    const auto c = lists.active;
    const bool anyDead = delta_.dead.count() != 0 || (frozen_ && frozen_->delta_.dead.count() != 0);
    if (!anyDead) {
        const int nonEmpty = !a.empty() + !b.empty() + !c.empty();
        // With nothing dead and at most one list filled, that list is already the answer and is
        // returned without a copy. If all are empty, this returns the empty `a`.
        if (nonEmpty <= 1) return !b.empty() ? b : !c.empty() ? c : a;
    }
    // The sum of the sizes is an upper bound, reached when no id repeats and none is dead.
    const std::span<std::uint32_t> out = arena_.allocU32(a.size() + b.size() + c.size());
    if (out.empty()) return {};
    std::size_t ia = 0, ib = 0, ic = 0, n = 0;
    std::uint32_t prev = 0;
    constexpr std::uint32_t kEnd = std::numeric_limits<std::uint32_t>::max();
    for (;;) {
        const std::uint32_t va = ia < a.size() ? a[ia] : kEnd;
        const std::uint32_t vb = ib < b.size() ? b[ib] : kEnd;
        const std::uint32_t vc = ic < c.size() ? c[ic] : kEnd;
        const std::uint32_t v = std::min({va, vb, vc});
        // kEnd stands in for an exhausted list but is also a possible 32-bit value, so the value
        // alone does not end the loop; all three positions must be at their ends.
        if (v == kEnd && ia >= a.size() && ib >= b.size() && ic >= c.size()) break;
        // Take the smallest head (when several heads share it, one at a time).
        if (va == v && ia < a.size())
            ++ia;
        else if (vb == v && ib < b.size())
            ++ib;
        else
            ++ic;
        // Equal heads come out one after another, so comparing with the last id written drops
        // repeats: {3, 8} and {8, 9} give 3, 8, 9. As prev starts at 0, an id of 0 would be
        // dropped as well; 0 means "no record" here.
        if (v == prev || (anyDead && isDead(v))) continue;
        prev = v;
        out[n++] = v;
    }
    return out.first(n);
}

}  // namespace tarnix::index
