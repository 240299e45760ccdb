#include "assist/compare_convert/text_diff.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace tarnix::assist {
namespace {

using Id = TextDiff::Id;
using Index = TextDiff::Index;
using Op = TextDiff::Op;
using Run = TextDiff::Run;
using Span = TextDiff::Span;

// Anchors are looked for only above this many elements in the two middles.
constexpr Index kAnchorThreshold = 1024;
// A bisection asks the cancellation test whenever d is a multiple of this.
constexpr Index kCancelPoll = 64;

// Appends a run, joining it to the last one when it has the same op and
// continues it. Runs are never empty here, so this is exactly the first pass
// of `merge` done as the runs come: the working list stays as short as the
// result instead of holding one run per anchor.
void append(std::vector<Run>& out, const Run& run) {
    if (run.a.empty() && run.b.empty()) return;
    if (!out.empty()) {
        Run& last = out.back();
        if (last.op == run.op && last.a.hi == run.a.lo && last.b.hi == run.b.lo) {
            last.a.hi = run.a.hi;
            last.b.hi = run.b.hi;
            return;
        }
    }
    out.push_back(run);
}

// Counts of the identifiers of the two ranges for the anchor search: an open
// addressing table (linear probing, no deletions) of 16 bytes a slot, which
// keeps the search linear in memory on inputs of hundreds of thousands of
// elements. A slot holds the identifier, the counts on each side capped at 2
// (all that matters is "exactly once") and the last index on the first side.
class IdCounts {
  public:
    explicit IdCounts(std::size_t elements) {
        std::size_t capacity = 16;
        while (capacity < elements + elements / 2) capacity *= 2;
        slots_.resize(capacity);
        mask_ = capacity - 1;
    }

    void addFirst(Id id, Index at) {
        Slot& s = find(id);
        s.packed = (s.packed & kCountB) | bump(s.packed, kCountAShift) |
                   (static_cast<std::uint64_t>(at) & kIndexMask);
    }
    void addSecond(Id id) {
        Slot& s = find(id);
        s.packed = (s.packed & ~kCountB) | bump(s.packed, kCountBShift);
    }
    // The index in the first range when the identifier occurs exactly once on
    // each side.
    std::optional<Index> uniqueOnBoth(Id id) const {
        for (std::size_t i = hash(id) & mask_;; i = (i + 1) & mask_) {
            const Slot& s = slots_[i];
            if (s.packed == 0) return std::nullopt;
            if (s.id != id) continue;
            if (count(s.packed, kCountAShift) != 1 || count(s.packed, kCountBShift) != 1)
                return std::nullopt;
            return static_cast<Index>(s.packed & kIndexMask);
        }
    }

  private:
    struct Slot {
        Id id = 0;
        std::uint64_t packed = 0;  // 0: free; counts never both 0 once used
    };
    static constexpr int kCountAShift = 60;
    static constexpr int kCountBShift = 62;
    static constexpr std::uint64_t kCountB = std::uint64_t{3} << kCountBShift;
    static constexpr std::uint64_t kIndexMask = (std::uint64_t{1} << kCountAShift) - 1;

    static unsigned count(std::uint64_t packed, int shift) { return (packed >> shift) & 3; }
    static std::uint64_t bump(std::uint64_t packed, int shift) {
        return std::uint64_t{std::min(count(packed, shift) + 1, 2u)} << shift;
    }
    static std::size_t hash(Id id) {
        std::uint64_t x = static_cast<std::uint64_t>(id) + 0x9e3779b97f4a7c15ULL;
        x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
        x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
        return static_cast<std::size_t>(x ^ (x >> 31));
    }
    Slot& find(Id id) {
        for (std::size_t i = hash(id) & mask_;; i = (i + 1) & mask_) {
            Slot& s = slots_[i];
            if (s.packed == 0) {
                s.id = id;
                return s;
            }
            if (s.id == id) return s;
        }
    }

    std::vector<Slot> slots_;
    std::size_t mask_ = 0;
};

// One step d of one of the two searches of a bisection, over the diagonals
// -d + start, -d + start + 2, … d - end. `v` and `other` point at diagonal
// 0 of this search's and the other search's furthest points; `a` and `b` at
// the first elements in the search's direction (`Step` 1: forwards from the
// start, -1: backwards from the end). `start` and `end` narrow the range when
// a path leaves the box. With `Test`, stops at the first diagonal whose path
// meets the other search's and gives it. Adds the matching steps to `work`.
//
// Every diagonal outside those a search has reached holds -1 (from -d - 1 to
// d + 1; the other search's only from `otherLo` to `otherHi`), below any point
// reached: so taking the larger of the two neighbours' moves also picks the
// right one on the outermost diagonals (k = -d takes the one above, k = d the
// one below) without testing for them. The two searches are instantiated
// with and without the test, and the first element of a snake is compared
// before its length is bounded: most diagonals of unrelated texts have none.
template <int Step, bool Test>
std::optional<Index> advance(Index* v, const Index* other, const Id* a, const Id* b, Index n,
                             Index m, Index d, Index delta, Index otherLo, Index otherHi,
                             Index& start, Index& end, std::int64_t& work) {
    Index matched = 0;
    std::optional<Index> met;
    for (Index k = -d + start, hi = d - end; k <= hi; k += 2) {
        Index* const at = v + k;
        Index x = std::max(at[1], at[-1] + 1);
        Index y = x - k;
        if (x < n && y < m && a[Step * x] == b[Step * y]) {
            const Index limit = std::min(n - x, m - y);
            Index i = 1;
            while (i < limit && a[Step * (x + i)] == b[Step * (y + i)]) ++i;
            x += i;
            y += i;
            matched += i;
        }
        *at = x;
        if (x > n) {
            end += 2;
            hi -= 2;
        } else if (y > m) {
            start += 2;
        } else if constexpr (Test) {
            // Here x ≤ n: an unreached diagonal of the other search (-1)
            // never meets this one.
            const Index o = delta - k;
            if (o >= otherLo && o <= otherHi && x + other[o] >= n) {
                met = k;
                break;
            }
        }
    }
    work += matched;
    return met;
}

struct Anchor {
    Index p;  // index in the first sequence
    Index q;  // index in the second sequence
};

class Differ {
  public:
    Differ(std::span<const Id> a, std::span<const Id> b, std::int64_t workLimit,
           const std::function<bool()>& isCancelled)
        : a_(a), b_(b), workLimit_(workLimit), isCancelled_(isCancelled) {
        // Six times the limit, where that fits; otherwise the total is never
        // what stops a bisection.
        if (workLimit_ <= std::numeric_limits<std::int64_t>::max() / 6)
            totalLimit_ = workLimit_ * 6;
    }

    bool run();

    std::vector<Run> out;
    std::vector<TextDiff::Region> approximated;
    std::int64_t spent = 0;  // the work of all bisections

  private:
    // One entry of the work stack: a pair of ranges still to compare, or a
    // run to append when the entry is reached.
    struct Item {
        enum Kind : std::uint8_t { solve, emit } kind;
        Span a;
        Span b;
    };

    struct Split {
        enum Kind { cancelled, none, point } kind;
        Index x = 0;
        Index y = 0;
    };

    std::optional<std::vector<Anchor>> anchors(Span a, Span b) const;
    Split bisect(Span a, Span b);
    bool cancelled() const { return isCancelled_ && isCancelled_(); }

    std::span<const Id> a_;
    std::span<const Id> b_;
    std::int64_t workLimit_;
    std::int64_t totalLimit_ = std::numeric_limits<std::int64_t>::max();
    const std::function<bool()>& isCancelled_;
    std::vector<Item> stack_;
    // The furthest points of the two searches by diagonal, kept between
    // bisections: a diff of unrelated words bisects hundreds of times, and
    // two fresh vectors each time cost more than the search itself.
    std::vector<Index> forward_;
    std::vector<Index> reverse_;
    std::int64_t work_ = 0;
    std::int64_t totalWork_ = 0;
    bool overLimit_ = false;
};

bool Differ::run() {
    stack_.push_back({Item::solve, {0, Index(a_.size())}, {0, Index(b_.size())}});
    while (!stack_.empty()) {
        const Item item = stack_.back();
        stack_.pop_back();
        if (item.kind == Item::emit) {
            append(out, {Op::equal, item.a, item.b});
            continue;
        }
        // Common prefix and suffix.
        Index i = item.a.lo, j = item.b.lo;
        while (i < item.a.hi && j < item.b.hi && a_[i] == b_[j]) ++i, ++j;
        Index aEnd = item.a.hi, bEnd = item.b.hi;
        while (i < aEnd && j < bEnd && a_[aEnd - 1] == b_[bEnd - 1]) --aEnd, --bEnd;
        append(out, {Op::equal, {item.a.lo, i}, {item.b.lo, j}});
        if (aEnd < item.a.hi) stack_.push_back({Item::emit, {aEnd, item.a.hi}, {bEnd, item.b.hi}});

        const Span ma{i, aEnd}, mb{j, bEnd};
        const Index n = ma.size(), m = mb.size();
        if (n == 0 || m == 0) {
            if (n > 0) append(out, {Op::del, ma, {j, j}});
            if (m > 0) append(out, {Op::insert, {i, i}, mb});
            continue;
        }

        if (n + m > kAnchorThreshold) {
            if (std::optional<std::vector<Anchor>> pairs = anchors(ma, mb)) {
                if (cancelled()) return false;
                // solve, emit, solve, …, emit, solve; pushed last first so that
                // the first comes off the stack first. Empty solves do nothing
                // and adjacent anchors make one equal run, so neither costs an
                // entry.
                Index aHi = aEnd, bHi = bEnd;
                Index k = Index(pairs->size()) - 1;
                while (k >= 0) {
                    const Anchor last = (*pairs)[k];
                    if (last.p + 1 < aHi || last.q + 1 < bHi)
                        stack_.push_back({Item::solve, {last.p + 1, aHi}, {last.q + 1, bHi}});
                    Index first = k;
                    while (first > 0 && (*pairs)[first - 1].p + 1 == (*pairs)[first].p &&
                           (*pairs)[first - 1].q + 1 == (*pairs)[first].q)
                        --first;
                    const Anchor head = (*pairs)[first];
                    stack_.push_back({Item::emit, {head.p, last.p + 1}, {head.q, last.q + 1}});
                    aHi = head.p;
                    bHi = head.q;
                    k = first - 1;
                }
                if (i < aHi || j < bHi) stack_.push_back({Item::solve, {i, aHi}, {j, bHi}});
                continue;
            }
        }

        overLimit_ = false;
        const Split split = bisect(ma, mb);
        spent += work_;
        if (split.kind == Split::cancelled) return false;
        if (split.kind == Split::point && !(split.x == 0 && split.y == 0) &&
            !(split.x == n && split.y == m)) {
            stack_.push_back({Item::solve, {i + split.x, aEnd}, {j + split.y, bEnd}});
            stack_.push_back({Item::solve, {i, i + split.x}, {j, j + split.y}});
            continue;
        }
        if (overLimit_) approximated.push_back({ma, mb});
        append(out, {Op::del, ma, {j, j}});
        append(out, {Op::insert, {aEnd, aEnd}, mb});
    }
    return true;
}

std::optional<std::vector<Anchor>> Differ::anchors(Span a, Span b) const {
    std::vector<Anchor> pairs;
    {
        IdCounts counts(std::size_t(a.size() + b.size()));
        for (Index p = a.lo; p < a.hi; ++p) counts.addFirst(a_[p], p);
        for (Index q = b.lo; q < b.hi; ++q) counts.addSecond(b_[q]);
        for (Index q = b.lo; q < b.hi; ++q)
            if (std::optional<Index> p = counts.uniqueOnBoth(b_[q])) pairs.push_back({*p, q});
    }
    if (pairs.empty()) return std::nullopt;

    // Longest increasing subsequence of the first indices (the second ones
    // already increase), by patience piles.
    std::vector<Index> piles;  // position in `pairs` of each pile's top
    std::vector<Index> predecessor(pairs.size(), -1);
    for (Index at = 0; at < Index(pairs.size()); ++at) {
        Index lo = 0, hi = Index(piles.size());
        while (lo < hi) {
            const Index mid = (lo + hi) / 2;
            if (pairs[piles[mid]].p < pairs[at].p)
                lo = mid + 1;
            else
                hi = mid;
        }
        predecessor[at] = lo > 0 ? piles[lo - 1] : -1;
        if (lo == Index(piles.size()))
            piles.push_back(at);
        else
            piles[lo] = at;
    }
    std::vector<Anchor> chain;
    for (Index at = piles.back(); at != -1; at = predecessor[at]) chain.push_back(pairs[at]);
    std::reverse(chain.begin(), chain.end());
    return chain;
}

// The middle-snake search of Myers' O(ND) difference algorithm, forward and
// reverse in linear space, with the work counted as the header describes.
Differ::Split Differ::bisect(Span sa, Span sb) {
    const Index n = sa.size(), m = sb.size();
    const Index maxD = (n + m + 1) / 2;
    const Index vOffset = maxD;
    const Index vLength = 2 * maxD + 2;
    // Only what a step may read is set: at step d a search reads its own
    // diagonals -d - 1 … d + 1, so each step marks two more of them not
    // reached, and a test reads the other search's within the diagonals that
    // one has marked. The rest holds what an earlier bisection left: a
    // bisection that stops at small d costs no fill of the whole vectors.
    if (forward_.size() < std::size_t(vLength)) {
        forward_.resize(std::size_t(vLength));
        reverse_.resize(std::size_t(vLength));
    }
    Index* const forward = forward_.data();
    Index* const reverse = reverse_.data();
    forward[vOffset - 1] = forward[vOffset] = -1;
    reverse[vOffset - 1] = reverse[vOffset] = -1;
    forward[vOffset + 1] = 0;
    reverse[vOffset + 1] = 0;
    Index marked = 1;  // diagonals -marked … marked of both vectors are set
    const Index delta = n - m;
    const bool front = (delta % 2) != 0;  // the forward pass tests for overlap
    Index k1start = 0, k1end = 0, k2start = 0, k2end = 0;
    const Id* a = a_.data() + sa.lo;
    const Id* b = b_.data() + sb.lo;
    const Id* aEnd = a_.data() + sa.hi;
    const Id* bEnd = b_.data() + sb.hi;
    std::int64_t work = 0;      // this bisection's, with the matching steps
    std::int64_t diagonal = 0;  // its diagonal steps, the part the total bounds
    Split split{Split::none};

    for (Index d = 0; d < maxD; ++d) {
        if (d % kCancelPoll == 0 && cancelled()) {
            split = {Split::cancelled};
            break;
        }
        work += 2 * d + 2;
        diagonal += 2 * d + 2;
        if (work > workLimit_ || totalWork_ + diagonal > totalLimit_) {
            overLimit_ = true;
            break;
        }
        if (d + 1 > marked) {
            marked = d + 1;
            forward[vOffset - marked] = forward[vOffset + marked] = -1;
            reverse[vOffset - marked] = reverse[vOffset + marked] = -1;
        }
        const Index lo = -marked, hi = marked;
        const auto k1 = front ? advance<1, true>(forward + vOffset, reverse + vOffset, a, b, n, m,
                                                 d, delta, lo, hi, k1start, k1end, work)
                              : advance<1, false>(forward + vOffset, reverse + vOffset, a, b, n, m,
                                                  d, delta, lo, hi, k1start, k1end, work);
        if (k1) {
            const Index x1 = forward[vOffset + *k1];
            split = {Split::point, x1, x1 - *k1};
            break;
        }
        const auto k2 =
            front ? advance<-1, false>(reverse + vOffset, forward + vOffset, aEnd - 1, bEnd - 1, n,
                                       m, d, delta, lo, hi, k2start, k2end, work)
                  : advance<-1, true>(reverse + vOffset, forward + vOffset, aEnd - 1, bEnd - 1, n,
                                      m, d, delta, lo, hi, k2start, k2end, work);
        if (k2) {
            const Index k1 = delta - *k2;
            const Index x1 = forward[vOffset + k1];
            split = {Split::point, x1, x1 - k1};
            break;
        }
    }
    // No overlap within maxD (the ranges have nothing in common): replaced
    // whole, and not reported, since no limit was passed.
    work_ = work;
    totalWork_ += diagonal;
    return split;
}

}  // namespace

namespace {

// The second pass of `merge`, in place, over runs that are already joined:
// every stretch of changes that continue each other becomes one delete of
// all its removed elements followed by one insert of all its added ones.
// A stretch of one run stays one run and a longer one becomes at most two,
// so what is written never overtakes what is still to be read.
void deletesFirst(std::vector<Run>& runs) {
    std::size_t written = 0;
    // `append` onto the written part of the list.
    const auto put = [&](const Run& run) {
        if (run.a.empty() && run.b.empty()) return;
        if (written > 0) {
            Run& last = runs[written - 1];
            if (last.op == run.op && last.a.hi == run.a.lo && last.b.hi == run.b.lo) {
                last.a.hi = run.a.hi;
                last.b.hi = run.b.hi;
                return;
            }
        }
        runs[written++] = run;
    };
    for (std::size_t k = 0; k < runs.size();) {
        if (runs[k].op == Op::equal) {
            put(runs[k++]);
            continue;
        }
        Span a = runs[k].a, b = runs[k].b;
        for (++k; k < runs.size() && runs[k].op != Op::equal && runs[k].a.lo == a.hi &&
                  runs[k].b.lo == b.hi;
             ++k) {
            a.hi = runs[k].a.hi;
            b.hi = runs[k].b.hi;
        }
        put({Op::del, a, {b.lo, b.lo}});
        put({Op::insert, {a.hi, a.hi}, b});
    }
    runs.resize(written);
}

}  // namespace

std::optional<TextDiff::Result> TextDiff::diff(std::span<const Id> a, std::span<const Id> b,
                                               std::int64_t workLimit,
                                               const std::function<bool()>& isCancelled) {
    Differ differ(a, b, workLimit, isCancelled);
    if (!differ.run()) return std::nullopt;
    // The runs came through `append`, joined already: only the second pass
    // of `merge` is left.
    deletesFirst(differ.out);
    return Result{std::move(differ.out), std::move(differ.approximated), differ.spent};
}

std::vector<TextDiff::Run> TextDiff::merge(std::vector<Run> runs) {
    std::vector<Run> joined;
    joined.reserve(runs.size());
    for (const Run& run : runs) append(joined, run);

    // Deletes before inserts. Exchanging each insert with the delete right
    // after it in one pass is not enough: alternating changes (insert, delete,
    // insert, delete) would come out as delete, insert, delete, insert, still
    // with an insert before a delete. So every stretch of changes that
    // continue each other becomes one delete and one insert, which is what
    // exchanging and joining until nothing changes would give.
    deletesFirst(joined);
    return joined;
}

}  // namespace tarnix::assist
