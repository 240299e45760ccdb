/*
 * Decides which records of a frozen index survive and rebuilds the active layer under their new
 * ids. `of` fills a table from old ids to new ones; `renumberActive` passes the active layer's ids
 * through it into a separate Renumbered, so an error part way leaves the index as it was.
 * `adoptRenumbered` then swaps that result in. The active layer must not change between those two
 * calls, as anything it gained would be lost with the old one.
 */
#include "index/renumber.h"

#include <algorithm>
#include <array>
#include <new>
#include <utility>

#include "index/index.h"

namespace tarnix::index {

// Example: 1 is a live root, 2 is dead, 3 lies under 2 and 4 under 1. The table becomes 0, 1, 0,
// 0, 2, with 2 kept and a shift of 2, so the first appended id, 5, maps to 3.
Result<Renumbering> Renumbering::of(const Index& index) {
    const std::uint32_t last = index.lastId();
    Renumbering r;
    // Whether a record is kept: unknown, or known to be kept or left out.
    constexpr std::uint8_t kUnknown = 0, kKept = 1, kLeft = 2;
    std::vector<std::uint8_t> state;
    std::vector<std::uint32_t> chain;
    try {
        r.newId_.assign(std::size_t{last} + 1, 0);
        state.assign(std::size_t{last} + 1, kUnknown);
        // Room for the longest chain the loop below allows: its push_back runs outside this try
        // and so must not allocate.
        chain.reserve(kMaxPathRecords);
    } catch (const std::bad_alloc&) {
        return Error::OutOfMemory;
    }
    // `id != 0` ends the loop when `last` is the highest 32-bit value and the increment wraps.
    for (std::uint32_t id = 1; id <= last && id != 0; ++id) {
        if (state[id] != kUnknown) continue;
        // Up the parents to a record whose answer is known, or to a root.
        chain.clear();
        std::uint8_t answer = kLeft;
        for (std::uint32_t at = id;;) {
            if (at > last || state[at] != kUnknown) {
                answer = at > last ? kLeft : state[at];
                break;
            }
            if (!index.isLive(at) || chain.size() == kMaxPathRecords) break;  // kLeft
            chain.push_back(at);
            const std::uint32_t parent = index.getRaw(at)->parent;
            if (parent == 0) {
                answer = kKept;
                break;
            }
            // A chain that comes back to itself is a cycle: nothing of it is kept.
            if (state[parent] == kUnknown &&
                std::find(chain.begin(), chain.end(), parent) != chain.end())
                break;
            at = parent;
        }
        // The whole chain shares one answer, so later climbs stop at any of these records instead
        // of walking on to the root.
        for (const std::uint32_t c : chain) state[c] = answer;
        // The chain is empty only when `id` itself is not live.
        if (chain.empty()) state[id] = kLeft;
    }
    std::uint32_t next = 0;
    for (std::uint32_t id = 1; id <= last && id != 0; ++id) {
        if (state[id] == kKept) r.newId_[id] = ++next;
    }
    r.kept_ = next;
    r.shift_ = last - next;
    return r;
}

Result<std::unique_ptr<Index::Renumbered>> Index::renumberActive(const Renumbering& r) const {
    if (!frozen_ || r.oldLast() != frozenLast()) return Error::InvalidArg;
    std::unique_ptr<Renumbered> fresh(new (std::nothrow) Renumbered);
    if (!fresh) return Error::OutOfMemory;
    Layer& into = fresh->layer;
    const Layer& from = delta_;
    into.paths = PathMap(from.paths.maxTable());
    // A parent that was left out maps to 0, which would pass for a top-level record; the new id is
    // noted in `orphans` so that the caller can tell the two apart.
    const auto parentOf = [&](Record& rec, std::uint32_t newId) {
        if (rec.parent == 0) return;
        rec.parent = r.map(rec.parent);
        if (rec.parent == 0) fresh->orphans.push_back(newId);
    };
    try {
        // Appended records, in their order: their ids move down together.
        if (Status st = into.records.reserve(from.records.size()); !st) return st.error();
        const std::uint32_t firstAppended = r.kept() + 1;
        for (std::size_t i = 0; i < from.records.size(); ++i) {
            Record rec = from.records[i];
            parentOf(rec, firstAppended + static_cast<std::uint32_t>(i));
            (void)into.records.push_back(rec);  // reserved
        }

        // Changed records of the layers below; those left out go.
        Status made;
        // The callbacks cannot return from this function, so the first error stays in `made` and
        // turns the later calls into no-ops.
        from.overrides.forEach([&](std::uint32_t id, const Record& old) {
            const std::uint32_t now = r.map(id);
            if (!made || now == 0) return;
            Record rec = old;
            parentOf(rec, now);
            if (Result<Record*> slot = into.overrides.findOrInsert(now, rec); !slot)
                made = slot.error();
            else
                **slot = rec;
        });
        if (!made) return made.error();

        if (Status st = into.dead.grow(std::size_t{firstAppended} + from.records.size() + 1024);
            !st)
            return st.error();
        from.dead.forEach([&](std::uint32_t id) {
            if (const std::uint32_t now = r.map(id); now != 0 && now < into.dead.bits())
                into.dead.set(now);
        });

        // Lists: every id under its new number, in the same order.
        std::vector<std::uint32_t> ids;
        std::vector<std::uint32_t> kept;
        // `map` keeps the order of the ids it keeps, and appended ids land above them, so `kept`
        // ascends as appendAscending requires. A key whose ids were all left out gets no list.
        const auto relist = [&](auto& map, auto key, const ListHead& list) {
            if (!made) return;
            ids.resize(list.count);
            from.postings.decode(list, ids);
            kept.clear();
            for (const std::uint32_t id : ids)
                if (const std::uint32_t now = r.map(id); now != 0) kept.push_back(now);
            if (kept.empty()) return;
            Result<ListHead*> head = map.findOrInsert(key);
            if (!head) {
                made = head.error();
                return;
            }
            if (Result<bool> added = into.postings.appendAscending(**head, kept); !added)
                made = added.error();
        };
        from.trigrams.forEach(
            [&](std::uint32_t key, const ListHead& list) { relist(into.trigrams, key, list); });
        from.bigrams.forEach(
            [&](std::uint16_t key, const ListHead& list) { relist(into.bigrams, key, list); });
        if (!made) return made.error();

        // Path entries: the appended records' again from their paths (the
        // map keeps a part of their hash only), in id order, then the others.
        std::array<char, kPathMax> buf;
        std::vector<std::pair<std::uint64_t, std::uint32_t>> side;
        from.paths.forEach(
            [&](std::uint64_t hash, std::uint32_t id) {
                if (const std::uint32_t now = r.map(id); now != 0) side.emplace_back(hash, now);
            },
            [&](std::uint32_t id) {
                const std::uint32_t now = r.map(id);
                // Paths are written from the old id, since this index still holds the old
                // numbering.
                const Result<std::string_view> path = writePath(id, buf);
                if (!made || now == 0 || !path) return;
                made = into.paths.putAppended(hash_(trimTrailingSlashes(*path)), now);
            });
        // Held back in `side` so that every putAppended comes before the first put, whatever order
        // forEach reports them in.
        for (const auto& [hash, id] : side) {
            if (!made) break;
            made = into.paths.put(hash, id);
        }
        if (!made) return made.error();
    } catch (const std::bad_alloc&) {
        return Error::OutOfMemory;
    }

    for (std::size_t i = 0; i < recentCount_; ++i) {
        snapshot::RecentEntry e = recents_[i];
        e.id = r.map(e.id);
        if (e.id == 0) {
            fresh->recentsDirty = true;  // another record may take its place
            continue;
        }
        fresh->recents[fresh->recentCount++] = e;
    }
    fresh->recentsDirty = fresh->recentsDirty || recentsDirty_;
    return fresh;
}

std::vector<std::uint32_t> Index::adoptRenumbered(std::unique_ptr<Renumbered> fresh) noexcept {
    Layer& layer = fresh->layer;
    // The copied records still hold their old name positions, so the name space moves over
    // unchanged, and before `delta_` is overwritten.
    layer.names = std::move(delta_.names);
    layer.nameMark = delta_.nameMark;
    delta_ = std::move(layer);
    recents_ = fresh->recents;
    recentCount_ = fresh->recentCount;
    recentsDirty_ = fresh->recentsDirty;
    arena_.reset(0);
    // Without the move this member would be copied, and a failed allocation in a noexcept function
    // ends the program.
    return std::move(fresh->orphans);
}

}  // namespace tarnix::index
