// Scoring only the candidates that can still reach the hits.
//
// A search keeps at most `keep` hits of up to 8,000 candidates, and scoring
// one (its path, name and parent folded, then aligned) costs far more than
// telling what it can score at best. For a candidate whose own name holds
// every word of a query without negated words, the match kind is known from
// the name alone, the alignment cannot pass alignCeiling() (and reaches it
// when the name begins with the query), and the usage bonuses have upper
// bounds: that gives the best place in the final order it can take. A
// candidate whose name lacks a word matches, if at all, through its path or
// its initials, kinds that rank after every name match: its best place is
// the best of those kinds. The candidates are scored in the order of their
// best places, and once the `keep`-th best scored entry (counted without its
// usage bonuses, which only raise it) comes before the best place of every
// one left, the rest are left unscored: none of them could be among the hits.
//
//   std::vector<std::uint32_t> skipped;
//   Result<ScoreOutput> out = search::scoreBounded(index, q, ids, nowNs, limits, skipped);
//   ...former names added to *out...
//   search::settleSkipped(index, q, nowNs, *out, before, skipped);
//
// The hits and their order are those of scoring every candidate; `skipped`
// holds the ids left unscored that would have been scored entries (those
// whose names lack a word are checked against their paths, without the
// alignment).
//
// Threads: as scoreCandidates(); the bound pass runs as up to kMaxSplit jobs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "search/score.h"

namespace tarnix::search {

// Candidates from which bounds are always worth it, and from which they are
// worth it when a sample of the candidates' best places says that at least
// `keep` of them are known name matches: otherwise every candidate is
// matched through its path at best, no bound can leave one unscored, and
// the bound pass would only add to scoring them all.
inline constexpr std::size_t kBoundFrom = 1500;
inline constexpr std::size_t kSampledFrom = 256;

// What a candidate's own folded name was found to hold of a word (the cap's
// pre-rank reads the names it ranks): the word as the whole name or as all
// of it before its last ".", at its start, elsewhere, not at all; or unknown.
enum class NameHolds : std::uint8_t { exact, prefix, inside, lacks, unknown = 0xff };

struct BoundLimits {
    std::size_t keep = 0;                       // hits kept; 0 scores everything
    const frecency::Store* frecency = nullptr;  // the ranking's frecency rows; null none
    unsigned jobs = 0;                          // as scoreCandidates
    JobStarter starter = &startJobThread;
    tarnix::JobPool* pool = nullptr;
    // The ranking's inputs, when they are read before the scores: the
    // repository bonus is then the one the ranking gives. Null: any
    // repository may be the active one by the time the hits are ranked.
    const RankInputs* ranking = nullptr;
    // What each candidate's name holds of `namesWord` (by position in the
    // ids; empty: nothing known). A query of that one word then needs no
    // name read to know a candidate's best place.
    std::span<const NameHolds> names;
    std::string_view namesWord;
};

// Scores the candidates of `ids` that can still be among the first `keep`
// once ranked; the ids of the others go to `skipped` (in no order).
tarnix::Result<ScoreOutput> scoreBounded(const Index& index, const query::Query& q,
                                         std::span<const std::uint32_t> ids, std::int64_t nowNs,
                                         const BoundLimits& limits,
                                         std::vector<std::uint32_t>& skipped);

// After entries were added to `out` from index `from` on (files found through
// a former name), an added entry for a skipped candidate is replaced by that
// candidate's own score, marked as found through its former name, as it
// would have been had it been scored; such ids leave `skipped`.
tarnix::Status settleSkipped(const Index& index, const query::Query& q, std::int64_t nowNs,
                             ScoreOutput& out, std::size_t from,
                             std::vector<std::uint32_t>& skipped);

}  // namespace tarnix::search
