// The diff core: describes a second sequence of integer identifiers as an
// edit of a first one, in runs of equal, deleted and inserted elements.
//
// Callers map what they compare (lines, words) to identifiers first, so every
// element comparison is one integer comparison. The result is a minimal edit
// script until a work limit is reached: a region whose middle-snake search
// passes the limit is given up, comes out as deleted whole and inserted
// whole, and is listed in `Result::regions` so that the caller can say which
// parts were not compared. The work runs from an explicit stack, never by
// recursion, so any input length is accepted.
//
// Pure functions of their arguments; safe on any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace tarnix::assist {

class TextDiff {
  public:
    TextDiff() = delete;

    using Id = std::int64_t;
    using Index = std::int64_t;

    enum class Op { equal, del, insert };  // `del`: "delete" is a keyword

    // Half-open range of element indices [lo, hi).
    struct Span {
        Index lo = 0;
        Index hi = 0;
        Index size() const { return hi - lo; }
        bool empty() const { return hi <= lo; }
        friend bool operator==(const Span&, const Span&) = default;
    };

    // `equal`: `a` and `b` have one length and pairwise equal elements.
    // `del`: `a` holds the deleted elements, `b` is the empty range at the
    // place in the second sequence where they were removed.
    // `insert`: `b` holds the inserted elements, `a` is the empty range at the
    // place in the first sequence where they were added.
    struct Run {
        Op op = Op::equal;
        Span a;
        Span b;
        friend bool operator==(const Run&, const Run&) = default;
    };

    // A pair of ranges given up on the work limit and shown as replaced whole.
    struct Region {
        Span a;
        Span b;
        friend bool operator==(const Region&, const Region&) = default;
    };

    struct Result {
        std::vector<Run> runs;        // merged: see `merge`
        std::vector<Region> regions;  // in the order they were met
        // The work every bisection counted, summed: what the diff cost, for a
        // caller that shares one budget between many diffs.
        std::int64_t work = 0;
    };

    // Compares `a` with `b`. `workLimit` bounds one bisection's work (its
    // diagonal steps 2d + 2 plus one per matching step); the diagonal steps of
    // all bisections together are bounded by six times the limit. The
    // cancellation test is asked at two points only: every 64 steps of d in a
    // bisection, and each time unique anchors were found. Nothing when it
    // answered true: no partial runs leave the core. Identical inputs never
    // ask it.
    static std::optional<Result> diff(std::span<const Id> a, std::span<const Id> b,
                                      std::int64_t workLimit,
                                      const std::function<bool()>& isCancelled);

    // Tidies a list of runs: drops runs with both ranges empty, joins adjacent
    // runs of one op that continue each other, and turns every stretch of
    // deletes and inserts that continue each other into one delete followed
    // by one insert. No insert is left directly before a delete.
    static std::vector<Run> merge(std::vector<Run> runs);
};

}  // namespace tarnix::assist
