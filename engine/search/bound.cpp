#include "search/bound.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <limits>
#include <memory>
#include <new>

#include "index/path_cache.h"
#include "usage/frecency.h"

namespace tarnix::search {

using tarnix::index::Kind;
using tarnix::index::Record;

namespace {

// Candidates scored between two looks at the bar: the first batch after the
// bar stands, doubled after every batch that the bar left whole. A query
// whose bound barely cuts (a two-letter word, or words many paths hold)
// then scores its candidates in a few batches large enough to be shared out
// among the jobs, instead of one small batch after another on one thread.
// What a larger batch scores beyond the old one stands after the bar, so
// the hits and the scored count are the same.
constexpr std::size_t kBatchFirst = 512;

// Candidates looked at, evenly spread, to tell whether a bound is worth its
// pass below kBoundFrom (at most a few per cent of the pass).
constexpr std::size_t kBoundSample = 32;

std::string_view rawNameOf(const Index& index, const Record& rec) noexcept {
    const std::string_view stored = index.name(rec);
    return rec.parent == 0 ? tarnix::index::lastComponent(stored) : stored;
}

// Lengths of the paths of folders met before, by folder id (a folder's
// slot may be taken over by another's: it is a cache).
class FolderLengths {
  public:
    // At most the length of the path of `id` (0 when the path could not be
    // written): a scored entry's path length is never shorter.
    std::uint32_t pathLength(const Index& index, std::uint32_t id) noexcept {
        std::size_t n = 0;
        std::uint32_t len = 0;
        std::size_t depth = 0;  // records above the walked part
        bool top = false;       // the folder above the walked part is the top-level "/"
        for (std::uint32_t at = id; at != 0;) {
            if (n == tarnix::index::kMaxPathRecords) return 0;
            const Slot& slot = slots_[at % kSlots];
            if (slot.id == at && n > 0) {
                len = slot.length;
                depth = slot.depth;
                top = slot.topIsSlash;
                break;
            }
            const Record* rec = index.getRaw(at);
            if (rec == nullptr) return 0;
            up_[n++] = at;
            if (rec->parent == 0) break;
            at = rec->parent;
        }
        if (depth + n > tarnix::index::kMaxPathRecords) return 0;
        // Top-down from the deepest folder known, as the path is written.
        for (std::size_t k = n; k > 0; --k) {
            const std::uint32_t at = up_[k - 1];
            const Record* rec = index.getRaw(at);
            std::string_view part = index.name(*rec);
            if (rec->parent == 0) {
                part = tarnix::index::trimTrailingSlashes(part);
                len = static_cast<std::uint32_t>(part.size());
                top = part == "/";
            } else {
                // No separator after a top-level record that is "/".
                len += static_cast<std::uint32_t>(part.size()) + (top ? 0 : 1);
                top = false;
            }
            if (len > tarnix::index::kPathMax) return 0;
            ++depth;
            if (k > 1) slots_[at % kSlots] = Slot{at, len, static_cast<std::uint16_t>(depth), top};
        }
        return len;
    }

  private:
    static constexpr std::size_t kSlots = 4096;
    struct Slot {
        std::uint32_t id = 0;
        std::uint32_t length = 0;
        std::uint16_t depth = 0;  // records on its chain, itself included
        bool topIsSlash = false;  // the folder is the top-level record "/"
    };
    std::array<Slot, kSlots> slots_{};
    std::array<std::uint32_t, tarnix::index::kMaxPathRecords> up_{};
};

// Asks for the record of the parent of `id` and, when `further`, for that
// parent's name and its own parent's record (the parent's record should
// have arrived by then).
void prefetchParentOf(const Index& index, std::uint32_t id, bool further = true) noexcept {
    const Record* rec = index.getRaw(id);
    if (rec == nullptr || rec->parent == 0) return;
    if (!further) {
        __builtin_prefetch(index.getRaw(rec->parent));
        return;
    }
    if (const Record* parent = index.getRaw(rec->parent)) {
        __builtin_prefetch(index.name(*parent).data());
        if (parent->parent != 0) __builtin_prefetch(index.getRaw(parent->parent));
    }
}

// Asks for the record of the parent's parent of `id`.
void prefetchGrandparentOf(const Index& index, std::uint32_t id) noexcept {
    const Record* rec = index.getRaw(id);
    if (rec == nullptr || rec->parent == 0) return;
    const Record* parent = index.getRaw(rec->parent);
    if (parent != nullptr && parent->parent != 0) __builtin_prefetch(index.getRaw(parent->parent));
}

// What one job of the bound pass keeps between candidates.
struct BoundScratch {
    tarnix::index::PathCache paths;  // for the frecency rows, keyed by path
    FolderLengths lengths;
    std::array<char, kHayMax> name{};
};

// What the bound pass knows of a candidate.
enum Place : std::uint8_t {
    kUnknown = 0,  // scored whatever its place
    kKnown = 1,    // its best place; a match
    kAtBest = 2,   // its best place, but a match only if its path holds the words
};

// What `name` (folded) holds of the query's words: whether it is the joined
// text (or its stem is), begins with it, and whether it holds every word.
NameHolds holdsOf(const query::Query& q, std::string_view name, bool& allWords) noexcept {
    std::string_view stem = name;
    if (const auto dot = name.rfind('.'); dot != std::string_view::npos && dot != 0) {
        stem = name.substr(0, dot);
    }
    allWords = std::all_of(q.nameWords().begin(), q.nameWords().end(), [&](const query::Atom& w) {
        return name.find(w.text) != std::string_view::npos;
    });
    if (name == q.joined || stem == q.joined) return NameHolds::exact;
    if (q.joined.size() <= name.size() && name.starts_with(q.joined)) return NameHolds::prefix;
    return allWords ? NameHolds::inside : NameHolds::lacks;
}

// The best place candidate `id` can take, in `key`. Mirrors the scoring job:
// the same folded name decides the words and the match kind, the same
// arithmetic gives the score, each input at its highest. `known` is what the
// name holds of the query's one word when that was learnt before.
Place bestPlace(const Index& index, const query::Query& q, std::uint32_t id, std::int32_t ceiling,
                float norm, std::int64_t nowNs, const BoundLimits& limits, NameHolds known,
                BoundScratch& s, Scored& key) noexcept {
    const frecency::Store* frecency = limits.frecency;
    const Record* rec = index.getRaw(id);
    if (rec == nullptr || rec->kind == Kind::free || index.isDead(id)) return kUnknown;
    NameHolds holds = known;
    bool allWords = holds != NameHolds::lacks;
    if (holds == NameHolds::unknown) {
        bool mapped = false;
        holds = holdsOf(q,
                        std::string_view(s.name.data(),
                                         foldHayText(rawNameOf(index, *rec), s.name, {}, mapped)),
                        allWords);
    }
    const bool exact = holds == NameHolds::exact;
    const bool prefix = exact || holds == NameHolds::prefix;
    if (!allWords) {
        // A word may be longer than its part of the joined text.
        if (exact || prefix) return kUnknown;
        // A name without one of the words is matched through the path or
        // the initials at best, kinds that stand after every name match
        // whatever the score: the best of them is its place.
        key = Scored{};
        key.id = id;
        key.match_kind = kPath;
        key.rank = std::numeric_limits<std::uint32_t>::max();
        key.display = std::numeric_limits<std::uint16_t>::max();
        return kAtBest;
    }

    float score = baseScore(ceiling, exact, prefix, norm, nowNs, rec->mtime_ns);
    std::uint32_t pathLen = 0;
    if (frecency != nullptr && !frecency->rows().empty()) {
        // The frecency of a file opened just now: it only falls with time.
        const auto path = s.paths.pathOf(index, id);
        pathLen = path ? static_cast<std::uint32_t>(path->size()) : 0;
        const auto& rows = frecency->rows();
        const auto it = rows.find(frecency::rowKey(path ? *path : std::string_view()));
        if (it != rows.end()) {
            score += kFrecencyWeight * frecency::frecencyNorm(it->second.opens, it->second.lastOpen,
                                                              it->second.lastOpen);
        }
    } else {
        pathLen = s.lengths.pathLength(index, id);
    }
    if (limits.ranking != nullptr) {
        score += repoBonus(*limits.ranking, rec->repo_id);
    } else if (rec->repo_id != 0) {
        // Any repository may be the active one by the time the hits are ranked.
        score += std::max(kActiveRepoBonus, kBusyRepoBonus);
    }

    key = Scored{};
    key.id = id;
    key.path_len = pathLen;
    key.match_kind = exact ? kExact : prefix ? kPrefix : kName;
    setRank(key, score);
    return kKnown;
}

// Where a scored entry stands at worst: its place without usage bonuses,
// but for the repository bonus when the ranking's inputs are known (the
// frecency bonus only raises it).
Scored worstPlace(const Index& index, const Scored& e, const RankInputs* ranking) noexcept {
    Scored key = e;
    if (!index.isLive(e.id)) return key;
    float s = e.score;
    if (const Record* rec = ranking != nullptr ? index.getRaw(e.id) : nullptr)
        s += repoBonus(*ranking, rec->repo_id);
    setRank(key, s);
    return key;
}

tarnix::Status append(ScoreOutput& out, ScoreOutput&& part) noexcept {
    try {
        const auto shift = static_cast<std::uint32_t>(out.spans.size());
        out.items.reserve(out.items.size() + part.items.size());
        for (Scored e : part.items) {
            e.span_start += shift;
            out.items.push_back(e);
        }
        out.spans.insert(out.spans.end(), part.spans.begin(), part.spans.end());
    } catch (const std::bad_alloc&) {
        return tarnix::Error::OutOfMemory;
    }
    return {};
}

// Drops from ids[from...] those that scoring would drop, side by side.
tarnix::Status keepMatchingSideBySide(const Index& index, const query::Query& q,
                                      const BoundLimits& limits, std::vector<std::uint32_t>& ids,
                                      std::size_t from) {
    const std::span<std::uint32_t> tail = std::span<std::uint32_t>(ids).subspan(from);
    const std::size_t n = tail.size();
    if (n == 0) return {};
    // In id order siblings follow each other, and a hay keeps their folders.
    // A light pass (no scores, no spans kept) that mostly waits on records
    // and names far apart: it takes as many jobs as the cap's passes.
    std::sort(tail.begin(), tail.end());
    const unsigned jobs = splitJobsFor(n, limits.jobs);
    const std::size_t chunks = chunksFor(n, jobs);
    std::vector<std::size_t> start(chunks), kept(chunks);
    std::atomic<bool> outOfMemory{false};
    runChunks(n, chunks, jobs, limits.starter, limits.pool,
              [&](std::size_t a, std::size_t b, std::size_t c, unsigned) {
                  start[c] = a;
                  const tarnix::Result<std::size_t> r =
                      keepMatching(index, q, tail.subspan(a, b - a));
                  if (r) {
                      kept[c] = *r;
                  } else {
                      outOfMemory.store(true, std::memory_order_relaxed);
                  }
              });
    if (outOfMemory.load(std::memory_order_relaxed)) return tarnix::Error::OutOfMemory;
    std::size_t total = 0;
    for (std::size_t c = 0; c < chunks; ++c) {
        std::copy(tail.begin() + static_cast<std::ptrdiff_t>(start[c]),
                  tail.begin() + static_cast<std::ptrdiff_t>(start[c] + kept[c]),
                  tail.begin() + static_cast<std::ptrdiff_t>(total));
        total += kept[c];
    }
    ids.resize(from + total);
    return {};
}

}  // namespace

tarnix::Result<ScoreOutput> scoreBounded(const Index& index, const query::Query& q,
                                         std::span<const std::uint32_t> ids, std::int64_t nowNs,
                                         const BoundLimits& limits,
                                         std::vector<std::uint32_t>& skipped) {
    skipped.clear();
    const std::size_t keep = limits.keep;
    const std::size_t n = ids.size();
    const auto scoreAll = [&](std::span<const std::uint32_t> list) {
        return scoreCandidates(index, q, list, nowNs, limits.jobs, limits.starter, limits.pool);
    };
    // (A negated word drops candidates, never raises one: the best place
    // of each still bounds it, and the bar stands on scored entries only.)
    if (keep == 0 || n < kSampledFrom || n <= 2 * keep || q.nameWords().empty()) {
        return scoreAll(ids);
    }

    // The bound pass: every candidate's best place, side by side, kept as
    // a key that compares in one or two instructions.
    std::vector<PlaceKey> best;
    std::vector<std::uint8_t> known;
    try {
        best.resize(n);
        known.assign(n, 0);
    } catch (const std::bad_alloc&) {
        return tarnix::Error::OutOfMemory;
    }
    const std::int32_t ceiling = alignCeiling(q.joined);
    const float norm = normaliser(q);
    // What the names hold is known ahead only of the one word it was learnt for.
    const bool namesKnown = limits.names.size() == n && q.nameWords().size() == 1 &&
                            !limits.namesWord.empty() && q.joined == limits.namesWord;
    std::array<std::unique_ptr<BoundScratch>, kMaxSplit> scratchOf;
    if (n < kBoundFrom) {
        // A few like names or a word in most paths: a look at a sample
        // tells which. (The sample's folders stay in the scratch.)
        scratchOf[0].reset(new (std::nothrow) BoundScratch);
        if (!scratchOf[0]) return tarnix::Error::OutOfMemory;
        std::size_t names = 0;
        for (std::size_t k = 0; k < kBoundSample; ++k) {
            const std::size_t i = k * n / kBoundSample;
            Scored key;
            names += bestPlace(index, q, ids[i], ceiling, norm, nowNs, limits,
                               namesKnown ? limits.names[i] : NameHolds::unknown, *scratchOf[0],
                               key) == kKnown;
        }
        if (names * n < keep * kBoundSample) return scoreAll(ids);
    }
    const unsigned jobs = splitJobsFor(n, limits.jobs);
    std::atomic<bool> outOfMemory{false};
    const auto pass = [&](std::size_t from, std::size_t to, std::size_t, unsigned slot) {
        std::unique_ptr<BoundScratch>& scratch = scratchOf[slot];
        if (!scratch) scratch.reset(new (std::nothrow) BoundScratch);
        if (!scratch) {
            outOfMemory.store(true, std::memory_order_relaxed);
            return;
        }
        for (std::size_t i = from; i < to; ++i) {
            if (namesKnown) {
                // No name to read: a candidate costs little more than the
                // misses on its record and its folders', asked for further
                // ahead, a level up at a time.
                if (i + 32 < to) __builtin_prefetch(index.getRaw(ids[i + 32]));
                if (i + 16 < to) prefetchParentOf(index, ids[i + 16], false);
                if (i + 8 < to) prefetchGrandparentOf(index, ids[i + 8]);
            } else {
                prefetchCandidate(index, ids, i, to);
                // The path's length walks up the folders: the parent's record
                // is on its way (prefetchCandidate); its name and its parent's
                // record are fetched a few candidates ahead.
                if (i + 4 < to) prefetchParentOf(index, ids[i + 4]);
            }
            Scored key;
            known[i] = bestPlace(index, q, ids[i], ceiling, norm, nowNs, limits,
                                 namesKnown ? limits.names[i] : NameHolds::unknown, *scratch, key);
            if (known[i] != kUnknown) best[i] = placeKey(key);
        }
    };
    runChunks(n, chunksFor(n, jobs), jobs, limits.starter, limits.pool, pass);
    if (outOfMemory.load(std::memory_order_relaxed)) return tarnix::Error::OutOfMemory;

    // Unknown candidates are scored first, with the `keep` best places; the
    // others wait in a heap, best place on top.
    std::vector<std::uint32_t> batch;
    std::vector<PlaceKey>& waiting = best;  // the known best places, in a heap
    std::vector<Scored> bar;                // worst places of the best scored entries
    ScoreOutput out;
    const auto worse = [](const PlaceKey& a, const PlaceKey& b) { return b < a; };
    const auto takeNext = [&] {
        std::pop_heap(waiting.begin(), waiting.end(), worse);
        batch.push_back(waiting.back().id());
        waiting.pop_back();
    };
    try {
        std::size_t kept = 0;
        for (std::size_t i = 0; i < n; ++i) {
            if (known[i]) {
                best[kept++] = best[i];
            } else {
                batch.push_back(ids[i]);
            }
        }
        best.resize(kept);
        std::make_heap(waiting.begin(), waiting.end(), worse);
        while (!waiting.empty() && batch.size() < keep) takeNext();

        std::size_t batchMax = kBatchFirst;
        while (!batch.empty()) {
            tarnix::Result<ScoreOutput> part = scoreAll(batch);
            if (!part) return part.error();
            for (const Scored& e : part->items) bar.push_back(worstPlace(index, e, limits.ranking));
            if (tarnix::Status st = append(out, std::move(*part)); !st) return st.error();
            batch.clear();
            if (bar.size() < keep) {
                while (!waiting.empty() && batch.size() < keep - bar.size()) takeNext();
                continue;
            }
            // The keep-th best scored entry stands at worst at `last`: a
            // candidate whose best place comes after it cannot be a hit.
            std::nth_element(bar.begin(), bar.begin() + static_cast<std::ptrdiff_t>(keep - 1),
                             bar.end(), rankedBefore);
            bar.resize(keep);
            const PlaceKey last = placeKey(bar.back());
            while (!waiting.empty() && batch.size() < batchMax && !(last < waiting.front())) {
                takeNext();
            }
            if (batch.size() == batchMax) batchMax *= 2;
        }
        // A best place of the path kind is one known only at best (no name
        // match has that kind).
        skipped.reserve(waiting.size());
        for (const PlaceKey& k : waiting) {
            if (k.matchKind() != kPath) skipped.push_back(k.id());
        }
        // Those known only at best count as scored entries when their paths
        // hold the words, as scoring them would have told; all of them when
        // a negated word may be in any path.
        const std::size_t sure = q.neg_word_count > 0 ? 0 : skipped.size();
        for (const PlaceKey& k : waiting) {
            if (k.matchKind() == kPath) skipped.push_back(k.id());
        }
        if (tarnix::Status st = keepMatchingSideBySide(index, q, limits, skipped, sure); !st)
            return st.error();
    } catch (const std::bad_alloc&) {
        return tarnix::Error::OutOfMemory;
    }
    return out;
}

tarnix::Status settleSkipped(const Index& index, const query::Query& q, std::int64_t nowNs,
                             ScoreOutput& out, std::size_t from,
                             std::vector<std::uint32_t>& skipped) {
    for (std::size_t i = from; i < out.items.size() && !skipped.empty(); ++i) {
        const std::uint32_t id = out.items[i].id;
        // Few files come back through a former name: a plain look suffices.
        const auto it = std::find(skipped.begin(), skipped.end(), id);
        if (it == skipped.end()) continue;
        *it = skipped.back();
        skipped.pop_back();
        const std::array<std::uint32_t, 1> one{id};
        tarnix::Result<ScoreOutput> own = scoreCandidates(index, q, one, nowNs, 1);
        if (!own) return own.error();
        if (own->items.empty()) continue;  // no scored entry after all: the added one stands
        Scored e = own->items.front();
        e.hit_flags |= TARNIX_HIT_FORMER_NAME;
        e.span_start = static_cast<std::uint32_t>(out.spans.size());
        try {
            out.spans.insert(out.spans.end(), own->spans.begin(), own->spans.end());
        } catch (const std::bad_alloc&) {
            return tarnix::Error::OutOfMemory;
        }
        out.items[i] = e;
    }
    return {};
}

}  // namespace tarnix::search
