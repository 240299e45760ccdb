// Scoring and ranking of the candidates of one query.
//
// The search run hands the surviving candidate ids to scoreCandidates(), which
// matches every name word against each record's name, parent name and path
// (with acronym initials as a fallback), drops records that miss a word or hit
// a negated word, aligns the joined word text against the record's text and
// computes a base score and match kind. rank() then adds the usage bonuses and
// the display score, sortRanked() fixes the final order, and buildHits()
// (hits.h) writes the first entries into the result buffer.
//
//   auto out = search::scoreCandidates(index, q, ids, nowNs);
//   if (!out) return out.error();                      // OutOfMemory
//   search::rank(index, out->items, inputs);
//   search::sortRanked(out->items);
//
// Threads: from 1,500 candidates on, scoreCandidates() splits the ids into up
// to four jobs, runs the first on the calling thread and the others on their
// own threads, and joins them before it returns. The jobs only read the index
// and the query, which must not change meanwhile (the caller holds the search
// lock and the pinned generation). Results do not depend on the job count.
// Everything else here runs on the calling thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/job_pool.h"
#include "core/thread.h"
#include "index/index.h"
#include "index/path_cache.h"
#include "search/query.h"
#include "tarnix.h"

namespace tarnix::frecency {
class Store;
}
namespace tarnix::repo {
class Table;
}

namespace tarnix::search {

using Index = tarnix::index::Index;
using Span = tarnix_span;

inline constexpr std::size_t kHayMax = 640;       // folded bytes matched per record
inline constexpr std::size_t kMaxSpans = 64;      // spans kept per record
inline constexpr std::size_t kMaxInitials = 32;   // acronym initials per name
inline constexpr std::size_t kThreadFrom = 1500;  // candidates from which jobs split
inline constexpr unsigned kMaxJobs = 4;           // the caller and three threads
inline constexpr unsigned kMaxSplit = 8;          // jobs of a pass over all candidates
inline constexpr std::size_t kChunksPerJob = 8;   // pieces of such a pass, per job
inline constexpr std::size_t kChunkMin = 128;     // candidates of a piece, at least
inline constexpr std::size_t kJobStack = tarnix::kSearchJobStack;  // scoring thread stack
inline constexpr std::size_t kJobGuard = tarnix::kSearchJobGuard;  // and its guard
inline constexpr std::uint8_t kHaySep = 0x1F;                      // between the hay's segments
inline constexpr std::int32_t kExactRaw = 8;     // raw alignment bonus of an exact name
inline constexpr float kFrecencyWeight = 1.6f;   // times the frecency norm
inline constexpr float kActiveRepoBonus = 0.5f;  // in the active repository
inline constexpr float kBusyRepoBonus = 0.15f;   // in a repository active within a day

enum MatchKind : std::uint8_t {
    kExact = 0,    // the folded name, or its stem, equals the joined word text
    kPrefix = 1,   // the folded name begins with the joined word text
    kName = 2,     // every word matched in the name
    kPath = 3,     // some word matched only in the parent name or the path
    kAcronym = 4,  // some word matched the name's initials
};

// One scored candidate. The span range indexes the span list handed out
// together with the entries.
struct Scored {
    std::uint32_t id = 0;
    float score = 0;               // base score; with the usage bonuses after rank()
    std::uint32_t path_len = 0;    // bytes of the full path (tie-break)
    std::uint32_t name_len = 0;    // bytes of the raw name (the hit's base name)
    std::uint32_t rank = 0;        // display scale without the 1000 cap; 0 before rank()
    std::uint32_t match_mask = 0;  // bit j: name word j matched
    std::uint32_t span_start = 0;
    std::uint32_t span_count = 0;
    std::uint16_t display = 0;    // 0..1000; 0 before rank()
    std::uint16_t hit_flags = 0;  // TARNIX_HIT_*
    std::uint8_t match_kind = kExact;
};

// The text one record is matched against: its folded name, 0x1F, the folded
// name of its parent folder, 0x1F, and the folded tail of its full path, at
// most 640 bytes in all, with the map from folded positions back to bytes of
// the unfolded texts. One Hay is reused for record after record of one
// search: the paths of the ancestors it met are kept between records (no
// record may be renamed or moved while a Hay is in use).
class Hay {
  public:
    enum Segment : std::size_t { kNameSeg = 0, kParentSeg = 1, kTailSeg = 2 };

    // Fills the hay for record `id`; false (and an unusable hay) when the
    // record is missing, a free slot or dead. A path that cannot be written
    // leaves the path and the tail empty.
    bool build(const Index& index, std::uint32_t id) noexcept;
    // The same in two steps: the name and the parent's name (false as
    // build), then the path and its tail, which a check that finds every
    // word in the names needs not wait for.
    bool buildNames(const Index& index, std::uint32_t id) noexcept;
    void addTail(const Index& index) noexcept;

    std::string_view folded() const noexcept { return {folded_.data(), len_}; }
    std::string_view segment(Segment s) const noexcept {
        return {folded_.data() + segStart_[s], segLen_[s]};
    }
    std::string_view foldedName() const noexcept { return segment(kNameSeg); }
    std::string_view foldedParent() const noexcept { return segment(kParentSeg); }
    std::string_view foldedTail() const noexcept { return segment(kTailSeg); }

    // The unfolded texts: the full path (empty when it could not be written),
    // the raw name (a root record's last path component), the parent's name.
    std::string_view path() const noexcept { return path_; }
    std::string_view name() const noexcept { return name_; }
    std::string_view parentName() const noexcept { return parent_; }
    // Leading path bytes that did not fit into the hay's tail.
    std::size_t tailSkipped() const noexcept { return skipped_; }
    const tarnix::index::Record& record() const noexcept { return rec_; }

    // Byte range in the unfolded text of segment `s` covered by the folded
    // range [pos, pos + len) of that segment, widened to whole characters.
    struct Range {
        std::size_t start = 0;
        std::size_t length = 0;
    };
    Range sourceRange(Segment s, std::size_t pos, std::size_t len) const noexcept;

  private:
    void fold(Segment s, std::string_view text) noexcept;

    std::array<char, kHayMax> folded_{};
    std::array<std::uint16_t, kHayMax + 1> map_{};  // per folded byte: offset in its source
    std::array<std::size_t, 3> segStart_{};
    std::array<std::size_t, 3> segLen_{};
    std::array<bool, 3> mapped_{};  // the segment went through the Unicode fold
    std::size_t len_ = 0;
    // Paths of the records built one after another: within one search the
    // index does not change, and candidates are often siblings.
    tarnix::index::PathCache paths_;
    std::string_view path_;
    std::string_view name_;
    std::string_view parent_;
    std::size_t skipped_ = 0;
    tarnix::index::Record rec_{};
    std::uint32_t id_ = 0;  // the record whose names were built
};

// Folds one text of the hay into `out` as the hay does (ASCII letters
// lowered byte by byte, anything else through the full fold, with `map` when
// it is not empty; `mapped` tells whether the full fold ran with it). Returns
// the bytes written, cut where `out` is full.
std::size_t foldHayText(std::string_view text, std::span<char> out, std::span<std::uint16_t> map,
                        bool& mapped) noexcept;

// True when a negated word of `q` excludes the record: the word occurs in the
// folded name, or it is not exact, longer than 2 bytes and occurs in the
// folded path tail.
bool excludedByNegWords(const query::Query& q, const Hay& hay) noexcept;

// The best local alignment of `pattern` against each of `hays` (Smith-Waterman
// with affine gaps: +12 a match, +16/+4 more at the text's start and after a
// separator, -3 a mismatch, gaps -5 to open and -1 to extend; a space in the
// pattern matches any separator). At most 519 pattern bytes and 640 text bytes
// are used; an empty side scores 0. Fills `out` (one score per hay).
// The scoring uses the widest kernel the processor offers; the others give
// the same results and serve where that one is missing (`avx2` and `widest`
// fall back to narrower ones). OutOfMemory when the work rows cannot be had.
enum class AlignKernel : std::uint8_t { widest, avx2, baseline };
tarnix::Status alignScores(std::string_view pattern, std::span<const std::string_view> hays,
                           std::span<std::int32_t> out,
                           AlignKernel kernel = AlignKernel::widest) noexcept;

// The most alignScores can give `pattern` against any text: the score of a
// text that begins with the pattern.
std::int32_t alignCeiling(std::string_view pattern) noexcept;

// The fuzzy normaliser of a query: max(1, 12 x joined bytes + 4 x max(1, words) + 20).
float normaliser(const query::Query& q) noexcept;

// Scores one slice of the candidates into its own lists. Never fails: when a
// list cannot grow, the job stops and outOfMemory() is set.
class ScoreJob {
  public:
    ScoreJob(const Index& index, const query::Query& q, std::span<const std::uint32_t> ids,
             std::int64_t nowNs) noexcept;
    ~ScoreJob();
    ScoreJob(const ScoreJob&) = delete;
    ScoreJob& operator=(const ScoreJob&) = delete;

    // A thread's buffers, kept from one job to the next.
    struct Work;

    // Scores with buffers of its own, or with a thread's (made when null).
    void run() noexcept;
    void run(std::unique_ptr<Work>& w) noexcept;

    // Span ranges of the entries index spans() (job-local).
    std::span<const Scored> scored() const noexcept { return scored_; }
    std::span<const Span> spans() const noexcept { return spans_; }
    bool outOfMemory() const noexcept { return oom_; }

  private:
    void flush(Work& w) noexcept;

    const Index& index_;
    const query::Query& q_;
    std::span<const std::uint32_t> ids_;
    std::int64_t nowNs_;
    float norm_;
    std::vector<Scored> scored_;
    std::vector<Span> spans_;
    bool oom_ = false;
};

// Jobs for `candidates` ids on a machine with `cpus` logical processors (0
// when unknown): 1 below 1,500 candidates, else cpus clamped to 1..4.
unsigned jobCount(std::size_t candidates, unsigned cpus) noexcept;

// Starts a scoring thread; the default one uses a 256 KiB stack with a 16 KiB
// guard. A starter that fails makes the job run on the calling thread.
using JobStarter = tarnix::Result<tarnix::Thread> (*)(std::function<void()> body);
tarnix::Result<tarnix::Thread> startJobThread(std::function<void()> body);

// Candidates lie far apart in memory, and each costs a miss for its record,
// its name and its parent's record: a loop over ids[i] for i below `end`
// calls this first to ask for the record a few candidates ahead, and for the
// name and parent of one whose record should have arrived by now.
inline void prefetchCandidate(const Index& index, std::span<const std::uint32_t> ids, std::size_t i,
                              std::size_t end) noexcept {
    constexpr std::size_t kRecordAhead = 16, kNameAhead = 8;
    if (i + kRecordAhead < end) __builtin_prefetch(index.getRaw(ids[i + kRecordAhead]));
    if (i + kNameAhead < end) {
        if (const tarnix::index::Record* r = index.getRaw(ids[i + kNameAhead])) {
            __builtin_prefetch(index.name(*r).data());
            if (r->parent != 0) __builtin_prefetch(index.getRaw(r->parent));
        }
    }
}

// The job count for `candidates` ids: `jobs` 0 picks jobCount with the
// machine's logical processors; other values are clamped to 1..4.
unsigned jobsFor(std::size_t candidates, unsigned jobs) noexcept;

// The same for a light pass over every candidate (the cap's pre-rank), which
// reads far more records than scoring and may use up to kMaxSplit jobs.
unsigned splitJobsFor(std::size_t candidates, unsigned jobs) noexcept;

// Runs body(k) for every k below `count` (at most kMaxSplit): k 0 on the
// calling thread, the others on the parked threads of `pool` when there is
// one, else on threads from `starter` (or on the calling thread when one
// cannot start), and returns once every job has ended.
void runSplit(unsigned count, JobStarter starter, tarnix::JobPool* pool,
              const std::function<void(unsigned)>& body);

// How many pieces a pass over `n` items run as `jobs` jobs is cut into:
// several a job, so that jobs that start late leave theirs to the others.
std::size_t chunksFor(std::size_t n, unsigned jobs) noexcept;

// Runs body(from, to, chunk, slot) for every chunk below `chunks`, the
// pieces [from, to) of [0, n) in equal parts, on up to `jobs` threads (at
// most kMaxSplit), as runSplit starts them; `slot` (below `jobs`) names the
// thread, for buffers of its own. Threads take the pieces as they come, in
// no set order: on the pool, one that wakes when none is left takes none
// and is not waited for.
void runChunks(std::size_t n, std::size_t chunks, unsigned jobs, JobStarter starter,
               tarnix::JobPool* pool,
               const std::function<void(std::size_t, std::size_t, std::size_t, unsigned)>& body);

// Keeps in place, in order, the ids of `ids` that scoring would not drop
// (every word in the name, the initials, the parent or the path; no negated
// word excluding it), without aligning them. Returns how many are kept;
// OutOfMemory when its scratch cannot be had.
tarnix::Result<std::size_t> keepMatching(const Index& index, const query::Query& q,
                                         std::span<std::uint32_t> ids) noexcept;

struct ScoreOutput {
    std::vector<Scored> items;  // in candidate order
    std::vector<Span> spans;    // items' span ranges index this list
};

// Scores `ids` (in that order) for `q` at wall-clock time `nowNs`. `jobs` 0
// picks jobCount(ids.size(), logical processors); other values are clamped to
// 1..4. OutOfMemory when any job ran out of memory.
tarnix::Result<ScoreOutput> scoreCandidates(const Index& index, const query::Query& q,
                                            std::span<const std::uint32_t> ids, std::int64_t nowNs,
                                            unsigned jobs = 0, JobStarter starter = &startJobThread,
                                            tarnix::JobPool* pool = nullptr);

// What the ranking pass reads besides the index.
struct RankInputs {
    std::int64_t now_ms = 0;                          // wall clock, ms since 1970
    std::uint32_t active_repo = 0;                    // active repository id; 0 none
    const frecency::Store* frecency = nullptr;        // null: no frecency bonus
    const repo::Table* repos = nullptr;               // null: no recent-repository bonus
    std::function<bool(std::uint32_t id)> is_recent;  // empty: nothing is recent
    bool content_restricted = false;                  // the query's content filter decides
};

// A candidate's score before the usage bonuses, from its raw alignment, its
// exact and prefix matches and its modification time.
float baseScore(std::int32_t raw, bool exact, bool prefix, float norm, std::int64_t nowNs,
                std::int64_t mtimeNs) noexcept;

// Sets score `s` with the rank and display score it gives (an acronym match
// is held to 500).
void setRank(Scored& e, float s) noexcept;

// The repository bonus the ranking pass gives a record of repository
// `repoId` (0: none).
float repoBonus(const RankInputs& in, std::uint32_t repoId) noexcept;

// The ranking pass: usage bonuses, rank, display score and the flags 0x04,
// 0x40 and 0x80 for every entry whose record is live (others keep rank and
// display 0).
void rank(const Index& index, std::span<Scored> items, const RankInputs& in);

// The final order: lower match kind, then higher rank, higher display,
// shorter path, lower record id.
bool rankedBefore(const Scored& a, const Scored& b) noexcept;

// That order as one value, cheaper to compare than the entry it comes from:
// a < b exactly when rankedBefore(a's entry, b's entry). The entry's id is
// kept in it.
struct PlaceKey {
    std::uint64_t hi = 0;  // match kind, then rank and display inverted
    std::uint64_t lo = 0;  // path length, then id
    friend bool operator<(const PlaceKey& a, const PlaceKey& b) noexcept {
        return a.hi != b.hi ? a.hi < b.hi : a.lo < b.lo;
    }
    std::uint32_t id() const noexcept { return static_cast<std::uint32_t>(lo); }
    std::uint8_t matchKind() const noexcept { return static_cast<std::uint8_t>(hi >> 56); }
};
inline PlaceKey placeKey(const Scored& e) noexcept {
    const std::uint64_t kind = e.match_kind, rank = ~e.rank,
                        display = static_cast<std::uint16_t>(~e.display);
    return PlaceKey{kind << 56 | rank << 16 | display, std::uint64_t{e.path_len} << 32 | e.id};
}
// Stable sort in that order.
void sortRanked(std::span<Scored> items) noexcept;
// Puts the first `count` items of that order first; the rest in no order.
// Items must have distinct ids.
void sortRankedFirst(std::span<Scored> items, std::size_t count) noexcept;

// The modes whose order comes from elsewhere, and the entries they get.
enum class DirectMode : std::uint8_t {
    content,   // the content store's rank order
    semantic,  // the vector store's similarity order
    recents,   // the recently opened files (empty query)
    mtime,     // the filter-only scan, newest first
};
// Entry number `r` (from 0) of a direct mode for record `id`; `recent` when
// the record is among the recently opened files. Lengths are read from the
// index (0 when the record is gone).
Scored directEntry(const Index& index, DirectMode mode, std::uint32_t id, std::uint32_t r,
                   bool recent) noexcept;

// The filter-only scan's order: newer modification time first, then lower id.
struct ByMtime {
    std::int64_t mtime_ns = 0;
    std::uint32_t id = 0;
};
void sortByMtime(std::span<ByMtime> items) noexcept;

// Sorts items made of runs that are each in sortByMtime's order already:
// run k is [runs[k], runs[k + 1]), runs[0] is 0 and the last entry is the
// size. `runs` is used as scratch.
void mergeByMtime(std::span<ByMtime> items, std::vector<std::size_t>& runs) noexcept;

// The `limit` newest of the items offered to it (each id at most once), in
// sortByMtime's order, and how many were offered: the first `limit` that
// sortByMtime over all of them would give, without keeping the others.
class NewestKept {
  public:
    explicit NewestKept(std::size_t limit) noexcept : limit_(limit) {}

    // Throws std::bad_alloc when the kept items cannot grow.
    void offer(const ByMtime& item);
    // Offers every item `other` kept and counts what it was offered.
    void merge(const NewestKept& other);

    std::size_t offered() const noexcept { return offered_; }
    // The kept items, newest first; the keeper is empty afterwards.
    std::vector<ByMtime> takeSorted() noexcept;

  private:
    std::size_t limit_;
    std::size_t offered_ = 0;
    std::vector<ByMtime> heap_;  // the oldest kept on top
};

}  // namespace tarnix::search
