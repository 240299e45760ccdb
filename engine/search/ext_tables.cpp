/*
 * Builds the tables of one base from its snapshot view and, on the search side, looks up names by
 * start and marks overridden base records. The buildNames path fills name lengths alone, with the
 * caller's split; build makes lists, codes, lengths and starts one after another, taking over
 * earlier lengths when their serial matches. Each path fills an object of its own and returns it
 * as a pointer to const at the end, so a failed step hands out nothing half made. The starts are
 * ordered from the length entries, so those must be built first.
 */
#include "search/ext_tables.h"

#include <algorithm>
#include <new>

namespace tarnix::search {

namespace {

// The base alone, as an index without a delta reads it, and the key of
// what is made of it.
ExtCacheKey baseKey(const Index& index, std::uint64_t serial) noexcept {
    // Both builders key their work through here, so one base under one serial gives the same key
    // in either.
    return ExtCacheKey{nullptr, serial, index.lastId(), 0, 0};
}

}  // namespace

tarnix::Result<std::shared_ptr<const ExtTables>> ExtTables::buildNames(const snapshot::View& base,
                                                                       std::uint64_t serial,
                                                                       const IndexSplit& split,
                                                                       const StopFn& stop) {
    std::shared_ptr<ExtTables> made;
    std::shared_ptr<NameLengths> names;
    try {
        made = std::make_shared<ExtTables>();
        names = std::make_shared<NameLengths>();
    } catch (const std::bad_alloc&) {
        return tarnix::Error::OutOfMemory;
    }
    made->serial_ = serial;
    const Index index(base);
    // Lack of memory is an error here, unlike in build: the lengths are all that these tables
    // would hold.
    if (tarnix::Status st = names->fill(index, baseKey(index, serial), split, stop); !st)
        return st.error();
    made->names_ = std::move(names);
    return std::shared_ptr<const ExtTables>(std::move(made));
}

tarnix::Result<std::shared_ptr<const ExtTables>> ExtTables::build(
    const snapshot::View& base, std::uint64_t serial, const StopFn& stop,
    const std::shared_ptr<const ExtTables>& names) {
    std::shared_ptr<ExtTables> made;
    try {
        made = std::make_shared<ExtTables>();
    } catch (const std::bad_alloc&) {
        return tarnix::Error::OutOfMemory;
    }
    made->serial_ = serial;
    const Index index(base);
    const ExtCacheKey key = baseKey(index, serial);
    if (tarnix::Status st = made->lists_.rebuild(index, key, stop); !st) return st.error();
    // One thread: the work runs beside the searches, which keep the others.
    const IndexSplit alone{1, [](std::size_t n, const auto& body) { body(0, n, 0); }};
    if (tarnix::Status st = made->codes_.rebuild(index, key, alone, stop); !st) return st.error();
    // Ids mean other records in another base, so lengths are reused only under the same serial,
    // and only if their fill succeeded.
    if (names && names->serial() == serial && names->names().built()) {
        // Shares the lengths with the earlier tables instead of copying them; they live until the
        // last holder is gone.
        made->names_ = names->names_;
    } else {
        std::shared_ptr<NameLengths> own;
        try {
            own = std::make_shared<NameLengths>();
        } catch (const std::bad_alloc&) {
            return tarnix::Error::OutOfMemory;
        }
        // Without memory for the lengths the lists and codes still serve.
        if (tarnix::Status st = own->fill(index, key, alone, stop);
            !st && st.error() == tarnix::Error::Unavailable)
            return st.error();
        // Set even when the fill ran out of memory: names() dereferences the pointer unchecked,
        // and readers ask built() on the lengths.
        made->names_ = std::move(own);
    }
    if (made->names_->built()) {
        // Without memory for the starts the cap looks at every candidate.
        if (tarnix::Status st = made->starts_.fill(made->names_->entries(), stop);
            !st && st.error() == tarnix::Error::Unavailable)
            return st.error();
    }
    // Complete speaks of lists and codes. Lengths or starts may still be unbuilt here for want of
    // memory.
    made->complete_ = true;
    return std::shared_ptr<const ExtTables>(std::move(made));
}

// Counts the entries of each group, deals the ids out to their groups, then sorts inside each
// group. Entries of length kNone go to absent_ instead.
tarnix::Status NameStarts::fill(std::span<const NameLengths::Entry> entries,
                                const StopFn& stop) noexcept {
    built_ = false;
    const auto giveUp = [&](tarnix::Error e) {
        from_ = {};
        ids_ = {};
        lengths_ = {};
        absent_ = {};
        return e;
    };
    // The low 16 bits of a start choose its group: 0x67647562 falls in group 0x7562.
    const auto groupOf = [](std::uint32_t start) { return start & (kGroups - 1); };
    std::vector<std::uint32_t> starts;  // beside ids_ while they are ordered
    try {
        from_.assign(kGroups + 1, 0);
        std::size_t listed = 0;
        for (const NameLengths::Entry& e : entries) {
            if (e.length == NameLengths::kNone) continue;
            // Counted one place up, so that the running sum leaves each group's beginning in its
            // own place. Groups of 2, 0 and 3 ids give 0, 2, 0, 3 and then 0, 2, 2, 5.
            ++from_[groupOf(e.start) + 1];
            ++listed;
        }
        for (std::size_t g = 0; g < kGroups; ++g) from_[g + 1] += from_[g];
        ids_.resize(listed);
        lengths_.resize(listed);
        starts.resize(listed);
        absent_.reserve(entries.size() - listed);
        // Dealt out in id order: each group's ids ascend.
        std::vector<std::uint32_t> at(from_.begin(), from_.end() - 1);
        for (std::size_t id = 0; id < entries.size(); ++id) {
            const NameLengths::Entry e = entries[id];
            if (e.length == NameLengths::kNone) {
                absent_.push_back(static_cast<std::uint32_t>(id));
                continue;
            }
            // The cursor in `at` moves on while from_ keeps the beginnings for the sort and the
            // lookups.
            const std::uint32_t k = at[groupOf(e.start)]++;
            ids_[k] = static_cast<std::uint32_t>(id);
            lengths_[k] = e.length;
            starts[k] = e.start;
        }
        // Then each group by its whole starts, ids ascending within one.
        struct Keyed {
            // With the start in the upper 32 bits, one comparison orders by start and then id. Ids
            // are distinct, so the unstable sort has a single outcome.
            std::uint64_t key;  // start, then id
            std::uint16_t length;
        };
        std::vector<Keyed> keyed;
        for (std::size_t g = 0; g < kGroups; ++g) {
            // Asked once every 256 groups, the first time before any sorting; the counting and
            // dealing passes do not ask.
            if ((g & 0xff) == 0 && stop && stop()) return giveUp(tarnix::Error::Unavailable);
            const std::uint32_t a = from_[g], b = from_[g + 1];
            if (b - a < 2) continue;
            keyed.resize(b - a);
            for (std::uint32_t k = a; k < b; ++k)
                keyed[k - a] = {std::uint64_t{starts[k]} << 32 | ids_[k], lengths_[k]};
            std::sort(keyed.begin(), keyed.end(),
                      [](const Keyed& x, const Keyed& y) { return x.key < y.key; });
            for (std::uint32_t k = a; k < b; ++k) {
                // The cast keeps the low 32 bits of the key, which are the id.
                ids_[k] = static_cast<std::uint32_t>(keyed[k - a].key);
                lengths_[k] = keyed[k - a].length;
            }
        }
    } catch (const std::bad_alloc&) {
        return giveUp(tarnix::Error::OutOfMemory);
    }
    built_ = true;
    return {};
}

// Narrows to the start's group, then finds the run by two binary searches on the starts in
// `entries`. A start that no name has gives empty spans. The spans point into this object, so a
// new fill invalidates them.
NameStarts::Run NameStarts::withStart(std::uint32_t start,
                                      std::span<const NameLengths::Entry> entries) const noexcept {
    if (!built_) return {};
    const std::size_t g = start & (kGroups - 1);
    const auto first = ids_.begin() + from_[g], last = ids_.begin() + from_[g + 1];
    const auto startOf = [&](std::uint32_t id) {
        return id < entries.size() ? entries[id].start : std::uint32_t{0};
    };
    const auto lo =
        std::partition_point(first, last, [&](std::uint32_t id) { return startOf(id) < start; });
    // From lo on no start is smaller, so the equal ones stand first and the search can begin
    // there.
    const auto hi =
        std::partition_point(lo, last, [&](std::uint32_t id) { return startOf(id) == start; });
    const auto at = static_cast<std::size_t>(lo - ids_.begin());
    const auto count = static_cast<std::size_t>(hi - lo);
    return {{ids_.data() + at, count}, {lengths_.data() + at, count}};
}

// Walks the overrides twice, first to size the bitmap and then to set the bits, so both walks must
// see the same layers.
tarnix::Status changedBaseIds(const Index& index, std::vector<std::uint64_t>& bits) noexcept {
    const std::size_t n = index.base().records.size();
    const Index* frozen = index.frozen();
    const auto forEachChanged = [&](const auto& f) {
        const auto below = [&](std::uint32_t id, const tarnix::index::Record&) {
            if (id < n) f(id);
        };
        index.delta().overrides.forEach(below);
        if (frozen) frozen->delta().overrides.forEach(below);
    };
    // Only as many words as the highest changed id needs: mostly none at all,
    // rather than a cleared bit for every record of the base each search.
    std::size_t words = 0;
    // Id 130 needs word 2, hence three words; the second walk then sets bit 2 of that word.
    forEachChanged([&](std::uint32_t id) { words = std::max<std::size_t>(words, id / 64 + 1); });
    try {
        bits.assign(words, 0);
    } catch (const std::bad_alloc&) {
        bits = {};
        return tarnix::Error::OutOfMemory;
    }
    forEachChanged([&](std::uint32_t id) { bits[id / 64] |= std::uint64_t{1} << (id % 64); });
    return {};
}

}  // namespace tarnix::search
