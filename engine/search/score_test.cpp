/*
 * Pins down how a search turns index records into ranked hits: folding and layout of the text,
 * alignment scores, word matching, ranking keys, the split into jobs, and entries built directly
 * without scoring. The scoring tests add records to a Tree, parse a query and run scoreCandidates;
 * the ranking tests then pass such entries through rank and sortRanked, in that order, since rank
 * and display stay zero until rank fills them in. Expected values come from hand arithmetic, from
 * a slow reference alignment, or from a full sort that a quicker path has to reproduce. Random
 * inputs come from generators with fixed seeds, so a failure can be repeated. The thread tests
 * share the counter g_started and set it to zero before they count.
 */
#include "search/score.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "core/thread.h"
#include "search/score_test_util.h"
#include "usage/frecency.h"
#include "usage/repo.h"

namespace tarnix::search {
namespace {

using tarnix::index::Kind;
using testing::parse;
using testing::Tree;

using testing::kDayNs;
using testing::kNow;
using testing::kNs;

// The alignment exactly as written down: 32-bit cells, two rows, -2^30 as the
// start of every gap score. The production code runs it in 16-bit lanes.
std::int32_t referenceAlign(std::string_view p, std::string_view h) {
    // The same limits as the scorer's: 519 pattern bytes and 640 text bytes. Rounds 0 and 1 of the
    // random test use longer inputs, so a change to either limit here or there makes the scores
    // differ.
    p = p.substr(0, 519);
    h = h.substr(0, 640);
    if (p.empty() || h.empty()) return 0;
    // Bytes from 0x80 on count as word bytes, so the halves of a UTF-8 character neither match a
    // space in the pattern nor earn the bonus for following a separator. The cast to unsigned char
    // at the callers keeps isalnum within its valid range.
    auto sep = [](unsigned char b) { return b == 0x1F || (b < 0x80 && !std::isalnum(b)); };
    // Low enough that a gap score never wins before a gap was opened, and far enough from the
    // 32-bit minimum that taking 1 off for each of up to 640 bytes cannot overflow.
    const std::int32_t low = -(1 << 30);
    const std::size_t n = h.size();
    // Row zero is all zeros, so a match may begin anywhere in the text without a penalty. f holds
    // one running gap score per text position and has to survive from row to row, unlike e.
    std::vector<std::int32_t> hPrev(n + 1, 0), hCur(n + 1, 0), f(n + 1, low);
    std::int32_t best = 0;
    for (std::size_t i = 1; i <= p.size(); ++i) {
        // e follows a gap along the text within one row, so it starts afresh for each pattern
        // byte.
        std::int32_t e = low;
        hCur[0] = 0;
        for (std::size_t k = 1; k <= n; ++k) {
            const auto pi = static_cast<unsigned char>(p[i - 1]);
            const auto hk = static_cast<unsigned char>(h[k - 1]);
            std::int32_t diag;
            if (pi == ' ') {
                // A space in the pattern stands for any separator: it earns 12 against '-', '/' or
                // 0x1F alike. It gets no position bonus, and against a word byte it costs 3 like
                // any other mismatch.
                diag = hPrev[k - 1] + (sep(hk) ? 12 : -3);
            } else if (pi == hk) {
                // 16 for the first byte of the whole text, 4 right after a separator, nothing
                // inside a word. For "b" in "a-b" the byte before is '-', so the match is worth 12
                // + 4 = 16.
                const std::int32_t bonus = k == 1                                      ? 16
                                           : sep(static_cast<unsigned char>(h[k - 2])) ? 4
                                                                                       : 0;
                diag = hPrev[k - 1] + 12 + bonus;
            } else {
                diag = hPrev[k - 1] - 3;
            }
            // e skips text bytes and f skips pattern bytes. The first byte skipped costs 5 and
            // each further one costs 1, so a gap of three costs 5 + 1 + 1 = 7.
            e = std::max(hCur[k - 1] - 5, e - 1);
            f[k] = std::max(hPrev[k] - 5, f[k] - 1);
            // The floor of 0 lets a poor stretch be dropped and a new match start at this cell.
            // That is why the result is the best cell seen anywhere and not the last one, and why
            // no score is negative.
            hCur[k] = std::max({0, diag, e, f[k]});
            best = std::max(best, hCur[k]);
        }
        // The finished row becomes the previous one. The old row's values stay in hCur but are
        // overwritten before they are read: cell 0 by the reset above, the others in order of k.
        std::swap(hPrev, hCur);
    }
    return best;
}

// Runs the production alignment on a single text. The result starts at -1, which no alignment can
// produce, so a kernel that reported success without writing a score would show up in the
// comparison.
std::int32_t align(std::string_view p, std::string_view h) {
    std::int32_t out = -1;
    const std::string_view hays[] = {h};
    EXPECT_TRUE(alignScores(p, hays, std::span<std::int32_t>(&out, 1)).ok());
    return out;
}

// Scores one record for one query: the entry and its spans, or nothing.
struct One {
    bool kept = false;
    Scored e;
    std::vector<Span> spans;
};
// Runs with one job. A failed call is recorded as a test failure and then looks like a record that
// was not kept, so callers check `kept` before they read `e` or the spans.
One scoreOne(const Tree& t, std::string_view text, std::uint32_t id, std::int64_t now = kNow) {
    auto q = parse(text, now);
    const std::uint32_t ids[] = {id};
    auto out = scoreCandidates(t.index, *q, ids, now, 1);
    EXPECT_TRUE(out.ok());
    One r;
    if (!out.ok() || out->items.empty()) return r;
    r.kept = true;
    r.e = out->items[0];
    // The spans are copied because `out` ends with this function. In the copy they begin at index
    // 0; e.span_start still counts from the start of the output's shared span array and must not
    // be used on r.spans.
    r.spans.assign(out->spans.begin() + r.e.span_start,
                   out->spans.begin() + r.e.span_start + r.e.span_count);
    return r;
}

// Writes spans as (atom,field,start,length) so that a table row can hold them as one string. In
// the tables below, field 0 is the name, 1 the parent's name and 2 the full path.
std::string show(const std::vector<Span>& spans) {
    std::string s;
    for (const Span& x : spans) {
        s += "(" + std::to_string(x.atom) + "," + std::to_string(x.field) + "," +
             std::to_string(x.start) + "," + std::to_string(x.length) + ")";
    }
    return s;
}

// ---- hay --------------------------------------------------------------------------

TEST(Hay, LaysOutNameParentAndPathTail) {
    Tree t("/home/u");
    const auto file = t.add("Projects/Report.PDF");
    Hay h;
    ASSERT_TRUE(h.build(t.index, file));
    // A hex escape takes in every hex digit that follows it. "\x1Fprojects" works because 'p' is
    // not one; a folder name starting with a to f would need the literal split in two.
    EXPECT_EQ(h.folded(), "report.pdf\x1Fprojects\x1F/home/u/projects/report.pdf");
    EXPECT_EQ(h.path(), "/home/u/Projects/Report.PDF");
    EXPECT_EQ(h.name(), "Report.PDF");
    EXPECT_EQ(h.parentName(), "Projects");
    EXPECT_EQ(h.foldedParent(), "projects");
    EXPECT_EQ(h.tailSkipped(), 0u);

    // A root record is named by its last component and has no parent; a
    // child of the root sees the root's last component as its parent's name.
    ASSERT_TRUE(h.build(t.index, t.root));
    // An empty parent keeps its separator, so the two 0x1F bytes stand next to each other and the
    // path tail is still the third part.
    EXPECT_EQ(h.folded(), "u\x1F\x1F/home/u");
    ASSERT_TRUE(h.build(t.index, t.add("Projects")));
    EXPECT_EQ(h.foldedParent(), "u");

    // Missing and dead records are refused.
    EXPECT_FALSE(h.build(t.index, 0));
    EXPECT_FALSE(h.build(t.index, t.index.lastId() + 1));
    ASSERT_TRUE(t.index.markDead(file).ok());
    EXPECT_FALSE(h.build(t.index, file));
}

// When the text is too long, the name and parent are laid out first and the path is cut at its
// front, so the end of the path is what stays searchable.
TEST(Hay, CutsLongTextsAt640Bytes) {
    Tree t("/home/u");
    const std::string d(300, 'd'), e(300, 'e');
    const auto file = t.add(d + "/" + e + "/f.txt");
    Hay h;
    ASSERT_TRUE(h.build(t.index, file));
    // 7 bytes of "/home/u", then 1 + 300, 1 + 300 and 1 + 5 for the two folders and the file make
    // 615.
    ASSERT_EQ(h.path().size(), 615u);
    // 5 + 1 + 300 + 1 bytes leave 333 for the tail.
    EXPECT_EQ(h.folded().size(), 640u);
    EXPECT_EQ(h.foldedTail().size(), 333u);
    EXPECT_EQ(h.tailSkipped(), 615u - 333u);
    // 615 - 333 = 282 bytes are skipped. The path is ASCII in lower case already, so folding
    // changes nothing and the tail can be compared with the path itself.
    EXPECT_EQ(h.foldedTail(), h.path().substr(282));

    // A path span is an offset into the full path.
    const One r = scoreOne(t, "dddd", file);
    ASSERT_TRUE(r.kept);
    ASSERT_EQ(r.spans.size(), 1u);
    EXPECT_EQ(r.spans[0].field, TARNIX_SPAN_PATH);
    // The run of 'd' covers path bytes 8 to 307, so the tail starts inside it and "dddd" matches
    // at the tail's first byte. Offset 0 in the tail must come back as 282, which is what adding
    // tailSkipped gives.
    EXPECT_EQ(r.spans[0].start, 282u);
    EXPECT_EQ(h.path().substr(r.spans[0].start, 4), "dddd");

    // A name longer than the hay leaves no room for separators or the rest.
    const auto big = t.add(std::string(700, 'X'));
    ASSERT_TRUE(h.build(t.index, big));
    EXPECT_EQ(h.folded(), std::string(640, 'x'));
    EXPECT_TRUE(h.foldedParent().empty());
    EXPECT_TRUE(h.foldedTail().empty());
    // With no room for a tail, the whole path counts as skipped.
    EXPECT_EQ(h.tailSkipped(), h.path().size());
}

// Folding can change the byte count, so a match found in the folded text has to be mapped back to
// bytes of the original. "Ü" is two bytes and folds to one: "uberblick" matches 9 folded bytes and
// its span covers 10.
TEST(Hay, NonAsciiSpansCoverWholeSourceCharacters) {
    Tree t("/home/u");
    const auto file = t.add("Ärger/Straße Überblick.txt");
    Hay h;
    ASSERT_TRUE(h.build(t.index, file));
    EXPECT_EQ(h.foldedName(), "strasse uberblick.txt");
    struct Case {
        const char* query;
        std::uint16_t field;
        const char* covered;  // the unfolded bytes the span must cover
    } cases[] = {
        {"strasse", TARNIX_SPAN_NAME, "Straße"},
        {"ss", TARNIX_SPAN_NAME, "ß"},         // both bytes of one folded character
        {"stras", TARNIX_SPAN_NAME, "Straß"},  // a match ending inside "ss" covers all of ß
        {"sse", TARNIX_SPAN_NAME, "ße"},
        {"uberblick", TARNIX_SPAN_NAME, "Überblick"},
        {"rblick.txt", TARNIX_SPAN_NAME, "rblick.txt"},
        {"arger", TARNIX_SPAN_PARENT, "Ärger"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        const One r = scoreOne(t, c.query, file);
        ASSERT_TRUE(r.kept);
        ASSERT_EQ(r.spans.size(), 1u);
        EXPECT_EQ(r.spans[0].field, c.field);
        // Span offsets count from the start of their own field, in its unfolded form, so the text
        // to cut from depends on the field.
        const std::string_view text = c.field == TARNIX_SPAN_NAME ? h.name() : h.parentName();
        EXPECT_EQ(text.substr(r.spans[0].start, r.spans[0].length), c.covered);
    }
    // In the path tail the offsets are full-path offsets too.
    const One r = scoreOne(t, "home uberblick", file);
    ASSERT_TRUE(r.kept);
    ASSERT_EQ(r.spans.size(), 2u);
    EXPECT_EQ(r.spans[0].field, TARNIX_SPAN_PATH);
    EXPECT_EQ(h.path().substr(r.spans[0].start, r.spans[0].length), "home");
}

// Every ASCII byte at every place of the eight-byte words, in texts and
// rooms of every length around a word's: only 'A' to 'Z' change, to 'a' to
// 'z'. A byte from 0x80 on anywhere, also past the end of
// `out`, sends the whole text through the full fold (with its map).
TEST(Hay, FoldsAsciiBytesAndSendsTheRestToTheFullFold) {
    // Holds the bytes 1 to 127 in order, so byte c is at index c - 1 and 'A' (65) at index 64.
    std::string all;
    for (int c = 1; c < 0x80; ++c) all += static_cast<char>(c);
    for (std::size_t len = 0; len < 20; ++len) {
        SCOPED_TRACE(len);
        // Keeps the window around the lower edge of the capitals. Length 3 gives "?@A", and length
        // 19 runs from '7' to 'I', so both bytes that must stay and bytes that must change occur
        // in it.
        const std::string text = all.substr('@' - 1 - len / 2, len);  // around 'A'
        std::string want = text;
        for (char& c : want)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        std::string out(20, '\0');
        // Starts as true so that the check for false proves foldHayText wrote the flag on the
        // plain ASCII path.
        bool mapped = true;
        ASSERT_EQ(foldHayText(text, out, {}, mapped), len);
        EXPECT_EQ(out.substr(0, len), want);
        EXPECT_FALSE(mapped);
    }
    // Shifting by 0 to 7 bytes puts each ASCII value at each of the eight positions within a word,
    // so both ends of the range 'A' to 'Z' are tried in every lane.
    for (std::size_t shift = 0; shift < 8; ++shift) {
        SCOPED_TRACE(shift);
        const std::string text = std::string(shift, 'Q') + all;
        std::string want = text;
        for (char& c : want)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        std::string out(text.size(), '\0');
        // One entry longer than the output, here and in the cases below.
        std::vector<std::uint16_t> map(text.size() + 1);
        bool mapped = true;
        ASSERT_EQ(foldHayText(text, out, map, mapped), text.size());
        EXPECT_EQ(out, want);
        EXPECT_FALSE(mapped);
        // Cut where `out` ends, short of a word or at one.
        for (const std::size_t room : {std::size_t{1}, std::size_t{7}, std::size_t{8},
                                       std::size_t{9}, std::size_t{16}, text.size() - 3}) {
            std::string shorter(room, '\0');
            // The return value is the number of bytes written, so with a short output it is the
            // room and not the length of the text.
            ASSERT_EQ(foldHayText(text, shorter, map, mapped), room);
            EXPECT_EQ(shorter, want.substr(0, room));
            EXPECT_FALSE(mapped);
        }
    }
    struct Case {
        std::string text;
        std::size_t room;
        const char* folded;
    } cases[] = {
        {"Straße Überblick.TXT", 64, "strasse uberblick.txt"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZ\xC3\x84", 64, "abcdefghijklmnopqrstuvwxyza"},
        // The non-ASCII byte lies past the room: the full fold still decides.
        {"ABCDEFGHIJKLMNOPQRSTUVW\xC3\x84", 8, "abcdefgh"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string out(c.room, '\0');
        std::vector<std::uint16_t> map(c.room + 1);
        // The opposite start value from above: here the full fold has to set the flag to true.
        bool mapped = false;
        const std::size_t n = foldHayText(c.text, out, map, mapped);
        EXPECT_EQ(out.substr(0, n), c.folded);
        EXPECT_TRUE(mapped);
    }
}

// ---- alignment ---------------------------------------------------------------------

TEST(Align, HandComputedScores) {
    EXPECT_EQ(align("a", "a"), 28);                // match at the first byte: 12 + 16
    EXPECT_EQ(align("ab", "xab"), 24);             // no bonus inside a word
    EXPECT_EQ(align("a b", "a-b"), 28 + 12 + 16);  // the space meets a separator; b follows one
    EXPECT_EQ(align("abc", "abxc"), 28 + 12 - 5 + 12);  // a gap of one before the c
    EXPECT_EQ(align("", "abc"), 0);
    EXPECT_EQ(align("abc", ""), 0);
    // Mismatches alone would go below zero; the floor holds the result at 0.
    EXPECT_EQ(align("zzz", "abc"), 0);
}

TEST(Align, MatchesTheReferenceOnRandomTexts) {
    // The generator's sequence for a seed is set by the C++ standard, and plain remainders are
    // used in place of distribution objects, whose results may differ between libraries.
    std::mt19937 rng(12345);
    // Only 16 different bytes, so matches, separators and gaps are frequent. The two bytes of "é"
    // are drawn separately, which gives texts that are not valid UTF-8; the alignment works on
    // bytes and has to cope with that.
    const std::string alphabet =
        "abcde ./-_\x1F"
        "\xC3\xA9"
        "XY0";
    auto randomText = [&](std::size_t len) {
        std::string s;
        for (std::size_t i = 0; i < len; ++i) s += alphabet[rng() % alphabet.size()];
        return s;
    };
    for (int round = 0; round < 40; ++round) {
        // Round 0 has a pattern of exactly the 519-byte limit, round 1 one of 600 to 639 bytes
        // that must be cut. The others have 0 to 39 bytes, so empty patterns can occur as well.
        const std::size_t m = round == 0 ? 519 : rng() % 40;
        const std::string pattern = randomText(m + (round == 1 ? 600 : 0));
        std::vector<std::string> texts;
        const std::size_t count = 1 + rng() % 150;  // across several lane batches
        for (std::size_t i = 0; i < count; ++i) {
            // The first text of rounds 0 and 1 is longer than the 640-byte limit. It shares its
            // call with far shorter texts, so texts of very different lengths are scored together.
            texts.push_back(randomText(i == 0 && round < 2 ? 700 : rng() % 160));
        }
        std::vector<std::string_view> views(texts.begin(), texts.end());
        for (const AlignKernel kernel :
             {AlignKernel::widest, AlignKernel::avx2, AlignKernel::baseline}) {
            // -1 is no possible score, so a text the kernel left out fails the comparison.
            std::vector<std::int32_t> got(count, -1);
            ASSERT_TRUE(alignScores(pattern, views, got, kernel).ok());
            for (std::size_t i = 0; i < count; ++i) {
                ASSERT_EQ(got[i], referenceAlign(pattern, texts[i]))
                    << "round " << round << " text " << i << " kernel " << static_cast<int>(kernel);
            }
        }
    }
}

// ---- word matching -------------------------------------------------------------------

TEST(Score, WordMatchingKindsFlagsAndSpans) {
    // In the mask, bit i stands for word i of the query: "main src" gives 3. Negated words set no
    // bit, so "main !ho" gives 1. The kind falls to kPath as soon as one word is found outside the
    // name, even if another matches the whole stem, as "main" does in "main src".
    Tree t("/home/u");
    struct Case {
        const char* query;
        const char* rel;
        bool kept;
        std::uint8_t kind;
        std::uint16_t flags;
        std::uint32_t mask;
        const char* spans;  // (atom,field,start,length)...
    } cases[] = {
        {"gpm", "scripts/git-pull-manager.sh", true, kAcronym, 0x09, 1,
         "(0,0,0,1)(0,0,4,1)(0,0,9,1)"},
        {"pm", "scripts/git-pull-manager.sh", true, kAcronym, 0x09, 1, "(0,0,4,1)(0,0,9,1)"},
        {"pull gpm", "scripts/git-pull-manager.sh", true, kAcronym, 0x09, 3,
         "(0,0,4,4)(1,0,0,1)(1,0,4,1)(1,0,9,1)"},
        {"readme", "docs/README.md", true, kExact, 0x01, 1, "(0,0,0,6)"},
        {"readme", "notes/.readme", true, kName, 0x01, 1, "(0,0,1,6)"},
        {"read", "docs/README.md", true, kPrefix, 0x01, 1, "(0,0,0,4)"},
        {"main src", "src/main.c", true, kPath, 0x02, 3, "(0,0,0,4)(1,1,0,3)"},
        {"home main", "src/main.c", true, kPath, 0x02, 3, "(0,2,1,4)(1,0,0,4)"},
        {"util helpers", "src/util/helpers.c", true, kPath, 0x02, 3, "(0,1,0,4)(1,0,0,7)"},
        // One-byte words and quoted phrases must be in the name.
        {"s main", "src/main.c", false, 0, 0, 0, ""},
        {"\"util\" helpers", "src/util/helpers.c", false, 0, 0, 0, ""},
        {"\"help\"", "src/util/helpers.c", true, kPrefix, 0x01, 1, "(0,0,0,4)"},
        {"nowhere", "src/main.c", false, 0, 0, 0, ""},
        // Negated words: in the name always; in the path from 3 bytes, unquoted.
        {"helpers !he", "src/util/helpers.c", false, 0, 0, 0, ""},
        {"main !ho", "src/main.c", true, kExact, 0x01, 1, "(0,0,0,4)"},
        {"main !home", "src/main.c", false, 0, 0, 0, ""},
        {"main !\"home\"", "src/main.c", true, kExact, 0x01, 1, "(0,0,0,4)"},
        // Without name words every candidate is a prefix match.
        {"ext:c", "src/main.c", true, kPrefix, 0x01, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.query) + " / " + c.rel);
        const One r = scoreOne(t, c.query, t.add(c.rel));
        ASSERT_EQ(r.kept, c.kept);
        // The check without scores keeps what scoring keeps.
        std::array<std::uint32_t, 1> one{t.add(c.rel)};
        // keepMatching works in place: it moves the ids it keeps to the front and returns how many
        // there are.
        const auto kept = keepMatching(t.index, *parse(c.query, kNow), one);
        ASSERT_TRUE(kept.ok());
        EXPECT_EQ(*kept, c.kept ? 1u : 0u);
        // For a record that was not kept, r.e holds just its default values, so there is nothing
        // more to compare.
        if (!c.kept) continue;
        EXPECT_EQ(r.e.match_kind, c.kind);
        EXPECT_EQ(r.e.hit_flags, c.flags);
        EXPECT_EQ(r.e.match_mask, c.mask);
        EXPECT_EQ(show(r.spans), c.spans);
        // Scoring leaves both at 0; they are filled in by rank.
        EXPECT_EQ(r.e.rank, 0u);
        EXPECT_EQ(r.e.display, 0u);
    }
}

TEST(Score, AcronymSpansOneByteEach) {
    Tree t("/home/u");
    // Initials "abcdefghijklt": 8 acronym words of 6 bytes give 48 spans.
    const auto id = t.add("Aa Bb Cc Dd Ee Ff Gg Hh Ii Jj Kk Ll.txt");
    // The initials are a to l from the twelve short words plus t from "txt". An acronym's bytes do
    // not lie side by side, so each needs its own span: 8 words of 6 bytes make 48.
    const One r = scoreOne(t, "abcdef bcdefg cdefgh defghi efghij fghijk ghijkl hijklt", id);
    ASSERT_TRUE(r.kept);
    EXPECT_EQ(r.e.match_mask, 0xFFu);
    ASSERT_EQ(r.e.span_count, 48u);
    EXPECT_EQ(r.spans[47].atom, 7u);
    // The last span is the 't' of "txt", the sixth byte of atom 7. Twelve groups of three bytes
    // come before it, so it starts at 36.
    EXPECT_EQ(r.spans[47].start, std::string_view("Aa Bb Cc Dd Ee Ff Gg Hh Ii Jj Kk Ll.").size());
    EXPECT_EQ(r.e.match_kind, kAcronym);
}

TEST(Score, BaseScores) {
    Tree t("/home/u");
    const auto readme = t.add("docs/README.md");
    const auto dotted = t.add("notes/.readme");
    Hay h;

    // Exact through the stem: raw + 8 over the normaliser 12*6 + 4 + 20, plus 0.35 and 0.2.
    ASSERT_TRUE(h.build(t.index, readme));
    const std::int32_t raw = referenceAlign("readme", h.folded());
    // 12 + 16 for the 'r' at the first byte, then 5 * 12 for the rest: 88. With the 8 for the
    // exact stem this reaches 96, the normaliser, so the first term is exactly 1 and the score
    // 1.55.
    EXPECT_EQ(raw, 88);
    One r = scoreOne(t, "readme", readme);
    EXPECT_FLOAT_EQ(r.e.score, std::min((88.0f + 8.0f) / 96.0f, 1.0f) + 0.35f + 0.2f);

    ASSERT_TRUE(h.build(t.index, dotted));
    r = scoreOne(t, "readme", dotted);
    // The match follows the dot, so its first byte earns 4 and not 16: 16 + 5 * 12 = 76, and 76 /
    // 96 is about 0.79. Neither the exact nor the prefix bonus is added, and the default file time
    // adds no recency.
    EXPECT_FLOAT_EQ(r.e.score, static_cast<float>(referenceAlign("readme", h.folded())) / 96.0f);

    // Recency: 0.2 at most, linear over 30 days, 1 for a time in the future.
    struct Case {
        std::int64_t mtime;
        float score;
    } cases[] = {
        {kNow + kDayNs, 0.2f + 0.2f},      {kNow, 0.2f + 0.2f},
        {kNow - 15 * kDayNs, 0.2f + 0.1f}, {kNow - 30 * kDayNs, 0.2f},
        {kNow - 400 * kDayNs, 0.2f},       {INT64_MIN, 0.2f},
    };
    // The constant 0.2 is the prefix bonus, which a query without name words gets in full. Fifteen
    // of thirty days leave half of the recency, 0.1. INT64_MIN is there because subtracting it
    // from the current time does not fit in 64 bits; it must count as very old.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mtime);
        const auto id = t.add("times/" + std::to_string(c.mtime), Kind::file, c.mtime);
        // These names have no extension and are still kept for "ext:txt": scoring takes the
        // candidates as already filtered and tests only the words.
        r = scoreOne(t, "ext:txt", id);
        ASSERT_TRUE(r.kept);
        EXPECT_FLOAT_EQ(r.e.score, c.score);
    }
}

TEST(Score, Normaliser) {
    // 12 per byte of query text, spaces included, 4 per word and 20 on top. An empty query still
    // counts as one word, 0 + 4 + 20 = 24, so the divisor is never zero here. "ab cd" gives 60 + 8
    // + 20 = 88.
    EXPECT_FLOAT_EQ(normaliser(*parse("")), 24.0f);
    EXPECT_FLOAT_EQ(normaliser(*parse("ab cd")), 12.0f * 5 + 8 + 20);
}

// ---- ranking ------------------------------------------------------------------------

Scored entry(std::uint32_t id, std::uint8_t kind, std::uint32_t rank, std::uint16_t display,
             std::uint32_t pathLen) {
    // Sets the fields that take part in the order, and no score: the score is not a key itself, it
    // acts through rank and display.
    Scored e;
    e.id = id;
    e.match_kind = kind;
    e.rank = rank;
    e.display = display;
    e.path_len = pathLen;
    return e;
}

TEST(Rank, OrderOfKindsRankDisplayPathAndId) {
    std::vector<Scored> items = {
        entry(1, kAcronym, 500, 500, 5), entry(2, kPath, 900, 900, 5),
        entry(3, kExact, 100, 100, 50),  entry(4, kName, 700, 700, 20),
        entry(5, kName, 700, 700, 10),   entry(6, kName, 1200, 1000, 99),
        entry(7, kName, 700, 650, 1),    entry(8, kPrefix, 10, 10, 3),
        entry(9, kName, 700, 700, 10),
    };
    // Two entries with the same keys keep their order.
    items.push_back(items[4]);
    // The score marks the copy so that the two equal entries can be told apart after sorting.
    items.back().score = 42.0f;
    sortRanked(items);
    std::vector<std::uint32_t> ids;
    for (const Scored& e : items) ids.push_back(e.id);
    // The kind decides first, so entry 3 leads with rank 100 while entry 2 with 900 comes near the
    // end. Among the kName entries the higher rank wins (6), then the higher display (7 falls
    // behind), then the shorter path (5 and 9 before 4), then the lower id (5 before 9).
    EXPECT_EQ(ids, (std::vector<std::uint32_t>{3, 8, 6, 5, 5, 9, 4, 7, 2, 1}));
    EXPECT_NE(items[3].score, 42.0f);
    EXPECT_EQ(items[4].score, 42.0f);
}

// The packed key orders as rankedBefore does, the fields' extremes included
// (a field overflowing into the next would show here).
TEST(Rank, PlaceKeyOrdersAsRankedBefore) {
    // Five kinds, four ranks, three displays, three path lengths and three ids make 540 entries,
    // and every pair is compared in both directions.
    constexpr std::uint32_t kTop = std::numeric_limits<std::uint32_t>::max();
    std::vector<Scored> items;
    for (const std::uint8_t kind : {kExact, kPrefix, kName, kPath, kAcronym}) {
        for (const std::uint32_t rank : {0u, 1u, 1000u, kTop}) {
            for (const std::uint16_t display :
                 {std::uint16_t{0}, std::uint16_t{1000}, std::uint16_t{0xFFFF}}) {
                for (const std::uint32_t pathLen : {0u, 7u, kTop}) {
                    for (const std::uint32_t id : {0u, 5u, kTop}) {
                        items.push_back(entry(id, kind, rank, display, pathLen));
                    }
                }
            }
        }
    }
    // An entry also meets itself here, where both sides must say "not before"; a key that used <=
    // would fail.
    for (const Scored& a : items) {
        const PlaceKey ka = placeKey(a);
        ASSERT_EQ(ka.id(), a.id);
        ASSERT_EQ(ka.matchKind(), a.match_kind);
        for (const Scored& b : items) {
            ASSERT_EQ(ka < placeKey(b), rankedBefore(a, b))
                << "kinds " << int{a.match_kind} << "/" << int{b.match_kind} << ", ranks " << a.rank
                << "/" << b.rank << ", displays " << a.display << "/" << b.display << ", paths "
                << a.path_len << "/" << b.path_len << ", ids " << a.id << "/" << b.id;
        }
    }
}

TEST(Rank, TheFirstFewComeOutAsAFullSortPutsThem) {
    // Many ties on every key but the id, and on mtime for the scan's order.
    std::mt19937 rng(3);
    std::vector<Scored> items(3000);
    std::vector<ByMtime> times(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        Scored& e = items[i];
        // 100003 is prime and larger than the 3000 items, so no id occurs twice. With the id as
        // the last key the order has no ties left, and comparing ids place by place is enough.
        e.id = static_cast<std::uint32_t>(i * 7919 % 100003);
        e.match_kind = static_cast<std::uint8_t>(rng() % 3);
        e.rank = rng() % 20;
        e.display = static_cast<std::uint16_t>(rng() % 5);
        e.path_len = rng() % 4;
        times[i] = ByMtime{static_cast<std::int64_t>(rng() % 30), e.id};
    }
    std::vector<Scored> full = items;
    sortRanked(full);
    std::vector<ByMtime> fullTimes = times;
    sortByMtime(fullTimes);
    // The sizes include none at all, one less than the whole, the whole, and more than there are;
    // asking for too many must give everything and not read past the end.
    for (const std::size_t n : {std::size_t{0}, std::size_t{1}, std::size_t{50}, items.size() - 1,
                                items.size(), items.size() + 10}) {
        std::vector<Scored> some = items;
        sortRankedFirst(some, n);
        // Just the first n places are compared. What follows them is left in no promised order.
        for (std::size_t i = 0; i < std::min(n, items.size()); ++i) {
            ASSERT_EQ(some[i].id, full[i].id) << "first " << n << ", place " << i;
        }

        // Kept as they come, by one keeper or by three whose slices are merged.
        for (const std::size_t parts : {1u, 3u}) {
            std::vector<NewestKept> keepers(parts, NewestKept(n));
            for (std::size_t i = 0; i < times.size(); ++i) {
                // Splits the input into contiguous slices: with three parts, items 0 to 999 go to
                // keeper 0, 1000 to 1999 to keeper 1 and the rest to keeper 2.
                keepers[i * parts / times.size()].offer(times[i]);
            }
            for (std::size_t k = 1; k < parts; ++k) keepers[0].merge(keepers[k]);
            // Counts what was offered, also what was dropped again and what came in through merge,
            // so the total number of hits is known although at most n are held.
            EXPECT_EQ(keepers[0].offered(), times.size());
            const std::vector<ByMtime> kept = keepers[0].takeSorted();
            ASSERT_EQ(kept.size(), std::min(n, times.size())) << "first " << n;
            for (std::size_t i = 0; i < kept.size(); ++i) {
                ASSERT_EQ(kept[i].id, fullTimes[i].id) << "first " << n << ", place " << i;
            }
        }
    }
}

// The five records match "gpm" in five ways: as initials, as the whole stem, as the start of a
// name, inside a name, and in the parent folder's name.
TEST(Rank, AcronymRanksAfterEveryOtherKindAndCapsAt500) {
    Tree t("/home/u");
    const std::uint32_t ids[] = {
        t.add("tools/git-pull-manager.sh"),
        t.add("gpm.sh"),
        t.add("gpm-tool"),
        t.add("old-gpm.txt"),
        t.add("gpm/notes.txt"),
    };
    t.setRepo(ids[0], 3);
    auto q = parse("gpm", kNow);
    auto out = scoreCandidates(t.index, *q, ids, kNow, 1);
    ASSERT_TRUE(out.ok());
    ASSERT_EQ(out->items.size(), 5u);
    RankInputs in;
    in.active_repo = 3;  // lifts the acronym match far above the others...
    // rank updates the entries in place and does not reorder them, so sortRanked has to follow.
    rank(t.index, out->items, in);
    sortRanked(out->items);
    std::vector<std::uint8_t> kinds;
    for (const Scored& e : out->items) kinds.push_back(e.match_kind);
    EXPECT_EQ(kinds, (std::vector<std::uint8_t>{kExact, kPrefix, kName, kPath, kAcronym}));
    const Scored& last = out->items.back();
    EXPECT_EQ(last.id, ids[0]);
    // 500 corresponds to a score of 0.875 on the scale of 1.75. The score itself stays above that;
    // the cap applies to rank and display.
    EXPECT_GT(last.score / 1.75f * 1000.0f, 500.0f);  // ...but its display stays capped
    EXPECT_EQ(last.rank, 500u);
    EXPECT_EQ(last.display, 500u);
    EXPECT_EQ(last.hit_flags,
              TARNIX_HIT_ALL_IN_NAME | TARNIX_HIT_ACRONYM | TARNIX_HIT_ACTIVE_PROJECT);
}

TEST(Rank, UsageBonusesAndFlags) {
    Tree t("/home/u");
    const auto plain = t.add("a/plain.txt");
    const auto opened = t.add("a/opened.txt");
    const auto active = t.add("r1/file.txt");
    const auto busy = t.add("r2/file.txt");
    const auto idle = t.add("r3/file.txt");
    const auto future = t.add("r4/file.txt");
    const auto gone = t.add("a/gone.txt");
    // File times are in nanoseconds, while the usage data and RankInputs work in milliseconds.
    const std::int64_t nowMs = kNow / 1'000'000;

    repo::Table repos;
    // Index 0 stays unused so that repoIds[i] belongs to folder "r" + i.
    std::uint32_t repoIds[5] = {};
    for (int i = 1; i <= 4; ++i) {
        auto r = repos.registerRoot(t.add("r" + std::to_string(i), Kind::directory));
        ASSERT_TRUE(r.ok());
        repoIds[i] = *r;
    }
    const auto now = static_cast<std::uint64_t>(nowMs);
    repos.noteFileTime(repoIds[2], now - 86'400'000, now);  // exactly 24 hours ago
    repos.noteFileTime(repoIds[3], now - 86'400'001, now);  // just over
    repos.noteFileTime(repoIds[4], now + 30'000, now);      // in the future
    t.setRepo(active, repoIds[1]);
    t.setRepo(busy, repoIds[2]);
    t.setRepo(idle, repoIds[3]);
    t.setRepo(future, repoIds[4]);

    // The store's clock runs one hour behind nowMs, so both opens below are an hour old by the
    // time setNow moves it to the ranking time.
    auto store = frecency::Store::open(false, "", [nowMs] { return nowMs - 3'600'000; });
    ASSERT_TRUE(store);
    ASSERT_TRUE(store->recordOpen("/home/u/a/opened.txt", opened, 0).ok());
    ASSERT_TRUE(store->recordOpen("/home/u/a/opened.txt", opened, 0).ok());
    store->setNow(nowMs);
    const float frec = frecency::frecencyNorm(2, nowMs - 3'600'000, nowMs);
    // Above 0.5 the bonus is more than 0.8, which lifts the score past 1.8 and the rank past 1000.
    // This entry therefore also shows rank going on while display stops at 1000.
    ASSERT_GT(frec, 0.5f);

    std::vector<Scored> items;
    for (auto id : {plain, opened, active, busy, idle, future, gone}) {
        Scored e;
        e.id = id;
        e.score = 1.0f;
        e.match_kind = kName;
        e.hit_flags = TARNIX_HIT_ALL_IN_NAME;
        items.push_back(e);
    }
    // Marked dead after its entry was built, as when a file is deleted between scoring and
    // ranking.
    ASSERT_TRUE(t.index.markDead(gone).ok());

    RankInputs in;
    in.now_ms = nowMs;
    // The active repository's bonus is 0.5 and sets a flag. A repository with a file change within
    // the last 24 hours gives 0.15 and sets none; being recent sets a flag and adds no score.
    in.active_repo = repoIds[1];
    in.frecency = store.get();
    in.repos = &repos;
    in.is_recent = [&](std::uint32_t id) { return id == plain; };
    in.content_restricted = true;
    rank(t.index, items, in);

    // Cuts the fraction off, computed in double: a score of 1 is 1 / 1.75 * 1000 = 571.4 and
    // becomes 571, 1.5 becomes 857.
    auto display = [](float s) {
        return static_cast<std::uint32_t>(static_cast<double>(s) / 1.75 * 1000.0);
    };
    const std::uint16_t base = TARNIX_HIT_ALL_IN_NAME | TARNIX_HIT_CONTENT;
    struct Want {
        float score;
        std::uint16_t flags;
    } want[] = {
        {1.0f, static_cast<std::uint16_t>(base | TARNIX_HIT_RECENT)},
        {1.0f + 1.6f * frec, base},
        {1.5f, static_cast<std::uint16_t>(base | TARNIX_HIT_ACTIVE_PROJECT)},
        {1.15f, base},
        {1.0f, base},
        {1.15f, base},
    };
    // The six wanted rows line up with the first six items; the seventh, the dead one, is checked
    // on its own below.
    for (std::size_t i = 0; i < std::size(want); ++i) {
        SCOPED_TRACE(i);
        EXPECT_FLOAT_EQ(items[i].score, want[i].score);
        EXPECT_EQ(items[i].hit_flags, want[i].flags);
        EXPECT_EQ(items[i].rank, display(items[i].score));
        EXPECT_EQ(items[i].display, std::min(items[i].rank, 1000u));
    }
    // A vanished record is left alone.
    EXPECT_EQ(items[6].rank, 0u);
    EXPECT_EQ(items[6].display, 0u);
    EXPECT_EQ(items[6].hit_flags, TARNIX_HIT_ALL_IN_NAME);
    EXPECT_FLOAT_EQ(items[6].score, 1.0f);

    // With no active repository, records outside every repository get nothing.
    Scored e;
    e.id = plain;
    e.score = 1.0f;
    e.match_kind = kName;
    std::vector<Scored> one = {e};
    rank(t.index, one, RankInputs{});
    EXPECT_FLOAT_EQ(one[0].score, 1.0f);
    EXPECT_EQ(one[0].hit_flags, 0u);
    EXPECT_EQ(one[0].rank, 571u);
}

TEST(Rank, DisplayScaleSaturates) {
    Tree t("/home/u");
    Scored e;
    e.id = t.add("x");
    e.match_kind = kName;
    // A negative score must give 0 and 1e12 the largest 32-bit value. Converting a float outside
    // the target's range is undefined in C++, so the limit has to be applied before the
    // conversion.
    for (auto [score, rankWant, displayWant] :
         {std::tuple{-1.0f, 0u, 0}, std::tuple{1.75f, 1000u, 1000}, std::tuple{3.5f, 2000u, 1000},
          std::tuple{1e12f, 0xFFFFFFFFu, 1000}}) {
        std::vector<Scored> v = {e};
        v[0].score = score;
        rank(t.index, v, RankInputs{});
        EXPECT_EQ(v[0].rank, rankWant) << score;
        EXPECT_EQ(v[0].display, displayWant) << score;
    }
}

// ---- jobs and threads ---------------------------------------------------------------

TEST(Jobs, JobCount) {
    struct Case {
        std::size_t candidates;
        unsigned cpus, jobs;
    } cases[] = {{0, 8, 1},    {1499, 8, 1}, {1500, 8, 4},    {1500, 2, 2},
                 {1500, 1, 1}, {1500, 0, 1}, {100000, 64, 4}, {1500, 3, 3}};
    // Below 1500 candidates there is one job. From there on it is the CPU count, at most 4 and at
    // least 1, so an unknown count of 0 CPUs still leaves the caller working.
    for (const Case& c : cases) {
        EXPECT_EQ(jobCount(c.candidates, c.cpus), c.jobs) << c.candidates << " on " << c.cpus;
    }
}

// The starters are plain functions with no state of their own, so the count lives in a global. It
// is atomic and carries over between tests, hence the reset before each measurement.
std::atomic<int> g_started{0};
tarnix::Result<tarnix::Thread> countingStarter(std::function<void()> body) {
    ++g_started;
    return startJobThread(std::move(body));
}
// Counts the request before it fails, so a test can see how many threads were asked for even
// though none ran.
tarnix::Result<tarnix::Thread> failingStarter(std::function<void()>) {
    ++g_started;
    return tarnix::Error::SystemResources;
}

// Every piece of [0, n) runs once, whatever the threads: parked ones of a
// pool, started ones, or none (a starter that fails leaves it all to the
// caller); each piece knows its index, and slots stay below the job count
// and the piece count (a thread that could find no piece is not called).
TEST(Jobs, ChunksCoverEveryItemOnce) {
    // One pool serves several cases in turn, so its threads must be fit for use again after each
    // runChunks call.
    tarnix::JobPool pool("test-chunks", kJobStack, kJobGuard);
    struct Case {
        std::size_t n;
        unsigned jobs;
        JobStarter starter;
        tarnix::JobPool* pool;
    } cases[] = {{0, 8, &startJobThread, &pool},       {1, 8, &startJobThread, &pool},
                 {100, 1, &startJobThread, &pool},     {300, 8, &startJobThread, &pool},
                 {5000, 4, &startJobThread, &pool},    {100000, 8, &startJobThread, &pool},
                 {100000, 20, &startJobThread, &pool}, {9999, 8, &countingStarter, nullptr},
                 {300, 8, &countingStarter, nullptr},  {9999, 8, &failingStarter, nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.n << " items, " << c.jobs << " jobs");
        const std::size_t chunks = chunksFor(c.n, c.jobs);
        // Even for no items there is one piece, an empty one, and the checks below expect it to be
        // run once too.
        EXPECT_GE(chunks, 1u);
        EXPECT_LE(chunks, std::max<std::size_t>(1, std::min(c.jobs, kMaxSplit) * kChunksPerJob));
        // Built at full size because atomics can be neither copied nor moved; they start at zero.
        std::vector<std::atomic<int>> items(c.n), pieces(chunks);
        std::atomic<unsigned> topSlot{0};
        g_started = 0;
        runChunks(c.n, chunks, c.jobs, c.starter, c.pool,
                  [&](std::size_t from, std::size_t to, std::size_t chunk, unsigned slot) {
                      // Neighbouring pieces share a boundary, so nothing is lost or done twice by
                      // rounding. 100 items in 8 pieces would give [0, 12), [12, 25), [25, 37) and
                      // so on.
                      EXPECT_EQ(from, chunk * c.n / chunks);
                      EXPECT_EQ(to, (chunk + 1) * c.n / chunks);
                      pieces[chunk].fetch_add(1);
                      for (std::size_t i = from; i < to; ++i) items[i].fetch_add(1);
                      unsigned seen = topSlot.load();
                      // Raises topSlot to the largest slot seen. When another thread gets in
                      // first, the failed exchange reloads `seen`, and the loop ends once that
                      // value is no smaller than this slot.
                      while (slot > seen && !topSlot.compare_exchange_weak(seen, slot)) {
                      }
                  });
        const std::size_t most =
            std::max<std::size_t>(1, std::min<std::size_t>({c.jobs, kMaxSplit, chunks}));
        EXPECT_LT(topSlot.load(), most);
        if (c.pool == nullptr) {
            // The calling thread takes one share itself, so one thread fewer than the job count is
            // requested. The failing starter is held to the same number: a refusal does not end
            // the requests.
            EXPECT_EQ(g_started.load(), most - 1);  // threads asked for
        }
        for (std::size_t k = 0; k < chunks; ++k) ASSERT_EQ(pieces[k].load(), 1) << "piece " << k;
        for (std::size_t i = 0; i < c.n; ++i) ASSERT_EQ(items[i].load(), 1) << "item " << i;
    }
}

// Gives each test its own tree of 3100 files, enough to pass the 1500 candidates from which the
// scorer splits its work. GoogleTest builds a new fixture per test, so marking a record dead in
// one does not affect the others.
class Many : public ::testing::Test {
  protected:
    void SetUp() override {
        const char* words[] = {"Report", "report_final", "rep",     "Quarterly-Report", "prep",
                               "notes",  "RePort",       "ré-port", "budget",           "repo"};
        const char* exts[] = {".txt", ".md", "", ".tar.gz"};
        std::mt19937 rng(7);
        for (int i = 0; ids.size() < 3100; ++i) {
            const std::string dir = std::string(words[rng() % 10]) + "/d" + std::to_string(i % 41);
            const std::string name =
                std::string(words[rng() % 10]) + std::to_string(i % 97) + exts[rng() % 4];
            // Ages run from 0 to 49 days, so some files get recency and those from 30 days on get
            // none.
            const auto id = tree.add(dir + "/" + name, Kind::file, kNow - (i % 50) * kDayNs);
            // Folders and names repeat, and adding the same path again may give an id that is
            // already listed. A candidate listed twice would be scored twice, so repeats are left
            // out and the loop runs until 3100 different ids are there.
            if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
        }
        // Puts the candidates in an order unrelated to their ids, so the tests for kept order
        // would notice a result sorted by id.
        std::shuffle(ids.begin(), ids.end(), rng);
    }

    // Works on a copy, so the candidate order in `out` is still there to compare. The entries'
    // span_start values go on pointing into out.spans.
    std::vector<Scored> ranked(const ScoreOutput& out) {
        std::vector<Scored> v = out.items;
        rank(tree.index, v, RankInputs{});
        sortRanked(v);
        return v;
    }

    // Entries equal field by field, their spans equal in content.
    static void expectSame(const std::vector<Scored>& a, const std::vector<Span>& as,
                           const std::vector<Scored>& b, const std::vector<Span>& bs) {
        // The ASSERT checks leave just this function and not the calling test; here that stops the
        // loop from reading past a shorter list.
        ASSERT_EQ(a.size(), b.size());
        for (std::size_t i = 0; i < a.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(a[i].id, b[i].id);
            // Compares the bits, not the values: the same steps in the same order must give the
            // same float however the work was divided.
            EXPECT_EQ(std::memcmp(&a[i].score, &b[i].score, sizeof(float)), 0);
            EXPECT_EQ(a[i].match_kind, b[i].match_kind);
            EXPECT_EQ(a[i].hit_flags, b[i].hit_flags);
            EXPECT_EQ(a[i].match_mask, b[i].match_mask);
            EXPECT_EQ(a[i].rank, b[i].rank);
            EXPECT_EQ(a[i].path_len, b[i].path_len);
            ASSERT_EQ(a[i].span_count, b[i].span_count);
            for (std::uint32_t s = 0; s < a[i].span_count; ++s) {
                // span_start is not compared, since it depends on the layout of the span array.
                // What it leads to is compared byte by byte.
                EXPECT_EQ(
                    std::memcmp(&as[a[i].span_start + s], &bs[b[i].span_start + s], sizeof(Span)),
                    0);
            }
        }
    }

    Tree tree{"/home/u"};
    std::vector<std::uint32_t> ids;
};

TEST_F(Many, OneAndFourJobsScoreIdentically) {
    for (const char* text : {"rep", "report txt", "qr", "re po !notes", "ext:md"}) {
        SCOPED_TRACE(text);
        auto q = parse(text, kNow);
        auto one = scoreCandidates(tree.index, *q, ids, kNow, 1);
        auto four = scoreCandidates(tree.index, *q, ids, kNow, 4);
        g_started = 0;
        // The job count is given as 4, whatever the machine has. Three threads are asked for and
        // refused, and the caller then does all the pieces itself with the same result.
        auto failed = scoreCandidates(tree.index, *q, ids, kNow, 4, &failingStarter);
        EXPECT_EQ(g_started.load(), 3);
        ASSERT_TRUE(one.ok() && four.ok() && failed.ok());
        // Makes sure the comparison covers a real number of hits and not two empty lists.
        EXPECT_GT(one->items.size(), 100u);
        // Candidate order is kept across the job boundaries.
        expectSame(one->items, one->spans, four->items, four->spans);
        expectSame(one->items, one->spans, failed->items, failed->spans);
        expectSame(ranked(*one), one->spans, ranked(*four), four->spans);
    }
}

TEST_F(Many, KeepMatchingKeepsWhatScoringKeepsInOrder) {
    // Words in the name, in the parent folder's name, only further up the
    // path ("u", "home"), in none; one-byte and negated words.
    for (const char* text : {"rep", "report txt", "d3 rep", "u notes", "home d1 budget",
                             "re po !notes", "prep !d4", "r d2", "nowhere"}) {
        SCOPED_TRACE(text);
        auto q = parse(text, kNow);
        auto all = scoreCandidates(tree.index, *q, ids, kNow, 1);
        ASSERT_TRUE(all.ok());
        std::vector<std::uint32_t> scored;
        for (const Scored& e : all->items) scored.push_back(e.id);
        // A copy, because keepMatching rewrites the list it is given. Its first n ids must be
        // those that scoring keeps, in candidate order, and the rest is cut off.
        std::vector<std::uint32_t> kept = ids;
        const auto n = keepMatching(tree.index, *q, kept);
        ASSERT_TRUE(n.ok());
        kept.resize(*n);
        EXPECT_EQ(kept, scored);
    }
}

TEST_F(Many, SplitStartsAt1500Candidates) {
    // The CPUs this process may run on (a CI run pinned with taskset has
    // fewer than the machine), as the scorer counts them.
    const unsigned jobs = jobCount(1500, Thread::usableCpus());
    auto q = parse("rep", kNow);
    const std::span<const std::uint32_t> all(ids);

    g_started = 0;
    // A job count of 0 leaves the choice to the scorer, which is what makes the threshold visible.
    auto small = scoreCandidates(tree.index, *q, all.first(1499), kNow, 0, &countingStarter);
    EXPECT_EQ(g_started.load(), 0);
    auto big = scoreCandidates(tree.index, *q, all.first(1500), kNow, 0, &countingStarter);
    // On a machine with one usable CPU this expects no threads at all; with four or more it
    // expects three.
    EXPECT_EQ(g_started.load(), static_cast<int>(jobs) - 1);
    ASSERT_TRUE(small.ok() && big.ok());

    // The 1,500 run ranks like the 1,499 run with the one extra candidate added.
    std::vector<Scored> a = ranked(*small), b = ranked(*big);
    // The extra candidate may or may not match "rep"; erase_if handles both. The rest must be
    // equal because a candidate's score does not depend on the others.
    std::erase_if(b, [&](const Scored& e) { return e.id == ids[1499]; });
    expectSame(a, small->spans, b, big->spans);
}

TEST_F(Many, DeadAndMissingCandidatesAreSkipped) {
    auto q = parse("rep", kNow);
    ASSERT_TRUE(tree.index.markDead(ids[0]).ok());
    // In order: the id 0, a dead record, an id past the last one, and a live record.
    const std::uint32_t some[] = {0, ids[0], tree.index.lastId() + 5, ids[1]};
    auto out = scoreCandidates(tree.index, *q, some, kNow, 1);
    ASSERT_TRUE(out.ok());
    // Whether ids[1] matches "rep" depends on the shuffle, so the loop also accepts an empty
    // result; what it rules out is an entry for one of the other three.
    for (const Scored& e : out->items) EXPECT_EQ(e.id, ids[1]);
    auto none = scoreCandidates(tree.index, *q, {}, kNow);
    ASSERT_TRUE(none.ok());
    EXPECT_TRUE(none->items.empty());
}

// ---- direct modes --------------------------------------------------------------------

TEST(Direct, DisplayScoresAndFlags) {
    Tree t("/home/u");
    const auto id = t.add("docs/Notes.txt");
    struct Case {
        DirectMode mode;
        std::uint32_t r;
        bool recent;
        std::uint16_t display;
        std::uint16_t flags;
    } cases[] = {
        {DirectMode::content, 0, false, 1000, 0x40}, {DirectMode::content, 3, true, 988, 0x44},
        {DirectMode::content, 400, false, 1, 0x40},  {DirectMode::semantic, 1, false, 996, 0},
        {DirectMode::semantic, 2, true, 992, 0x04},  {DirectMode::recents, 0, true, 1000, 0x04},
        {DirectMode::recents, 29, true, 420, 0x04},  {DirectMode::mtime, 0, false, 1000, 0},
        {DirectMode::mtime, 998, true, 2, 0x04},     {DirectMode::mtime, 5000, false, 1, 0},
    };
    // The rows fit 1000 less a step per place r: 4 for content and semantic, 20 for recents, 1 for
    // mtime. Content place 3 gives 988 and recents place 29 gives 420. The result stops at 1, so
    // content place 400 does not go negative.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.r);
        const Scored e = directEntry(t.index, c.mode, id, c.r, c.recent);
        EXPECT_EQ(e.display, c.display);
        EXPECT_EQ(e.hit_flags, c.flags);
        EXPECT_EQ(e.id, id);
        EXPECT_EQ(e.rank, 0u);
        EXPECT_EQ(e.span_count, 0u);
        EXPECT_EQ(e.match_kind, kExact);
        EXPECT_EQ(e.path_len, std::string_view("/home/u/docs/Notes.txt").size());
        EXPECT_EQ(e.name_len, 9u);
    }
    // The root's name is its last path component, "u", so its length is 1 and not that of
    // "/home/u".
    EXPECT_EQ(directEntry(t.index, DirectMode::mtime, t.root, 0, false).name_len, 1u);
}

TEST(Direct, SortedRunsMergeIntoTheFullOrder) {
    std::mt19937 rng(5);
    for (const std::size_t runCount : {0, 1, 2, 3, 7, 19}) {
        std::vector<ByMtime> items;
        // Holds the run boundaries: a leading 0, then the end of each run, so k runs need k + 1
        // entries. An empty run shows as the same value twice.
        std::vector<std::size_t> runs = {0};
        std::uint32_t id = 0;
        for (std::size_t r = 0; r < runCount; ++r) {
            const std::size_t len = rng() % 40;  // some runs are empty
            const std::size_t from = items.size();
            for (std::size_t i = 0; i < len; ++i)
                items.push_back({static_cast<std::int64_t>(rng() % 25), ++id * 13 % 997});
            // Sorts the new run alone; the earlier runs stay as they are, so the list as a whole
            // is not yet in order.
            sortByMtime(std::span(items).subspan(from));
            runs.push_back(items.size());
        }
        std::vector<ByMtime> want = items;
        // The ids are distinct, since 997 is prime and at most 19 * 39 = 741 are made. Equal times
        // are therefore settled by id, and there is one correct order to compare with.
        sortByMtime(want);
        mergeByMtime(items, runs);
        ASSERT_EQ(items.size(), want.size());
        for (std::size_t i = 0; i < items.size(); ++i)
            ASSERT_EQ(items[i].id, want[i].id) << runCount << " runs, place " << i;
    }
}

TEST(Direct, ByMtimeNewestFirstThenLowerId) {
    // INT64_MIN has to come last. It has no positive counterpart in 64 bits, so a newest-first
    // order made by negating the times would overflow on it.
    std::vector<ByMtime> v = {{5, 9}, {-3, 1}, {7, 4}, {5, 2}, {7, 3}, {INT64_MIN, 0}};
    sortByMtime(v);
    std::vector<std::uint32_t> ids;
    for (const auto& x : v) ids.push_back(x.id);
    EXPECT_EQ(ids, (std::vector<std::uint32_t>{3, 4, 2, 9, 1, 0}));
}

}  // namespace
}  // namespace tarnix::search
