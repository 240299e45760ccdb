// The search run's working parts, shared by its files: run.cpp (the stages
// from the query to the ranked hits), run_sources.cpp (the candidate
// sources, the cap and its pre-rank) and run_former.cpp (files found
// through a former name). Nothing outside the run includes it.
#pragma once

#include "search/run.h"

#include <limits.h>
#include <stdlib.h>
#include <time.h>
#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <iterator>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include "content/content.h"
#include "core/clock.h"
#include "core/log.h"
#include "index/keys.h"
#include "index/path_hash.h"
#include "index/unicode.h"
#include "search/anchors.h"
#include "search/bound.h"
#include "search/candidates.h"
#include "search/ext_codes.h"
#include "search/ext_tables.h"
#include "search/hits.h"
#include "search/query_vectors.h"
#include "semantic/embed.h"
#include "semantic/store.h"
#include "usage/frecency.h"
#include "usage/history.h"
#include "usage/opened.h"
#include "usage/repo.h"
#include "usage/tags.h"
#include "volumes/table.h"

namespace tarnix::search {

// ---- the run -------------------------------------------------------------------------

namespace detail {

using query::FilterKind;
using tarnix::Error;
using tarnix::Result;
using tarnix::SearchRun;
using tarnix::Status;
using tarnix::index::Kind;

// The cap's buckets: tier (0 to 4) times the folded name lengths 0 to kCapFold.
inline constexpr std::size_t kCapLens = kCapFold + 1;
static_assert(kCapFold == NameLengths::kFoldMax, "the kept lengths count as the cap folds");
inline constexpr std::size_t kCapBuckets = 5 * kCapLens;
inline constexpr std::size_t kCapNameTiers = 3;  // tiers 0 to 2: the anchor in the own name
// Up to how many times the cap's candidates the kept starts of all of them
// are looked at before the posting lists narrow them to the names that can
// hold the anchor (a look costs about what the lists cost at this count).
inline constexpr std::size_t kStartsOfAllUpTo = 12;
// The same when the candidates are merged with the records of the anchor's
// start (a word of four bytes or more): one sequential step each, far less
// than a look at a candidate's entry, so the posting lists pay off only for
// many more of them.
inline constexpr std::size_t kStartsMergedUpTo = 64;
// Candidates tried side by side at a time against a budgeted pattern (what
// is tried past the point where the budget runs out is thrown away), and
// once the budget is spent.
inline constexpr std::size_t kTriedWindow = 16384;
inline constexpr std::size_t kSpentWindow = 65536;

inline bool liveRecord(const Index& index, std::uint32_t id, const Record*& rec) noexcept {
    rec = index.getRaw(id);
    return rec != nullptr && rec->kind != Kind::free && !index.isDead(id);
}

inline std::string_view rawName(const Index& index, const Record& rec) noexcept {
    const std::string_view stored = index.name(rec);
    return rec.parent == 0 ? tarnix::index::lastComponent(stored) : stored;
}

// The name without its last "." and what follows, when that "." is not the
// first byte; the whole name otherwise.
inline std::string_view stemOf(std::string_view name) noexcept {
    const std::size_t dot = name.rfind('.');
    return dot == std::string_view::npos || dot == 0 ? name : name.substr(0, dot);
}

inline bool contains(std::string_view hay, std::string_view needle) noexcept {
    return hay.find(needle) != std::string_view::npos;
}

inline Result<std::uint64_t> monotonicStart() noexcept {
    timespec ts{};
    if (::clock_gettime(CLOCK_MONOTONIC, &ts) != 0) return Error::TimerUnsupported;
    return static_cast<std::uint64_t>(ts.tv_sec) * 1'000'000'000u +
           static_cast<std::uint64_t>(ts.tv_nsec);
}

// Wall clock in ns since 1970 (0 when unreadable), clamped to the i64 range.
inline std::int64_t wallNs() noexcept {
    timespec ts{};
    if (::clock_gettime(CLOCK_REALTIME, &ts) != 0) return 0;
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    std::int64_t ns = 0;
    if (__builtin_mul_overflow(static_cast<std::int64_t>(ts.tv_sec), 1'000'000'000, &ns) ||
        __builtin_add_overflow(ns, static_cast<std::int64_t>(ts.tv_nsec), &ns)) {
        return ts.tv_sec < 0 ? std::numeric_limits<std::int64_t>::min() : kMax;
    }
    return ns;
}

// Milliseconds rounded towards minus infinity, at least 0.
inline std::int64_t msOf(std::int64_t ns) noexcept {
    std::int64_t ms = ns / 1'000'000;
    if (ns % 1'000'000 < 0) --ms;
    return std::max<std::int64_t>(ms, 0);
}

// `text` folded with the full fold into `buf` (cut where `buf` is full).
inline std::string_view foldInto(std::string_view text, std::span<char> buf) noexcept {
    return {buf.data(), unicode::fold(text, buf)};
}

// The record whose path hashes to `hash`, found through the index's path maps
// and confirmed by writing its path and looking it up again; 0 when none.
inline std::uint32_t idForHash(const Index& index, std::uint64_t hash,
                               std::span<char> buf) noexcept {
    const auto confirm = [&](std::uint32_t id) -> std::uint32_t {
        const Record* rec = nullptr;
        if (id == 0 || !liveRecord(index, id, rec) || rec->parent == 0) return 0;
        const auto path = index.writePath(id, buf);
        if (!path) return 0;
        const std::string_view trimmed = tarnix::index::trimTrailingSlashes(*path);
        if (index.pathHasher()(trimmed) != hash) return 0;
        return index.lookupHashed(hash, trimmed);
    };
    const auto confirmed = [&](std::uint32_t id) { return confirm(id) != 0; };
    if (const std::uint32_t id = confirm(index.delta().paths.find(hash, confirmed))) return id;
    if (const Index* frozen = index.frozen()) {
        if (const std::uint32_t id = confirm(frozen->delta().paths.find(hash, confirmed)))
            return id;
    }
    const auto& base = index.base();
    const std::size_t n = std::min(base.pathHashes.size(), base.pathIds.size());
    const auto hashes = base.pathHashes.first(n);
    for (auto it = std::lower_bound(hashes.begin(), hashes.end(), hash);
         it != hashes.end() && *it == hash; ++it) {
        if (const std::uint32_t id =
                confirm(base.pathIds[static_cast<std::size_t>(it - hashes.begin())]))
            return id;
    }
    return 0;
}

// A 64-bit FNV-1a step over the bytes of `v`.
template <class T>
inline void mix(std::uint64_t& h, const T& v) noexcept {
    const auto* p = reinterpret_cast<const unsigned char*>(&v);
    for (std::size_t i = 0; i < sizeof(T); ++i) h = (h ^ p[i]) * 0x100000001b3ull;
}
inline void mixBytes(std::uint64_t& h, std::string_view s) noexcept {
    for (const char c : s) h = (h ^ static_cast<unsigned char>(c)) * 0x100000001b3ull;
}

// Forwards the content filter's two store calls and remembers how each went,
// so that the run can tell a store failure or a cut walk from a short answer.
class ContentProbe final : public ContentMatcher {
  public:
    struct Call {
        bool made = false;
        std::optional<Error> error;
        std::size_t appended = 0;
        unsigned limit = 0;
        bool cut = false;
    };

    explicit ContentProbe(ContentStore& store) noexcept : store_(store) {}

    Status matchIds(std::span<const std::string_view> terms, bool all, unsigned limit,
                    const RowPredicate* pred, std::vector<std::uint32_t>& out) override {
        const std::size_t before = out.size();
        const Status st = store_.matchIds(terms, all, limit, pred, out);
        Call& c = all ? positive : negated;
        c.made = true;
        c.limit = limit;
        c.appended = out.size() > before ? out.size() - before : 0;
        if (!st) {
            c.error = st.error();
        } else {
            c.cut = store_.walkCut();
        }
        return st;
    }

    Call positive;  // all = true: the terms a body must hold
    Call negated;   // all = false: the terms that exclude a body

  private:
    ContentStore& store_;
};

// The engine's own full-text store as the content filter reads it, against
// the index generation this search has pinned.
class EngineContent final : public ContentStore {
  public:
    EngineContent(tarnix::content::Content& store, const Index& index) noexcept
        : store_(store), index_(index) {}

    Status matchIds(std::span<const std::string_view> terms, bool all, unsigned limit,
                    const RowPredicate* pred, std::vector<std::uint32_t>& out) override {
        const tarnix::content::MatchPredicate p{pred ? pred->ctx : nullptr,
                                                pred ? pred->fn : nullptr};
        return store_.matchIds(index_, terms, all, limit, pred ? &p : nullptr, out);
    }
    bool walkCut() const noexcept override { return store_.walkCut(); }

  private:
    tarnix::content::Content& store_;
    const Index& index_;
};

// The engine's vector store as a search reads it.
class EngineVectors final : public VectorSearch {
  public:
    explicit EngineVectors(tarnix::semantic::Store* s) noexcept : s_(s) {}
    bool present() const noexcept { return s_ != nullptr; }
    std::uint64_t dim() const noexcept override { return s_->dim(); }
    std::uint16_t modelId() const noexcept override { return s_->modelId(); }
    Status search(std::span<const float> query, std::vector<SemanticHit>& out) override {
        std::vector<tarnix::semantic::Hit> hits;
        if (Status st = s_->search(query, hits); !st) return st;
        try {
            for (const tarnix::semantic::Hit& h : hits) out.push_back({h.path_hash, h.score});
        } catch (const std::bad_alloc&) {
            return Error::OutOfMemory;
        }
        return {};
    }

  private:
    tarnix::semantic::Store* s_;
};

class Runner {
  public:
    Runner(Host& e, const RunOptions& o)
        : e_(e),
          index_(e.index()),
          opt_(o),
          cfg_(e.config()),
          ownVectors_(e.vectorStore()),
          stores_(o.stores != nullptr
                      ? o.stores(e)
                      : Stores{nullptr, ownVectors_.present() ? &ownVectors_ : nullptr}),
          lists_(e.keptLists() != nullptr ? *e.keptLists() : ownLists_) {
        // The last search's lists are forgotten; room for a list of every
        // record stays mapped for this one.
        lists_.setSplit({});
        lists_.reset(keptListBytes(index_.lastId()));
    }

    Result<SearchRun> go(std::string_view text);

  private:
    struct Ranked {
        std::vector<Scored> items;  // ordered; cut to the result limit
        std::vector<Span> spans;
        std::uint64_t candidates = 0;
        std::uint64_t scored = 0;
    };

    std::span<const std::string> roots() const noexcept {
        return cfg_ ? std::span<const std::string>(cfg_->roots) : std::span<const std::string>();
    }
    tarnix::JobPool* pool() noexcept {
        return opt_.starter == &startJobThread ? &e_.searchJobs() : nullptr;
    }
    // Runs body(scratch, from, to, k) for pieces [from, to) of [0, count),
    // side by side on up to `jobs` threads; k (below `jobs`) names the
    // thread, and each thread has filter buffers of its own.
    template <class Body>
    Status testSideBySide(std::size_t count, unsigned jobs, Body&& body) {
        std::vector<std::unique_ptr<FilterScratch>> scratch;
        try {
            for (unsigned k = 0; k < jobs; ++k)
                scratch.push_back(std::make_unique<FilterScratch>());
        } catch (const std::bad_alloc&) {
            return Error::OutOfMemory;
        }
        runChunks(count, chunksFor(count, jobs), jobs, opt_.starter, pool(),
                  [&](std::size_t from, std::size_t to, std::size_t, unsigned k) {
                      body(*scratch[k], from, to, k);
                  });
        return {};
    }
    // Tests `count` candidates whose filters may run a budgeted pattern
    // ("re:", "pathre:"), which spends the search's shared step budget in
    // candidate order, so that which candidates it tests before the budget
    // runs out depends on that order. The candidates are tried side by side
    // a window at a time, each answer with what its patterns would charge,
    // and taken in order while the budget holds more than that; one it does
    // not is tested by `real` against the budget as it stands. Once the
    // budget is spent every pattern fails (charging nothing), and the rest
    // are tried that way, or not read at all when a pattern every record
    // must match leaves none of them to pass. tryOne(i, scratch, slot,
    // value) answers for candidate i, with a value for `take`; real(i)
    // tests and takes candidate i now; take(i, value) takes each other
    // candidate that passes, in order.
    template <class Try, class Real, class Take>
    Status testInOrder(std::size_t count, unsigned jobs, Try&& tryOne, Real&& real, Take&& take) {
        struct Tried {
            std::int64_t value = 0;
            std::uint64_t cost = 0;
            bool passes = false, tested = false, capped = false;
        };
        std::vector<Tried> tried;
        try {
            tried.resize(std::min(count, kSpentWindow));
        } catch (const std::bad_alloc&) {
            return Error::OutOfMemory;
        }
        for (std::size_t at = 0; at < count;) {
            const bool spent = ctx_->budget.steps == 0;
            if (spent && ctx_->spentFailsAll()) break;
            const std::size_t n = std::min(count - at, spent ? kSpentWindow : kTriedWindow);
            const Status st = testSideBySide(
                n, jobs, [&](FilterScratch& own, std::size_t from, std::size_t to, unsigned k) {
                    PatternTrial trial;
                    trial.spent = spent;
                    own.trial = &trial;
                    for (std::size_t i = from; i < to; ++i) {
                        trial.clear();
                        Tried& t = tried[i];
                        t.value = 0;
                        t.passes = tryOne(at + i, own, k, t.value);
                        t.cost = trial.cost;
                        t.tested = trial.tested;
                        t.capped = trial.capped;
                    }
                    own.trial = nullptr;
                });
            if (!st) return st;
            std::size_t i = 0;
            for (; i < n; ++i) {
                const Tried& t = tried[i];
                if (t.tested && !spent) {
                    const std::uint64_t left = ctx_->budget.steps;
                    // A run that used fewer steps than its allowance runs
                    // the same under any allowance of at least that many:
                    // while the budget stays above what the candidate's
                    // patterns cost, each of them ran as it would now, and
                    // none of them spends the budget.
                    if (t.capped || left <= t.cost) {
                        if (left == 0) break;  // the rest are tried as spent
                        real(at + i);
                        continue;
                    }
                    ctx_->budget.steps = left - t.cost;
                }
                if (t.passes) take(at + i, t.value);
            }
            at += i;
        }
        return {};
    }
    bool live(std::uint32_t id, const Record*& rec) const noexcept {
        return liveRecord(index_, id, rec);
    }
    // Live, passes the filters (when any) and no negated word excludes it.
    bool admits(std::uint32_t id, const Record& rec);
    bool negExcluded(std::uint32_t id);

    Status buildRecents();
    Status offlineRoots();
    Status resolveAtoms();
    void resolveRepo(std::size_t i, const query::Filter& f);
    void resolveTag(std::size_t i, const query::Filter& f);
    Status semanticPass();
    Status embedAndSearch(const query::Filter& f, bool& failed);
    Status contentPass();

    // The ids holding the longest literal run; none without a run of 3 bytes.
    Result<std::optional<IdList>> literalList();
    Result<IdList> trigramList(std::string_view folded);

    Status scoredSource(Ranked& out);
    // The `cap` best pre-ranked of `ids` (more than the cap), into `kept`;
    // what each kept name holds of the word they were ranked by (`word`)
    // into `holds`.
    Status capCandidates(IdList ids, std::vector<std::uint32_t>& kept,
                         std::vector<NameHolds>& holds, std::string_view& word);
    // The kept name lengths, starts, top-level ids and parent runs a cap
    // reads: the host's own, made for the whole index, or those of the
    // base's tables with the base ids the delta layers changed since
    // (`changed`), whose entries no longer tell; ids past `names` have none.
    // `starts`, when the base's tables have them, orders the same entries
    // by start.
    struct KeptNames {
        std::span<const NameLengths::Entry> names;
        std::span<const std::uint32_t> top;
        std::span<const NameLengths::ParentRun> runs;
        std::span<const std::uint64_t> changed;
        const NameStarts* starts = nullptr;
        static KeptNames of(const NameLengths& n, std::span<const std::uint64_t> changed,
                            const NameStarts* starts = nullptr) {
            return {n.entries(), n.topLevel(), n.parentRuns(), changed,
                    starts != nullptr && starts->built() ? starts : nullptr};
        }
    };
    // The host's own lengths are given back once the base's serve.
    void releaseOwnNameLengths();
    // The cap's bucket of every id of `list` (ascending), counted into `total`.
    // Without `ownNameMayHold` the names are known not to hold the anchor
    // (their keys lack one of its pairs): only tiers 3 and 4 are tried.
    // `kept`, when given, has the names' folded lengths and parents by id
    // (kNone or changed: read the record). `parentMayHold`, when given, has
    // the bits (by id) of the only parents whose names can hold the anchor.
    Status capBuckets(IdList list, std::string_view anchor, std::vector<std::uint16_t>& bucket,
                      std::array<std::uint32_t, kCapBuckets>& total, bool ownNameMayHold = true,
                      const KeptNames* kept = nullptr,
                      std::span<const std::uint64_t> parentMayHold = {});
    // capBuckets of `named` (the candidates whose own names can hold the
    // anchor), reading only as many names as the cut needs: those that can
    // begin with the anchor (tiers 0 and 1; by the kept starts), then the
    // others shortest first (by the kept lengths) until `cap` candidates
    // stand in buckets that no unread one can come before. An unread
    // candidate gets the last bucket, after every cut, and is not counted.
    // With `startsOnly` only the names that can begin with the anchor are
    // read, and `whole` tells whether the cut was found among them (else
    // `total` holds part of the counts and must be started again).
    Status capNamedByLength(IdList named, std::string_view anchor, std::size_t cap,
                            const KeptNames& kept, std::vector<std::uint16_t>& bucket,
                            std::array<std::uint32_t, kCapBuckets>& total, bool startsOnly = false,
                            bool* whole = nullptr);
    // The lengths kept between searches, made now if the index changed
    // since; null when the host keeps none. `lock` then holds them.
    Result<NameLengths*> lendNameLengths(std::unique_lock<std::mutex>& lock);
    // What the caches kept between searches are checked against.
    ExtCacheKey indexKey();
    // The host's extension tables when they were made for the index's
    // current base and are complete; null otherwise.
    std::shared_ptr<const ExtTables> baseTables() const;
    // The host's tables when they hold the name lengths of the index's
    // current base, complete or not; null otherwise.
    std::shared_ptr<const ExtTables> baseNames() const;
    // What keeps the codes lent to the filters alive until they are done.
    struct LentCodes {
        std::shared_ptr<const ExtTables> tables;
        std::vector<std::uint64_t> changed;  // the base ids whose codes no longer tell
    };
    // Lends the filters the extension codes of the host's tables when the
    // query has an ext: or type: atom and the tables are those of the
    // index's base. Without them (not made yet, or no memory) the names are
    // read.
    LentCodes lendExtCodes();
    // The ids of `ids` that the lent codes pass (judgedByCodes), in order,
    // into the query's lists; a record the codes cannot judge is kept unless
    // `dropped` says otherwise.
    Result<IdList> keptByCodes(IdList ids, const std::function<bool(std::uint32_t)>& dropped);
    // A pass over `n` items (every record, or lists) shared out among the
    // search's job threads as a pass over that many candidates is.
    IndexSplit splitFor(std::size_t n);
    // The folded name length of every record into `kept`, for `key`.
    Status fillNameLengths(NameLengths& kept, const ExtCacheKey& key);
    // The length of a record's name folded as the cap compares it.
    Status formerNames(ScoreOutput& out);
    Status directSource(std::span<const std::uint32_t> ids, DirectMode mode, Ranked& out);
    Status recentsSource(Ranked& out);
    Status scanSource(std::optional<IdList> literal, Ranked& out);

    Host& e_;  // the engine, as the run sees it
    Index& index_;
    const RunOptions& opt_;
    std::shared_ptr<const tarnix::Config> cfg_;
    EngineVectors ownVectors_;  // the engine's store, when options name none
    Stores stores_;
    std::uint64_t start_ = 0;
    std::int64_t nowNs_ = 0;
    std::int64_t nowMs_ = 0;
    std::array<char, tarnix::index::kPathMax> pathBuf_{};

    // Per-run state, released in the reverse order of declaration: the
    // candidate lists, the hay, the filter context, the recent ids, the query.
    std::unique_ptr<query::Query> q_;
    IdSet recent_;
    std::vector<std::uint32_t> recentList_;  // opened files first, then the index's recents
    std::unique_ptr<FilterCtx> ctx_;
    std::unique_ptr<Hay> hay_;
    Lists ownLists_;  // when the host keeps none
    Lists& lists_;
};

}  // namespace detail

}  // namespace tarnix::search
