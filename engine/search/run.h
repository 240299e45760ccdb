// The search run: one query against the engine, from the typed text to the
// hit buffer that tarnix_engine_search hands to its callback.
//
//   // search lock held, generation pinned, query arena reset (the C frame)
//   tarnix::Result<tarnix::SearchRun> r = search::run(host, "report !draft ext:pdf");
//
// In order: clocks, parse, the recent files, the filter context, offline
// volume roots, the atoms that resolve against the engine (in:, on:, repo:,
// tag:, re:), the sem: and content: atoms, the candidate source (name-index
// posting lists, the recent files, the content or vector store's list, or a
// scan newest first), filters, the candidate cap, scoring on up to four
// threads, files found through a former name, ranking, the cut and the hit
// buffer. A filter atom that cannot be used is never an error: it is ignored
// and named by the filter error. Errors are TimerUnsupported, OutOfMemory and
// whatever candidate selection or the hit buffer return; nothing stays
// allocated after a failure.
//
// Threads: everything runs on the calling thread under the engine's search
// lock except the scoring jobs, which only read the index and the query and
// are joined before anything reads their results.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "search/filter.h"
#include "search/host.h"
#include "search/query_vectors.h"
#include "search/score.h"
#include "search/search_run.h"

namespace tarnix::search {

inline constexpr std::size_t kRecentHits = 30;        // hits of the empty query
inline constexpr std::uint32_t kScanLimit = 200'000;  // ids a filter-only scan visits
inline constexpr std::size_t kLiveHashUpTo = 8192;    // indexes the ext cache hashes whole
inline constexpr std::size_t kMinLiteral = 3;         // shortest usable literal run
inline constexpr std::size_t kLiteralFold = 256;      // folded bytes of a literal run
inline constexpr std::size_t kCapFold = 512;          // folded name bytes in the cap's key
inline constexpr std::size_t kFormerMax = 32;         // former names collected per search
inline constexpr std::size_t kFormerTrigramMin = 3;   // last component bytes for the
inline constexpr std::size_t kFormerTrigramMax = 80;  //   trigram fallback lookup
inline constexpr float kFormerScore = 1.35f;          // raw score of a former-name hit
inline constexpr float kFormerLongName = 1.1f;        // the same for a word over 64 bytes
inline constexpr float kFormerLongStem = 0.85f;       //   matched by its stem only
inline constexpr std::size_t kRepoNameFold = 256;     // folded bytes of repo: names

// One match of the vector store: a file's path hash and the similarity of
// its best chunk.
struct SemanticHit {
    std::uint64_t path_hash = 0;
    float score = 0;
};

// The vector store as a search reads it.
class VectorSearch {
  public:
    virtual ~VectorSearch() = default;
    // The dimension and embedding model id the store was opened for; 0 when
    // not recorded (then not compared).
    virtual std::uint64_t dim() const noexcept = 0;
    virtual std::uint16_t modelId() const noexcept = 0;
    // Appends at most 200 hits, best first, for a unit-length query vector.
    // A scan that stops part-way (an SQLite error in the middle of it)
    // returns that error and appends nothing: it never passes as a shorter list.
    virtual tarnix::Status search(std::span<const float> query, std::vector<SemanticHit>& out) = 0;
};

// The content store as a search reads it: the matcher of the content filter
// and whether its last match walk stopped at the store's own row cap before
// it reached its limit (the ids it gave may then be incomplete).
class ContentStore : public ContentMatcher {
  public:
    virtual bool walkCut() const noexcept = 0;
};

// The stores of one engine for one search; null when absent.
struct Stores {
    ContentStore* content = nullptr;
    VectorSearch* vectors = nullptr;
};

struct RunOptions {
    // How a search reaches the stores; null reads the engine's own full-text
    // and vector stores (a content: or sem: atom fails where there is none).
    Stores (*stores)(Host&) noexcept = nullptr;
    unsigned jobs = 0;  // scoring jobs; 0 picks them by candidate count and processors
    JobStarter starter = &startJobThread;
    // With the default starter the jobs run on the engine's parked threads
    // (Host::searchJobs); another starter starts a thread per job.
    // The wall clock a search scores recency against (ns since 1970); null
    // reads the real one. Tests pin it so two searches score alike.
    std::int64_t (*wallClock)() noexcept = nullptr;
    // The vectors of the sem: atoms, made before the caller took the search
    // lock (query_vectors.h); null: the run embeds them itself, under the lock.
    const QueryVectors* vectors = nullptr;
    // From how many candidates whose own names cannot hold a word the cap
    // ranks them by the name lengths the host keeps (Host::nameLengths).
    std::size_t name_lengths_from = std::size_t{1} << 16;
    // From how many candidates the ext: and type: atoms judge them by the
    // extension codes the host keeps (Host::extCodes).
    std::size_t ext_codes_from = std::size_t{1} << 16;
    // From how many encoded bytes the dense lists a word's rarer keys leave
    // are marked side by side (about a millisecond of marking on one
    // thread): fewer are read sooner than threads are handed them.
    std::size_t dense_side_by_side_from = std::size_t{384} << 10;
};

// One query on the engine behind `host` with the default options. Search lock
// held; the caller has pinned the generation and reset the query arena.
tarnix::Result<tarnix::SearchRun> run(Host& host, std::string_view text);
tarnix::Result<tarnix::SearchRun> run(Host& host, std::string_view text, const RunOptions& options);
// The engine's search seam: the sem: atoms' vectors made beforehand (null: none made).
tarnix::Result<tarnix::SearchRun> run(Host& host, std::string_view text,
                                      const QueryVectors* vectors);

// The longest literal run of a glob (ASCII-folded, as parsed) or of a regular
// expression (as written): the bytes every match must contain in a row. Empty
// when there is none (a pattern with "|" has none).
std::string_view globLiteral(std::string_view glob) noexcept;
std::string_view regexLiteral(std::string_view pattern) noexcept;
// Every literal run of a glob of at least kMinLiteral bytes, in order: a
// match holds each of them.
std::vector<std::string_view> globLiterals(std::string_view glob);

}  // namespace tarnix::search
