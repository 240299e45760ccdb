/*
 * Scores and orders the candidates of a file-name search. scoreCandidates() cuts the ids into
 * pieces; for each piece a ScoreJob folds a record's name, parent name and path tail into a Hay,
 * drops it in prepare() when a word is missing or a negated word is found, and queues it until a
 * batch fills the vector lanes. flush() aligns the batch and turns the raw values into base
 * scores. rank() then adds usage and repository bonuses, and rankedBefore() gives the order.
 * keepMatching() applies the same word tests without scoring, and the last functions deal with
 * hits ordered by position or modification time.
 */
#include "search/score.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <type_traits>

#include "core/thread.h"
#include "index/path_hash.h"
#include "index/tokenize.h"
#include "index/unicode.h"
#include "usage/frecency.h"
#include "usage/repo.h"

namespace tarnix::search {

using tarnix::index::Kind;
using tarnix::index::Record;

namespace {

constexpr std::size_t kPatternMax = query::kJoinedSize;  // 519
// A base score tops out at 1 + 0.35 + 0.2 + 0.2 = 1.75 (alignment, exact, prefix, recency).
// setRank() divides by that 1.75, so a change to one of these weights must be carried over there,
// or a perfect hit no longer lands on 1000.
constexpr float kExactBonus = 0.35f;
constexpr float kPrefixBonus = 0.2f;
constexpr double kRecencyWeight = 0.2;
constexpr double kRecencyNs = 2.592e15;  // 30 days
// 24 hours.
constexpr std::uint64_t kBusyRepoMs = 86'400'000;
constexpr std::uint32_t kAcronymCap = 500;
constexpr std::uint32_t kDisplayMax = 1000;

std::uint16_t cap16(std::size_t v) noexcept {
    return static_cast<std::uint16_t>(std::min<std::size_t>(v, 0xFFFF));
}

// ---- alignment ----------------------------------------------------------------
//
// The alignment runs on a batch of texts at once, one per 16-bit lane, all
// against the same pattern. Cell scores stay within 0..28 + 518 x 16 and gap
// scores within -16,385..that, so 16 bits give the exact 32-bit results; a
// lane past its text's end holds a value that matches no byte and is no
// separator, which can only lower scores.
// Each step of a row depends on the one before it, so a kernel carries two
// independent groups of lanes to keep the processor busy.

constexpr std::int16_t kPad = 0x100;  // matches no byte
// 1 for a separator byte: 0x1F and every ASCII byte but letters and digits.
constexpr std::array<std::int16_t, 256> kSeparator = [] {
    std::array<std::int16_t, 256> t{};
    for (int b = 0; b < 0x80; ++b) {
        const bool alnum =
            (b >= '0' && b <= '9') || (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z');
        t[b] = alnum ? 0 : 1;
    }
    return t;
}();
// Low enough to lose against a freshly opened gap, which is at least 0 - 5, yet far enough from
// -32768 that taking 1 off for an extension gives -16385 and does not wrap.
constexpr std::int16_t kLow = -16384;  // "minus infinity" of the gap scores
constexpr std::size_t kGroups = 2;
// One column more than the longest text: column 0 stands for "before the text", so text byte k - 1
// sits in column k.
constexpr std::size_t kCols = kHayMax + 1;
// Two groups of 64-byte vectors with 2-byte lanes: 2 x 32. The work rows and the arrays of pending
// candidates are sized by it, so a wider kernel needs a larger value here.
constexpr std::size_t kMaxLanes = 64;  // the widest kernel's batch

typedef std::int16_t V8 __attribute__((vector_size(16)));
typedef std::int16_t V16 __attribute__((vector_size(32)));
typedef std::int16_t V32 __attribute__((vector_size(64)));

// Work rows of the widest kernel: per column and group a text byte, the
// score of a match there, the score of a pattern space there, and the
// previous row's cell and vertical gap scores.
struct alignas(64) AlignRows {
    // Sized for the widest kernel and aligned for its vectors; a narrower kernel lays out its five
    // arrays with its own vector size and uses just the front part of the buffer.
    static constexpr std::size_t kRowBytes = kCols * kMaxLanes * sizeof(std::int16_t);
    std::array<unsigned char, 5 * kRowBytes> bytes;
};

// Local alignment with separate open and extend costs for gaps, in the style of Smith-Waterman and
// Gotoh: the result for a text is the best cell of its lane. The body must be inlined into the
// functions below, because their target attributes decide which instructions the vector operations
// become.
template <class V>
[[gnu::always_inline]] inline void alignKernel(AlignRows& rows, std::string_view pattern,
                                               const std::string_view* texts, std::size_t count,
                                               std::int32_t* out) noexcept {
    constexpr std::size_t W = sizeof(V) / sizeof(std::int16_t);
    constexpr std::size_t G = kGroups;
    V* const text = reinterpret_cast<V*>(rows.bytes.data());
    V* const match = text + kCols * G;
    V* const space = match + kCols * G;
    V* const hrow = space + kCols * G;
    V* const frow = hrow + kCols * G;

    // Both lengths are clipped, which keeps cell scores inside the 16-bit bounds given above and
    // the columns inside AlignRows. The batch runs to its longest text, so one long text makes the
    // short ones pay for its columns too.
    const std::size_t m = std::min(pattern.size(), kPatternMax);
    std::size_t n = 0;
    for (std::size_t l = 0; l < count; ++l) n = std::max(n, std::min(texts[l].size(), kHayMax));
    std::fill(out, out + count, 0);
    if (m == 0 || n == 0) return;

    // Columns: lane by lane the text byte and whether it is a separator (in
    // `space` for now), then per column the match and space scores. Only
    // arithmetic here: selects between constants make the wider kernels fall
    // back to single lanes.
    const V zero = V{};
    const V pad = zero + kPad;
    for (std::size_t c = G; c < (n + 1) * G; ++c) {
        text[c] = pad;
        space[c] = zero;
    }
    for (std::size_t l = 0; l < count; ++l) {
        // Lane l lives in group l / W at position l % W. With 8-lane vectors, text 11 goes to
        // group 1, lane 3.
        const std::string_view t = texts[l].substr(0, n);
        const std::size_t g = l / W, w = l % W;
        for (std::size_t k = 1; k <= t.size(); ++k) {
            const auto b = static_cast<unsigned char>(t[k - 1]);
            text[k * G + g][w] = b;
            space[k * G + g][w] = kSeparator[b];
        }
    }
    // Runs from the last column down because a match score reads the separator flag of the column
    // before it, and the next statement replaces such flags with scores. A match gets 28 at the
    // text's start, 16 after a separator and 12 elsewhere; a pattern space gets 15 - 3 = 12 on a
    // separator and -3 on another byte.
    for (std::size_t k = n; k >= 1; --k) {
        for (std::size_t g = 0; g < G; ++g) {
            const std::size_t c = k * G + g;
            match[c] = k == 1 ? zero + 28 : 12 + (space[c - G] << 2);
            space[c] = space[c] * 15 - 3;
        }
    }
    const V low = zero + kLow;
    const V mismatch = zero - 3;
    // The row above the first pattern byte: an alignment may start at any column at no cost, and
    // no vertical gap is open yet.
    for (std::size_t c = 0; c < (n + 1) * G; ++c) {
        hrow[c] = zero;
        frow[c] = low;
    }
    V best[G];
    for (std::size_t g = 0; g < G; ++g) best[g] = zero;
    // Example: pattern "ab" against "a_b". The 'a' scores 28 at the start, skipping '_' opens a
    // gap for -5, and 'b' after a separator adds 16, so the best cell holds 39.
    for (std::size_t i = 0; i < m; ++i) {
        const auto p = static_cast<unsigned char>(pattern[i]);
        const V pv = zero + static_cast<std::int16_t>(p);
        V diagPrev[G], left[G], e[G];  // H(i-1, k-1), H(i, k-1), E(i, k-1)
        for (std::size_t g = 0; g < G; ++g) {
            diagPrev[g] = zero;
            left[g] = zero;
            e[g] = low;
        }
        // One row; a pattern space scores by separator, any other byte by equality.
        auto row = [&](auto isSpace) __attribute__((always_inline)) {
            for (std::size_t k = 1; k <= n; ++k) {
#pragma GCC unroll 4
                for (std::size_t g = 0; g < G; ++g) {
                    const std::size_t c = k * G + g;
                    // The previous row's cell has to be read before hrow[c] is overwritten below;
                    // it also becomes the diagonal neighbour of the next column.
                    const V up = hrow[c];
                    V s;
                    if constexpr (decltype(isSpace)::value) {
                        s = space[c];
                    } else {
                        s = text[c] == pv ? match[c] : mismatch;
                    }
                    V diag = diagPrev[g] + s;
                    // Clamping at 0 lets an alignment begin afresh here instead of dragging a
                    // negative score along.
                    diag = diag > zero ? diag : zero;
                    // The first skipped byte costs 5 and each further one 1, so a gap of three
                    // costs 7. `e` skips text bytes along the row, `f` skips pattern bytes down
                    // the column.
                    const V eOpen = left[g] - 5, eExt = e[g] - 1;
                    e[g] = eOpen > eExt ? eOpen : eExt;
                    const V fOpen = up - 5, fExt = frow[c] - 1;
                    const V f = fOpen > fExt ? fOpen : fExt;
                    frow[c] = f;
                    const V gap = e[g] > f ? e[g] : f;
                    const V h = diag > gap ? diag : gap;
                    hrow[c] = h;
                    best[g] = best[g] > h ? best[g] : h;
                    diagPrev[g] = up;
                    left[g] = h;
                }
            }
        };
        // The row type is picked once per pattern byte, which keeps this test out of the column
        // loop.
        if (p == ' ') {
            row(std::true_type{});
        } else {
            row(std::false_type{});
        }
    }
    for (std::size_t l = 0; l < count; ++l) out[l] = best[l / W][l % W];
}

using AlignFn = void (*)(AlignRows&, std::string_view, const std::string_view*, std::size_t,
                         std::int32_t*) noexcept;

void alignBaseline(AlignRows& rows, std::string_view pattern, const std::string_view* texts,
                   std::size_t count, std::int32_t* out) noexcept {
    alignKernel<V8>(rows, pattern, texts, count, out);
}

#if defined(__x86_64__)
__attribute__((target("avx2"))) void alignAvx2(AlignRows& rows, std::string_view pattern,
                                               const std::string_view* texts, std::size_t count,
                                               std::int32_t* out) noexcept {
    alignKernel<V16>(rows, pattern, texts, count, out);
}
__attribute__((target("avx512bw"))) void alignAvx512(AlignRows& rows, std::string_view pattern,
                                                     const std::string_view* texts,
                                                     std::size_t count,
                                                     std::int32_t* out) noexcept {
    alignKernel<V32>(rows, pattern, texts, count, out);
}
#endif

struct Aligner {
    AlignFn fn;
    std::size_t lanes;
};

// Picks the kernel and its batch size: 64, 32 or 16 texts. The processor is asked before a wider
// kernel is returned, since running one without support would stop the process with an illegal
// instruction. A request for `widest` falls back step by step to the baseline.
Aligner aligner(AlignKernel kind) noexcept {
#if defined(__x86_64__)
    if (kind == AlignKernel::widest && __builtin_cpu_supports("avx512bw")) {
        return {&alignAvx512, kGroups * sizeof(V32) / sizeof(std::int16_t)};
    }
    if (kind != AlignKernel::baseline && __builtin_cpu_supports("avx2")) {
        return {&alignAvx2, kGroups * sizeof(V16) / sizeof(std::int16_t)};
    }
#endif
    (void)kind;
    return {&alignBaseline, kGroups * sizeof(V8) / sizeof(std::int16_t)};
}

// ---- initials -------------------------------------------------------------------

struct Initials {
    std::array<char, kMaxInitials> bytes{};
    std::array<std::uint16_t, kMaxInitials> offsets{};
    std::size_t count = 0;

    // Takes the first byte of each token, lowering ASCII capitals, and notes where in the raw name
    // it stands so that prepare() can mark single letters. The offset is a pointer difference, so
    // tokens have to be views into `name`. Tokens past kMaxInitials are left out.
    void build(std::string_view name) noexcept {
        count = 0;
        tokenize::TokenIter it(name);
        while (count < kMaxInitials) {
            const auto tok = it.next();
            if (!tok) break;
            char c = tok->front();
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            bytes[count] = c;
            offsets[count] = cap16(static_cast<std::size_t>(tok->data() - name.data()));
            ++count;
        }
    }
    std::string_view text() const noexcept { return {bytes.data(), count}; }
};

// The length of a record's raw name: a root record's last path component.
std::string_view rawName(const Index& index, const Record& rec) noexcept {
    const std::string_view stored = index.name(rec);
    return rec.parent == 0 ? tarnix::index::lastComponent(stored) : stored;
}

// `rec` is written even when the answer is false and may then be null or point to a free or dead
// record, so callers must use it just after a true result.
bool live(const Index& index, std::uint32_t id, const Record*& rec) noexcept {
    rec = index.getRaw(id);
    return rec && rec->kind != Kind::free && !index.isDead(id);
}

// Falls in a straight line from 1 for a file changed now to 0 at 30 days; 15 days give 0.5. A time
// in the future counts as age 0. If the subtraction overflows, the sign of the difference decides
// between the oldest and the newest age.
double recency(std::int64_t nowNs, std::int64_t mtimeNs) noexcept {
    std::int64_t age = 0;
    if (__builtin_sub_overflow(nowNs, mtimeNs, &age)) {
        age = nowNs > mtimeNs ? std::numeric_limits<std::int64_t>::max() : 0;
    }
    if (age < 0) age = 0;
    return std::clamp(1.0 - static_cast<double>(age) / kRecencyNs, 0.0, 1.0);
}

unsigned logicalCpus() noexcept {
    return std::min(Thread::usableCpus(), 1024u);
}

}  // namespace

// ---- hay ---------------------------------------------------------------------------

std::size_t foldHayText(std::string_view text, std::span<char> out, std::span<std::uint16_t> map,
                        bool& mapped) noexcept {
    // `mapped` tells the caller how to read positions: false means byte i of `out` comes from byte
    // i of `text`, true means `map` has to be consulted.
    mapped = false;
    if (out.empty()) return 0;
    // Eight bytes at a time, lowered as if all were ASCII while their high
    // bits are gathered; a byte from 0x80 on anywhere in the text sends the
    // whole text through the full fold instead, which writes `out` again.
    constexpr std::uint64_t kOnes = 0x0101010101010101, kHigh = 0x80 * kOnes;
    const std::size_t n = std::min(text.size(), out.size());
    std::uint64_t high = 0;
    const auto word = [&](std::size_t at) {
        std::uint64_t w = 0;
        std::memcpy(&w, text.data() + at, 8);
        high |= w;
        // Bit 7 of each byte: from 'A' on, beyond 'Z' (the low seven bits
        // plus a constant, which never carries into the next byte).
        const std::uint64_t low7 = w & ~kHigh;
        const std::uint64_t fromA = low7 + (0x80 - 'A') * kOnes;
        const std::uint64_t pastZ = low7 + (0x80 - 'Z' - 1) * kOnes;
        const std::uint64_t upper = fromA & ~pastZ & ~w & kHigh;
        w |= upper >> 2;  // 0x20 where a byte is 'A' to 'Z'
        std::memcpy(out.data() + at, &w, 8);
    };
    // For 13 bytes the loop does 0 to 7 and the extra call does 5 to 12. Doing 5 to 7 twice is
    // harmless: the word is loaded from `text` again and gives the same result.
    if (n >= 8) {
        for (std::size_t i = 0; i + 8 <= n; i += 8) word(i);
        // The last bytes as the last eight, again over some already done.
        if (n % 8 != 0) word(n - 8);
    } else {
        for (std::size_t i = 0; i < n; ++i) {
            const char c = text[i];
            high |= static_cast<unsigned char>(c);
            out[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        }
    }
    // Bytes that did not fit into `out` still count for the choice of fold, so they are looked at
    // until the first one from 0x80 on.
    for (std::size_t j = n; j < text.size() && (high & kHigh) == 0; ++j)
        high |= static_cast<unsigned char>(text[j]);
    if ((high & kHigh) != 0) {
        mapped = !map.empty();
        return unicode::fold(text, out, map);
    }
    return n;
}

// Appends one segment at len_ and records where it starts and how long it became. The map gets one
// slot more than the text has room for, because sourceRange() reads the entry just past a match
// that ends the segment. The separator byte written between segments keeps the next segment's map
// from starting on that slot.
void Hay::fold(Segment s, std::string_view text) noexcept {
    const std::size_t start = len_;
    const std::size_t avail = kHayMax - start;
    segStart_[s] = start;
    bool mapped = false;
    const std::size_t n =
        avail == 0 ? 0
                   : foldHayText(text, std::span<char>(folded_.data() + start, avail),
                                 std::span<std::uint16_t>(map_.data() + start, avail + 1), mapped);
    mapped_[s] = mapped;
    segLen_[s] = n;
    len_ += n;
}

bool Hay::build(const Index& index, std::uint32_t id) noexcept {
    if (!buildNames(index, id)) return false;
    addTail(index);
    return true;
}

// Lays out name, separator, parent name, separator, and leaves the tail for addTail(). All state
// is reset first, so after a false return the hay is empty rather than holding the previous
// candidate. The tail stays empty until addTail() runs, and a search in it finds no word until
// then.
bool Hay::buildNames(const Index& index, std::uint32_t id) noexcept {
    len_ = 0;
    segStart_ = {};
    segLen_ = {};
    mapped_ = {};
    path_ = name_ = parent_ = {};
    skipped_ = 0;
    id_ = 0;
    const Record* rec = nullptr;
    if (!live(index, id, rec)) return false;
    rec_ = *rec;
    id_ = id;

    name_ = rawName(index, *rec);
    if (rec->parent != 0) {
        const Record* parent = nullptr;
        // A parent that is free or dead leaves parent_ empty; the candidate itself is still kept.
        if (live(index, rec->parent, parent)) parent_ = rawName(index, *parent);
    }

    fold(kNameSeg, name_);
    // A long name can fill the buffer completely; the separator is then dropped and the later
    // segments come out empty.
    if (len_ < kHayMax) folded_[len_++] = static_cast<char>(kHaySep);
    fold(kParentSeg, parent_);
    if (len_ < kHayMax) folded_[len_++] = static_cast<char>(kHaySep);
    return true;
}

// Call it once after a successful buildNames(): it uses the id stored there and appends at the
// current length. The end of the path is kept when it does not fit. With 200 bytes of room and a
// path of 300, the last 200 are folded and skipped_ is 100, which prepare() adds to turn tail
// positions into path positions.
void Hay::addTail(const Index& index) noexcept {
    const auto path = paths_.pathOf(index, id_);
    path_ = path ? *path : std::string_view();
    const std::size_t room = kHayMax - len_;
    const std::string_view tail = path_.substr(path_.size() - std::min(room, path_.size()));
    skipped_ = path_.size() - tail.size();
    fold(kTailSeg, tail);
}

// Turns a match in the folded segment into a byte range of the raw text. Example: map 0, 1, 1, 3
// for three folded bytes, the last two from one 2-byte character. A match on the first two bytes
// would end inside that character, so the end moves to entry 3 and the range is 0 to 3. In a
// mapped segment `len` must be at least 1, as the loop compares with the entry before the end.
Hay::Range Hay::sourceRange(Segment s, std::size_t pos, std::size_t len) const noexcept {
    if (!mapped_[s]) return {pos, len};
    const std::uint16_t* map = map_.data() + segStart_[s];
    const std::size_t segLen = segLen_[s];
    const std::size_t start = map[pos];
    // Extend the end over the rest of a character that folded into several bytes.
    std::size_t p = pos + len;
    while (p < segLen && map[p] == map[p - 1]) ++p;
    const std::size_t end = map[p];
    return {start, end > start ? end - start : 0};
}

// A negated word found in the name drops the candidate. The path tail is searched too, but not for
// exact words or words of one or two bytes. The tail must have been added to the hay before this
// call.
bool excludedByNegWords(const query::Query& q, const Hay& hay) noexcept {
    for (const query::Atom& w : q.negWords()) {
        if (hay.foldedName().find(w.text) != std::string_view::npos) return true;
        if (!w.exact && w.text.size() > 2 &&
            hay.foldedTail().find(w.text) != std::string_view::npos) {
            return true;
        }
    }
    return false;
}

// Scores hays[i] into out[i], one batch of the chosen kernel at a time; if the spans differ in
// length, the shorter one sets the limit. The scratch rows come from the heap and serve each batch
// in turn, and nothing is written to `out` when they cannot be allocated.
tarnix::Status alignScores(std::string_view pattern, std::span<const std::string_view> hays,
                           std::span<std::int32_t> out, AlignKernel kernel) noexcept {
    std::unique_ptr<AlignRows> rows(new (std::nothrow) AlignRows);
    if (!rows) return tarnix::Error::OutOfMemory;
    const Aligner a = aligner(kernel);
    for (std::size_t i = 0; i < hays.size() && i < out.size(); i += a.lanes) {
        const std::size_t count = std::min({a.lanes, hays.size() - i, out.size() - i});
        a.fn(*rows, pattern, hays.data() + i, count, out.data() + i);
    }
    return {};
}

std::int32_t alignCeiling(std::string_view pattern) noexcept {
    // Every pattern byte adds at most a match (12), 4 more when it is no
    // space and the byte before it in the pattern is a separator (or it is
    // the first byte): a text separator before a match is either that byte
    // matched, a mismatch (-3) or a gap (-5), each costing more than the 4 it
    // brings. One byte alone can stand at the text's start (28 where 16 is the
    // most elsewhere).
    const std::string_view p = pattern.substr(0, kPatternMax);
    // The extra 12 is the 28 - 16 of the text's first byte. Example: "ab cd" gives 12 + 16 + 12 +
    // 12 + 16 + 12 = 80, which aligning it with the same text reaches exactly.
    std::int32_t total = p.empty() ? 0 : 12;
    for (std::size_t i = 0; i < p.size(); ++i) {
        const bool afterSep = i == 0 || kSeparator[static_cast<unsigned char>(p[i - 1])] != 0;
        total += afterSep && p[i] != ' ' ? 16 : 12;
    }
    return total;
}

// The divisor that brings raw alignment scores to about 0..1. A joined pattern "ab cd" with two
// name words gives 60 + 8 + 20 = 88, so a raw score of 80 becomes 0.91. A query without name words
// counts as having one.
float normaliser(const query::Query& q) noexcept {
    const std::size_t words = std::max<std::size_t>(1, q.nameWords().size());
    const double n =
        12.0 * static_cast<double>(q.joined.size()) + 4.0 * static_cast<double>(words) + 20.0;
    return static_cast<float>(std::max(1.0, n));
}

// ---- scoring jobs ------------------------------------------------------------------

// One accepted candidate waiting for its alignment. The arrays are valid up
// to their counts only (not zeroed: a job holds one per lane).
struct Pending {
    Scored entry;
    std::int64_t mtime_ns = 0;
    bool exact = false;
    bool prefix = false;
    std::size_t spanCount = 0;
    std::array<Span, kMaxSpans> spans;
    std::size_t foldedLen = 0;
    std::array<char, kHayMax> folded;
};

// Scratch for one thread at a time, handed from job to job by the caller so that these large
// buffers are not allocated anew for each piece.
struct ScoreJob::Work {
    Hay hay;
    Initials initials;
    AlignRows rows;
    Aligner align = aligner(AlignKernel::widest);
    std::array<Pending, kMaxLanes> pending;
    std::size_t count = 0;
};

ScoreJob::ScoreJob(const Index& index, const query::Query& q, std::span<const std::uint32_t> ids,
                   std::int64_t nowNs) noexcept
    : index_(index), q_(q), ids_(ids), nowNs_(nowNs), norm_(normaliser(q)) {}

ScoreJob::~ScoreJob() = default;

namespace {

void addSpan(Pending& p, std::size_t atom, std::uint16_t field, std::size_t start,
             std::size_t length) noexcept {
    // Spans beyond the limit are dropped without a sign; the candidate still counts as matched,
    // just with fewer marked places.
    if (p.spanCount == kMaxSpans) return;
    Span& s = p.spans[p.spanCount++];
    s.field = field;
    s.atom = cap16(atom);
    s.start = cap16(start);
    s.length = cap16(length);
}

// Word matching, negated words, exact and prefix (everything but the
// alignment). False when the candidate is dropped.
bool prepare(const Index& index, const query::Query& q, std::uint32_t id, Hay& hay,
             Initials& initials, Pending& p) noexcept {
    // Each word is tried in the name, then the initials if it may be an acronym, then the parent's
    // name, then the path tail; the first hit settles it, and one word without a hit drops the
    // candidate. matches() repeats these tests, so a change here has to be made there as well.
    if (!hay.build(index, id)) return false;
    p.spanCount = 0;
    std::uint32_t mask = 0;
    bool acronym = false;
    bool allInName = true;
    bool initialsBuilt = false;
    const std::string_view name = hay.foldedName();
    const auto words = q.nameWords();
    for (std::size_t j = 0; j < words.size(); ++j) {
        const query::Atom& w = words[j];
        // One bit per word, so the number of name words must not exceed 32.
        const std::uint32_t bit = 1u << j;
        if (const auto pos = name.find(w.text); pos != std::string_view::npos) {
            const auto r = hay.sourceRange(Hay::kNameSeg, pos, w.text.size());
            addSpan(p, j, TARNIX_SPAN_NAME, r.start, r.length);
            mask |= bit;
            continue;
        }
        // Exact words and single bytes are accepted in the name alone.
        if (w.exact || w.text.size() == 1) return false;
        if (w.acronym) {
            if (!initialsBuilt) {
                initials.build(hay.name());
                initialsBuilt = true;
            }
            // Each letter gets its own one-byte span. If "fb" is found at position 1 of the
            // initials "xfb", the spans sit at offsets[1] and offsets[2] of the raw name.
            if (const auto at = initials.text().find(w.text); at != std::string_view::npos) {
                for (std::size_t b = 0; b < w.text.size(); ++b) {
                    addSpan(p, j, TARNIX_SPAN_NAME, initials.offsets[at + b], 1);
                }
                mask |= bit;
                acronym = true;
                continue;
            }
        }
        const std::string_view parent = hay.foldedParent();
        if (const auto pos = parent.empty() ? std::string_view::npos : parent.find(w.text);
            pos != std::string_view::npos) {
            const auto r = hay.sourceRange(Hay::kParentSeg, pos, w.text.size());
            addSpan(p, j, TARNIX_SPAN_PARENT, r.start, r.length);
        } else if (const auto at = hay.foldedTail().find(w.text); at != std::string_view::npos) {
            const auto r = hay.sourceRange(Hay::kTailSeg, at, w.text.size());
            addSpan(p, j, TARNIX_SPAN_PATH, r.start + hay.tailSkipped(), r.length);
        } else {
            return false;
        }
        mask |= bit;
        allInName = false;
    }
    if (excludedByNegWords(q, hay)) return false;

    // The stem drops the last extension unless its dot is the first byte.
    std::string_view stem = name;
    // "main.tar.gz" gives the stem "main.tar", while ".env" keeps its whole name.
    if (const auto dot = name.rfind('.'); dot != std::string_view::npos && dot != 0) {
        stem = name.substr(0, dot);
    }
    p.exact = name == q.joined || stem == q.joined;
    p.prefix = q.joined.size() <= name.size() && name.starts_with(q.joined);

    Scored& e = p.entry;
    e = Scored{};
    e.id = id;
    e.path_len = static_cast<std::uint32_t>(hay.path().size());
    e.name_len = static_cast<std::uint32_t>(hay.name().size());
    e.match_mask = mask;
    e.span_count = static_cast<std::uint32_t>(p.spanCount);
    if (p.exact || p.prefix || acronym) {
        // An acronym hit on even one word outweighs exact and prefix for the kind, and setRank()
        // caps that kind's rank.
        e.match_kind = acronym ? kAcronym : p.exact ? kExact : kPrefix;
    } else {
        e.match_kind = allInName ? kName : kPath;
    }
    // allInName stays true for words found through the initials, so such a hit carries this flag
    // together with the acronym one.
    e.hit_flags = allInName ? TARNIX_HIT_ALL_IN_NAME : TARNIX_HIT_PATH_MATCH;
    if (acronym) e.hit_flags |= TARNIX_HIT_ACRONYM;
    p.mtime_ns = hay.record().mtime_ns;
    p.foldedLen = hay.folded().size();
    // The text is copied because the hay is rebuilt for the next candidate while this one still
    // waits for its batch.
    std::memcpy(p.folded.data(), hay.folded().data(), p.foldedLen);
    return true;
}

}  // namespace

// Aligns the waiting candidates in one go and moves them to the job's results in the order they
// were queued. span_start counts within this job's spans_ and is shifted later, when the pieces
// are joined. If memory runs out halfway, oom_ is set and scoreCandidates() throws the results
// away.
void ScoreJob::flush(Work& w) noexcept {
    std::array<std::string_view, kMaxLanes> texts;
    std::array<std::int32_t, kMaxLanes> raw{};
    for (std::size_t i = 0; i < w.count; ++i) {
        texts[i] = {w.pending[i].folded.data(), w.pending[i].foldedLen};
    }
    w.align.fn(w.rows, q_.joined, texts.data(), w.count, raw.data());
    for (std::size_t i = 0; i < w.count && !oom_; ++i) {
        Pending& p = w.pending[i];
        p.entry.score = baseScore(raw[i], p.exact, p.prefix, norm_, nowNs_, p.mtime_ns);
        p.entry.span_start = static_cast<std::uint32_t>(spans_.size());
        try {
            spans_.insert(spans_.end(), p.spans.begin(), p.spans.begin() + p.spanCount);
            scored_.push_back(p.entry);
        } catch (const std::bad_alloc&) {
            oom_ = true;
        }
    }
    w.count = 0;
}

void ScoreJob::run() noexcept {
    std::unique_ptr<Work> w;
    run(w);
}

// Creates the scratch on first use and leaves it in `w` for the next job that is given the same
// pointer.
void ScoreJob::run(std::unique_ptr<Work>& w) noexcept {
    if (!w) w.reset(new (std::nothrow) Work);
    if (!w) {
        oom_ = true;
        return;
    }
    w->count = 0;
    for (std::size_t i = 0; i < ids_.size(); ++i) {
        if (oom_) return;
        prefetchCandidate(index_, ids_, i, ids_.size());
        // prepare() fills the next free slot in place; when it says no, the count stays put and
        // the next candidate overwrites the slot. Flushing as soon as the lanes are full keeps the
        // index within `pending`.
        if (!prepare(index_, q_, ids_[i], w->hay, w->initials, w->pending[w->count])) continue;
        if (++w->count == w->align.lanes) flush(*w);
    }
    // The last batch is usually not full, and without this call its candidates would be lost.
    if (w->count > 0) flush(*w);
}

namespace {

// Whether prepare() keeps candidate `id`, tested as it tests it, but with
// the path written and its tail folded only for a word that neither name
// holds (a word the parent folder's name holds needs no path).
bool matches(const Index& index, const query::Query& q, std::uint32_t id, Hay& hay,
             Initials& initials) noexcept {
    if (!hay.buildNames(index, id)) return false;
    bool tail = false;
    bool initialsBuilt = false;
    const std::string_view name = hay.foldedName();
    for (const query::Atom& w : q.nameWords()) {
        if (name.find(w.text) != std::string_view::npos) continue;
        if (w.exact || w.text.size() == 1) return false;
        if (w.acronym) {
            if (!initialsBuilt) {
                initials.build(hay.name());
                initialsBuilt = true;
            }
            if (initials.text().find(w.text) != std::string_view::npos) continue;
        }
        const std::string_view parent = hay.foldedParent();
        if (!parent.empty() && parent.find(w.text) != std::string_view::npos) continue;
        if (!tail) {
            hay.addTail(index);
            tail = true;
        }
        if (hay.foldedTail().find(w.text) == std::string_view::npos) return false;
    }
    // With no negated words the path may never have been written for this candidate, which is the
    // saving this function is after.
    if (q.neg_word_count == 0) return true;
    if (!tail) hay.addTail(index);
    return !excludedByNegWords(q, hay);
}

}  // namespace

// Moves the kept ids to the front of `ids` in their old order and returns how many there are; what
// lies behind them is left over and means nothing. Writing in place works because `kept` cannot
// overtake the read position.
tarnix::Result<std::size_t> keepMatching(const Index& index, const query::Query& q,
                                         std::span<std::uint32_t> ids) noexcept {
    struct Scratch {
        Hay hay;
        Initials initials;
    };
    std::unique_ptr<Scratch> s(new (std::nothrow) Scratch);
    if (!s) return tarnix::Error::OutOfMemory;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        prefetchCandidate(index, ids, i, ids.size());
        if (matches(index, q, ids[i], s->hay, s->initials)) ids[kept++] = ids[i];
    }
    return kept;
}

unsigned jobCount(std::size_t candidates, unsigned cpus) noexcept {
    if (candidates < kThreadFrom) return 1;
    return std::clamp(cpus, 1u, kMaxJobs);
}

tarnix::Result<tarnix::Thread> startJobThread(std::function<void()> body) {
    return tarnix::Thread::start("tarnix-score", kJobStack, kJobGuard, std::move(body));
}

// Zero lets the number of candidates and processors decide. A caller's own number is obeyed within
// 1 to kMaxJobs even for a short list.
unsigned jobsFor(std::size_t candidates, unsigned jobs) noexcept {
    return jobs == 0 ? jobCount(candidates, logicalCpus()) : std::clamp(jobs, 1u, kMaxJobs);
}

unsigned splitJobsFor(std::size_t candidates, unsigned jobs) noexcept {
    if (jobs != 0) return std::clamp(jobs, 1u, kMaxSplit);
    return candidates < kThreadFrom ? 1 : std::clamp(logicalCpus(), 1u, kMaxSplit);
}

// Without a pool, body(0) runs on the calling thread and the others on threads of their own. A
// thread that cannot be started, or a null starter, makes body(k) run right here before the next
// one is started, so no piece is lost, but a body must not wait for another one.
void runSplit(unsigned count, JobStarter starter, tarnix::JobPool* pool,
              const std::function<void(unsigned)>& body) {
    count = std::min(count, kMaxSplit);
    if (pool != nullptr) return pool->run(count, body);
    // Joined on every exit, before the caller's state the jobs read goes.
    std::array<tarnix::Thread, kMaxSplit> threads;
    for (unsigned k = 1; k < count; ++k) {
        auto t = starter ? starter([&body, k] { body(k); })
                         : tarnix::Result<tarnix::Thread>(tarnix::Error::Unavailable);
        if (t) {
            threads[k] = std::move(*t);
        } else {
            body(k);
        }
    }
    if (count > 0) body(0);
    for (auto& t : threads) t.join();
}

// Several pieces per job let a fast thread take more of them than a slow one, while kChunkMin
// keeps the pieces from getting too small to be worth handing out.
std::size_t chunksFor(std::size_t n, unsigned jobs) noexcept {
    jobs = std::min(jobs, kMaxSplit);
    if (jobs <= 1) return 1;
    return std::clamp<std::size_t>(n / kChunkMin, 1, std::size_t{jobs} * kChunksPerJob);
}

void runChunks(std::size_t n, std::size_t chunks, unsigned jobs, JobStarter starter,
               tarnix::JobPool* pool,
               const std::function<void(std::size_t, std::size_t, std::size_t, unsigned)>& body) {
    // At least one piece, so `body` runs once with an empty range even when n is 0.
    chunks = std::max<std::size_t>(chunks, 1);
    // Threads draw piece numbers from this counter, so no piece is handed out twice. Relaxed order
    // is enough, as the counter passes on no other data.
    std::atomic<std::size_t> next{0};
    const auto take = [&](unsigned slot) {
        for (std::size_t c = next.fetch_add(1, std::memory_order_relaxed); c < chunks;
             c = next.fetch_add(1, std::memory_order_relaxed)) {
            // Neighbouring pieces share their bound, so nothing is skipped or done twice: 10 items
            // in 3 pieces give 0 to 3, 3 to 6 and 6 to 10. scoreCandidates() uses the same formula
            // for its jobs.
            body(c * n / chunks, (c + 1) * n / chunks, c, slot);
        }
    };
    // No more threads than pieces: one that would find none is not woken.
    jobs = static_cast<unsigned>(std::min<std::size_t>({jobs, kMaxSplit, chunks}));
    if (jobs <= 1) return take(0);
    if (pool != nullptr) return pool->share(jobs, take);
    runSplit(jobs, starter, nullptr, take);
}

tarnix::Result<ScoreOutput> scoreCandidates(const Index& index, const query::Query& q,
                                            std::span<const std::uint32_t> ids, std::int64_t nowNs,
                                            unsigned jobs, JobStarter starter,
                                            tarnix::JobPool* pool) {
    const std::size_t n = ids.size();
    const unsigned threads = jobsFor(n, jobs);
    const std::size_t count = chunksFor(n, threads);
    std::vector<std::unique_ptr<ScoreJob>> list;
    try {
        list.resize(count);
    } catch (const std::bad_alloc&) {
        return tarnix::Error::OutOfMemory;
    }
    for (std::size_t k = 0; k < count; ++k) {
        const std::size_t from = k * n / count, to = (k + 1) * n / count;
        list[k].reset(new (std::nothrow) ScoreJob(index, q, ids.subspan(from, to - from), nowNs));
        if (!list[k]) return tarnix::Error::OutOfMemory;
    }
    // One scratch per slot rather than per piece: a thread goes through its pieces one after
    // another and reuses its own.
    std::array<std::unique_ptr<ScoreJob::Work>, kMaxSplit> work;
    runChunks(
        n, count, threads, starter, pool,
        [&](std::size_t, std::size_t, std::size_t k, unsigned slot) { list[k]->run(work[slot]); });

    ScoreOutput out;
    std::size_t items = 0, spans = 0;
    // Results are joined by piece number, not by who finished first, so the output follows the
    // order of `ids` whatever the threads did. One job out of memory fails the whole call, as a
    // partial list would look complete.
    for (std::size_t k = 0; k < count; ++k) {
        if (list[k]->outOfMemory()) return tarnix::Error::OutOfMemory;
        items += list[k]->scored().size();
        spans += list[k]->spans().size();
    }
    try {
        out.items.reserve(items);
        out.spans.reserve(spans);
    } catch (const std::bad_alloc&) {
        return tarnix::Error::OutOfMemory;
    }
    for (std::size_t k = 0; k < count; ++k) {
        // Example: if the earlier pieces brought 5 spans, an entry with span_start 2 now points to
        // 7.
        const auto shift = static_cast<std::uint32_t>(out.spans.size());
        for (Scored e : list[k]->scored()) {
            e.span_start += shift;
            out.items.push_back(e);
        }
        out.spans.insert(out.spans.end(), list[k]->spans().begin(), list[k]->spans().end());
    }
    return out;
}

// ---- ranking -----------------------------------------------------------------------

float baseScore(std::int32_t raw, bool exact, bool prefix, float norm, std::int64_t nowNs,
                std::int64_t mtimeNs) noexcept {
    // An exact hit gets both fixed bonuses. Example for a prefix hit: raw 80, normaliser 88 and an
    // age of 15 days give 0.909 + 0.2 + 0.1 = 1.209, which setRank() turns into 690.
    const std::int32_t r = raw + (exact ? kExactRaw : 0);
    float s = std::min(static_cast<float>(r) / norm, 1.0f);
    if (exact) s += kExactBonus;
    if (exact || prefix) s += kPrefixBonus;
    s += static_cast<float>(kRecencyWeight * recency(nowNs, mtimeNs));
    return s;
}

// Bonuses can push `rank` above 1000; it keeps the surplus for sorting while `display` stops at
// 1000. Acronym hits stop at 500 in both. The bounds are checked before the conversion because
// turning an out-of-range double into an integer is undefined.
void setRank(Scored& e, float s) noexcept {
    const double d = static_cast<double>(std::max(s, 0.0f)) / 1.75 * 1000.0;
    const std::uint32_t scaled = d >= 4294967295.0 ? 0xFFFFFFFFu
                                 : d > 0           ? static_cast<std::uint32_t>(d)
                                                   : 0;
    e.score = s;
    if (e.match_kind == kAcronym) {
        e.rank = std::min(scaled, kAcronymCap);
        e.display = static_cast<std::uint16_t>(e.rank);
    } else {
        e.rank = scaled;
        e.display = static_cast<std::uint16_t>(std::min(scaled, kDisplayMax));
    }
}

float repoBonus(const RankInputs& in, std::uint32_t repoId) noexcept {
    // Repository id 0 is "none": it never matches the active repository.
    if (repoId == 0) return 0.0f;
    if (repoId == in.active_repo) return kActiveRepoBonus;
    if (in.repos == nullptr) return 0.0f;
    const repo::Repo* r = in.repos->get(repoId);
    if (r == nullptr || r->last_activity_ms == 0) return 0.0f;
    const std::uint64_t now = in.now_ms > 0 ? static_cast<std::uint64_t>(in.now_ms) : 0;
    // Activity stamped later than now counts as age 0 instead of wrapping to a huge unsigned
    // number.
    const std::uint64_t age = now > r->last_activity_ms ? now - r->last_activity_ms : 0;
    return age <= kBusyRepoMs ? kBusyRepoBonus : 0.0f;
}

// Run it once per list: setRank() stores the raised score in the entry, and a second run would
// start from there and add the bonuses again.
void rank(const Index& index, std::span<Scored> items, const RankInputs& in) {
    // The path is needed just as the key of a usage row, so an empty table saves writing one for
    // each item.
    const bool useFrecency = in.frecency && !in.frecency->rows().empty();
    std::array<char, tarnix::index::kPathMax> buf;
    for (std::size_t i = 0; i < items.size(); ++i) {
        // The scoring jobs read these records on other cores: ask ahead.
        if (i + 16 < items.size()) __builtin_prefetch(index.getRaw(items[i + 16].id));
        Scored& e = items[i];
        const Record* rec = nullptr;
        // A record that has gone since scoring keeps its entry as it was, without bonuses or a new
        // rank.
        if (!live(index, e.id, rec)) continue;
        float s = e.score;
        if (useFrecency) {
            const auto path = index.writePath(e.id, buf);
            const auto& rows = in.frecency->rows();
            const auto it = rows.find(frecency::rowKey(path ? *path : std::string_view()));
            if (it != rows.end()) {
                s += kFrecencyWeight * frecency::frecencyNorm(it->second.opens, it->second.lastOpen,
                                                              in.frecency->now());
            }
        }
        s += repoBonus(in, rec->repo_id);
        // Repository id 0 is "none": it never matches the active repository.
        if (rec->repo_id != 0 && rec->repo_id == in.active_repo)
            e.hit_flags |= TARNIX_HIT_ACTIVE_PROJECT;
        setRank(e, s);
        if (in.is_recent && in.is_recent(e.id)) e.hit_flags |= TARNIX_HIT_RECENT;
        if (in.content_restricted) e.hit_flags |= TARNIX_HIT_CONTENT;
    }
}

// The kind comes before the rank, so a lower kind value wins over any score and the numeric order
// of the kinds matters. Shorter paths win ties, and the id makes the order total, so equal scores
// do not reorder between runs.
bool rankedBefore(const Scored& a, const Scored& b) noexcept {
    if (a.match_kind != b.match_kind) return a.match_kind < b.match_kind;
    if (a.rank != b.rank) return a.rank > b.rank;
    if (a.display != b.display) return a.display > b.display;
    if (a.path_len != b.path_len) return a.path_len < b.path_len;
    return a.id < b.id;
}

void sortRanked(std::span<Scored> items) noexcept {
    std::stable_sort(items.begin(), items.end(), rankedBefore);
}

// Items after the first `count` end up in no particular order.
void sortRankedFirst(std::span<Scored> items, std::size_t count) noexcept {
    if (count >= items.size()) return sortRanked(items);
    // rankedBefore ends on the id, so the first `count` come out as a full sort puts them.
    std::partial_sort(items.begin(), items.begin() + static_cast<std::ptrdiff_t>(count),
                      items.end(), rankedBefore);
}

// Builds an entry for hits that arrive already ordered: `r` is the place in that order, from 0,
// and decides the display value. For a record that is no longer live, the path and name lengths
// are not filled in.
Scored directEntry(const Index& index, DirectMode mode, std::uint32_t id, std::uint32_t r,
                   bool recent) noexcept {
    Scored e;
    e.id = id;
    const Record* rec = nullptr;
    if (live(index, id, rec)) {
        std::array<char, tarnix::index::kPathMax> buf;
        const auto path = index.writePath(id, buf);
        e.path_len = path ? static_cast<std::uint32_t>(path->size()) : 0;
        e.name_len = static_cast<std::uint32_t>(rawName(index, *rec).size());
    }
    // Widened to 64 bits so that 4 * pos and 20 * pos cannot wrap for large positions and come out
    // as a high value.
    const std::uint64_t pos = r;
    switch (mode) {
        case DirectMode::content:
        case DirectMode::semantic:
            // Place 0 shows 1000, place 10 shows 960, and from place 250 on it stays at 1.
            e.display = static_cast<std::uint16_t>(1000 - std::min<std::uint64_t>(4 * pos, 999));
            break;
        case DirectMode::recents:
            // Steeper than the others: 20 per place, reaching 0 at place 50.
            e.display = static_cast<std::uint16_t>(1000 - std::min<std::uint64_t>(20 * pos, 1000));
            break;
        case DirectMode::mtime:
            e.display = static_cast<std::uint16_t>(1000 - std::min<std::uint64_t>(pos, 999));
            break;
    }
    if (mode == DirectMode::content) e.hit_flags |= TARNIX_HIT_CONTENT;
    if (recent || mode == DirectMode::recents) e.hit_flags |= TARNIX_HIT_RECENT;
    return e;
}

namespace {
bool newerFirst(const ByMtime& a, const ByMtime& b) noexcept {
    return a.mtime_ns != b.mtime_ns ? a.mtime_ns > b.mtime_ns : a.id < b.id;
}
}  // namespace

void sortByMtime(std::span<ByMtime> items) noexcept {
    std::sort(items.begin(), items.end(),
              [](const ByMtime& a, const ByMtime& b) { return newerFirst(a, b); });
}

// Keeps the newest limit_ items in a heap whose front is the oldest kept, so one comparison
// decides whether a new item gets in. With limit 2 and times 50 and 30 kept, 40 replaces 30 and 20
// is turned away. offered_ counts the rejected ones as well, also when the limit is 0.
void NewestKept::offer(const ByMtime& item) {
    ++offered_;
    if (limit_ == 0) return;
    if (heap_.size() < limit_) {
        if (heap_.capacity() == 0) heap_.reserve(limit_);
        heap_.push_back(item);
        std::push_heap(heap_.begin(), heap_.end(), newerFirst);
    } else if (newerFirst(item, heap_.front())) {
        std::pop_heap(heap_.begin(), heap_.end(), newerFirst);
        heap_.back() = item;
        std::push_heap(heap_.begin(), heap_.end(), newerFirst);
    }
}

// offer() already counts the items kept by `other`; the rest were seen there but dropped. With 10
// offered and 3 kept, 3 + 7 are added. The result is right as long as the limit of `other` is not
// smaller than this one's, since otherwise it may have dropped an item that belongs here.
void NewestKept::merge(const NewestKept& other) {
    for (const ByMtime& item : other.heap_) offer(item);
    offered_ += other.offered_ - other.heap_.size();
}

std::vector<ByMtime> NewestKept::takeSorted() noexcept {
    // sort_heap orders by newerFirst, so the newest item comes first. The heap is handed over and
    // the count reset, which leaves the object ready for new items.
    std::sort_heap(heap_.begin(), heap_.end(), newerFirst);
    offered_ = 0;
    return std::move(heap_);
}

// `runs` holds the bounds of sorted stretches: 0, 3, 5, 9 means 0 to 3, 3 to 5 and 5 to 9. The
// first pass gives 0, 5, 9 and the second 0, 9. The list is rewritten along the way, so the
// caller's bounds are gone afterwards.
void mergeByMtime(std::span<ByMtime> items, std::vector<std::size_t>& runs) noexcept {
    const auto less = [](const ByMtime& a, const ByMtime& b) { return newerFirst(a, b); };
    // Neighbouring runs merged pairwise until one is left: log2(runs) passes.
    while (runs.size() > 2) {
        std::size_t kept = 1;
        for (std::size_t r = 0; r + 1 < runs.size(); r += 2) {
            // An odd run at the end has no partner; its merge then has an empty second half and
            // changes nothing, and its bound is carried over.
            const std::size_t end = r + 2 < runs.size() ? runs[r + 2] : runs[r + 1];
            std::inplace_merge(items.begin() + static_cast<std::ptrdiff_t>(runs[r]),
                               items.begin() + static_cast<std::ptrdiff_t>(runs[r + 1]),
                               items.begin() + static_cast<std::ptrdiff_t>(end), less);
            runs[kept++] = end;
        }
        runs.resize(kept);
    }
}

}  // namespace tarnix::search
