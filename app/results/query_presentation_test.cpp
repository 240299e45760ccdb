/*
 * Checks the query scanner and the functions built on it against literal UTF-16 positions.
 * Expected terms are written as compact rows, expanded into real terms and compared by full
 * equality, so a wrong range, kind or key fails as surely as wrong text. Non-ASCII input recurs
 * throughout, because bytes, UTF-16 units and characters agree only for ASCII. One test goes
 * through the engine client's hit decoder to cover the conversion from byte spans to highlighted
 * text.
 */
#include "results/query_presentation.h"

#include <gtest/gtest.h>

#include <cstring>

#include "engine_client/hit_decoder.h"
#include "results/results_test_support.h"

namespace tarnix::panel {
namespace {

using Kind = QueryTerm::Kind;
namespace QP = QueryPresentation;

// One expected term in literal form; location and length are UTF-16 units, not bytes of the char
// literal. A null key means the term must have no filter key at all.
struct T {
    const char* text;
    qsizetype location;
    qsizetype length;
    Kind kind;
    const char* key = nullptr;
};

// Leaves filterKey unset for a null key, since an empty optional and an optional holding an empty
// string do not compare equal.
QueryTerm term(const T& t) {
    QueryTerm q;
    q.text = QString::fromUtf8(t.text);
    q.range = {t.location, t.length};
    q.kind = t.kind;
    if (t.key) q.filterKey = QString::fromUtf8(t.key);
    return q;
}

// Used only for failure messages. The kind appears as its enum number, so a negated filter prints
// as "[!ext:png 8,8 k3 ext]".
std::string describe(const std::vector<QueryTerm>& terms) {
    std::string out;
    for (const auto& t : terms) {
        out += "[" + t.text.toStdString() + " " + std::to_string(t.range.location) + "," +
               std::to_string(t.range.length) + " k" + std::to_string(static_cast<int>(t.kind)) +
               (t.filterKey ? " " + t.filterKey->toStdString() : "") + "]";
    }
    return out;
}

TEST(QueryPresentationTest, TermsWithExactRanges) {
    struct Case {
        const char* query;
        std::vector<T> terms;
    };
    // Each row isolates one scanning rule. In "report sem:how to cook  " the last term starts at 7
    // and has length 17, because the sentence keeps its two trailing spaces. "SEM:a b" shows the
    // contrast: the key is still recognised, but the term ends at the first space.
    const std::vector<Case> cases{
        {"", {}},
        {"   \t ", {}},
        {"report budget", {{"report", 0, 6, Kind::atom}, {"budget", 7, 6, Kind::atom}}},
        {"\"release notes\" budget",
         {{"\"release notes\"", 0, 15, Kind::exact}, {"budget", 16, 6, Kind::atom}}},
        {"\"open ended phrase ", {{"\"open ended phrase ", 0, 19, Kind::exact}}},
        {"!budget !ext:png",
         {{"!budget", 0, 7, Kind::negated}, {"!ext:png", 8, 8, Kind::negated, "ext"}}},
        {"EXT:MD ext ext: :ext type:pdf",
         {{"EXT:MD", 0, 6, Kind::filter, "ext"},
          {"ext", 7, 3, Kind::atom},
          {"ext:", 11, 4, Kind::filter, "ext"},
          {":ext", 16, 4, Kind::filter, "ext"},
          {"type:pdf", 21, 8, Kind::atom}}},
        {"path:\"My Folder\"/x notes",
         {{"path:\"My Folder\"/x", 0, 18, Kind::filter, "path"}, {"notes", 19, 5, Kind::atom}}},
        {"sem:the contractor invoice",
         {{"sem:the contractor invoice", 0, 26, Kind::filter, "sem"}}},
        {"report sem:how to cook  ",
         {{"report", 0, 6, Kind::atom}, {"sem:how to cook  ", 7, 17, Kind::filter, "sem"}}},
        {"sem:\"a b\" c", {{"sem:\"a b\"", 0, 9, Kind::filter, "sem"}, {"c", 10, 1, Kind::atom}}},
        {"SEM:a b", {{"SEM:a", 0, 5, Kind::filter, "sem"}, {"b", 6, 1, Kind::atom}}},
        {"!", {{"!", 0, 1, Kind::negated}}},
        {"! x", {{"!", 0, 1, Kind::negated}, {"x", 2, 1, Kind::atom}}},
        {"!\"not this\"", {{"!\"not this\"", 0, 11, Kind::negated}}},
        // Ranges count UTF-16 units: é is one, the emoji two.
        {"café 😀x ext:md",
         {{"café", 0, 4, Kind::atom},
          {"😀x", 5, 3, Kind::atom},
          {"ext:md", 9, 6, Kind::filter, "ext"}}},
        // Only the four ASCII whitespace characters separate terms.
        {"a\u00a0b\tc", {{"a\u00a0b", 0, 3, Kind::atom}, {"c", 4, 1, Kind::atom}}},
    };
    for (const auto& c : cases) {
        std::vector<QueryTerm> expected;
        for (const auto& t : c.terms) expected.push_back(term(t));
        const auto got = QP::terms(QString::fromUtf8(c.query));
        EXPECT_EQ(got, expected) << c.query << "\n got " << describe(got) << "\nwant "
                                 << describe(expected);
    }
    // "!budget" and "x" have no key and drop out; the negated filter stays and keeps its place
    // before kind:pdf.
    const auto f = QP::filters(QStringLiteral("!budget !ext:png kind:pdf x"));
    ASSERT_EQ(f.size(), 2u);
    EXPECT_EQ(f[0].text, QStringLiteral("!ext:png"));
    EXPECT_EQ(f[1].filterKey, QStringLiteral("kind"));
}

TEST(QueryPresentationTest, RemovingATermTidiesWhitespace) {
    const QString q = QStringLiteral("a  b   c");
    const auto terms = QP::terms(q);
    ASSERT_EQ(terms.size(), 3u);
    // The middle term sits at 3, after a run of two spaces and before a run of three, so the cut
    // joins both runs into one.
    EXPECT_EQ(QP::removing(terms[1], q), QStringLiteral("a c"));
    const QString one = QStringLiteral("  ext:pdf ");
    // An empty and a null QString compare equal, so this checks only that no text is left.
    EXPECT_EQ(QP::removing(QP::terms(one).at(0), one), QString());
    QueryTerm stranger;
    // The range ends at 45 while the query has 8 units, which triggers the early return.
    stranger.range = {5, 40};
    EXPECT_EQ(QP::removing(stranger, q), q) << "a term of another query changes nothing";
}

TEST(QueryPresentationTest, FilterErrorPointsAtTheTermHoldingTheByteOffset) {
    const QString q = QStringLiteral("a size:huge");
    EXPECT_EQ(QP::rangeForFilterError(0, q), std::nullopt);
    // Error 3 means byte offset 2, the "s" of "size:huge"; the result is the whole term, not just
    // the place of the error.
    EXPECT_EQ(QP::rangeForFilterError(3, q), (TextRange{2, 9}));
    EXPECT_EQ(QP::rangeForFilterError(2, q), std::nullopt) << "offset 1 is the space between terms";
    EXPECT_EQ(QP::rangeForFilterError(12, q), std::nullopt) << "the end of the query";
    EXPECT_EQ(QP::rangeForFilterError(40, q), std::nullopt) << "past the last byte";
    // "é" is two bytes but one UTF-16 unit; a cut inside it points nowhere.
    const QString accented = QStringLiteral("é size:x");
    // Byte offset 3 follows two bytes of "é" and one space, which is UTF-16 index 2.
    EXPECT_EQ(QP::rangeForFilterError(4, accented), (TextRange{2, 6}));
    // Byte offset 1 falls between the two bytes of "é".
    EXPECT_EQ(QP::rangeForFilterError(2, accented), std::nullopt);
}

TEST(QueryPresentationTest, FieldStylesTermsByKindAndUnderlinesTheRejectedFilter) {
    PresentationStyle style;
    style.fieldFont.setPointSize(20);
    style.accentInk = QColor(0, 0x76, 0x6B);
    style.accent = QColor(0, 0x85, 0x78);
    style.errorUnderline = Qt::red;
    style.label = Qt::black;
    style.secondaryLabel = Qt::gray;
    // Error 23 is byte offset 22, the colon of "size:x", whose term covers 18 to 23. The plain "a"
    // gets no format of its own, which is why the filter is at index 1.
    const auto styled =
        QP::attributedField(QStringLiteral("a ext:md \"b c\" !d size:x"), 23, style);
    // Base, filter, exact, negated, filter, then the underline.
    ASSERT_EQ(styled.formats.size(), 6);
    EXPECT_EQ(styled.formats[1].start, 2);
    EXPECT_EQ(styled.formats[1].format.foreground().color(), style.accentInk);
    // The comparison has a tolerance because QColor stores alpha as an integer, so 0.12 does not
    // come back exactly.
    EXPECT_NEAR(styled.formats[2].format.background().color().alphaF(), 0.12, 0.002);
    EXPECT_TRUE(styled.formats[3].format.fontStrikeOut());
    EXPECT_EQ(styled.formats[5].start, 18);
    EXPECT_EQ(styled.formats[5].length, 6);
    EXPECT_EQ(styled.formats[5].format.underlineColor(), QColor(Qt::red));
    EXPECT_EQ(QP::attributedField(QStringLiteral("a ext:md"), 0, style).formats.size(), 2)
        << "no underline";
}

// The engine counts a span in UTF-8 bytes; the decoder turns it into UTF-16
// units, and the list emphasises exactly the matched characters.
TEST(QueryPresentationTest, EngineByteSpansEmphasiseTheMatchedCharacters) {
    struct Case {
        const char* name;   // the file name
        const char* match;  // the matched part of it
    };
    // Each name has multi-byte characters before or inside the match. In "Résumé final.pdf",
    // "final" starts at byte 9 but at unit 7, so passing byte offsets through unconverted would
    // highlight the wrong part.
    const std::vector<Case> cases{
        {"Résumé final.pdf", "final"},
        {"Résumé final.pdf", "sumé"},
        {"報告書2024.txt", "告書"},
        {"trip 😀 photos.jpg", "😀 ph"},
        {"😀😀x.md", "x"},
    };
    for (const auto& c : cases) {
        const std::string path = std::string("/home/ann/") + c.name;
        const std::size_t nameAt = path.rfind('/') + 1;
        // The search covers the whole path, so a match string must not also occur in the directory
        // part; the subtraction would then wrap around.
        const std::size_t byteStart = path.find(c.match) - nameAt;
        tarnix_hit raw{};
        raw.path_offset = 0;
        raw.path_len = static_cast<std::uint32_t>(path.size());
        raw.name_offset = static_cast<std::uint32_t>(nameAt);
        raw.name_len = static_cast<std::uint32_t>(path.size() - nameAt);
        raw.span_start = 0;
        raw.span_count = 1;
        tarnix_span span{TARNIX_SPAN_NAME, 0, static_cast<std::uint16_t>(byteStart),
                         static_cast<std::uint16_t>(std::strlen(c.match))};
        tarnix_hits buffer{};
        // The buffer only points at these locals, so raw, span and path must stay alive and
        // unchanged until decodeHits() has returned.
        buffer.hits = &raw;
        buffer.count = 1;
        buffer.strings = path.data();
        buffer.strings_len = path.size();
        buffer.spans = &span;
        buffer.span_count = 1;
        const auto hits = engine_client::decodeHits(buffer);
        ASSERT_EQ(hits.size(), 1u);
        const QString name = QString::fromStdString(hits[0].basename);
        const auto ranges = QP::matchRanges(name, hits[0].spans, 0);
        // Exactly one range is required before ranges[0] is read; a span dropped as broken would
        // otherwise lead to an out-of-range access.
        ASSERT_EQ(ranges.size(), 1u) << c.name;
        EXPECT_EQ(name.mid(ranges[0].location, ranges[0].length), QString::fromUtf8(c.match))
            << c.name;
    }
}

TEST(QueryPresentationTest, MatchRangesClampAndDropBrokenSpans) {
    const QString text = QStringLiteral("a😀bc");  // the emoji is units 1 and 2
    using engine_client::Span;
    // The text has 5 units, so valid boundaries are 0, 1, 3, 4 and 5; position 2 is the middle of
    // the emoji.
    const std::vector<Span> spans{
        {0, 0, 0, 1},  // "a"
        {1, 0, 0, 1},  // another field
        {0, 0, 3, 9},  // runs past the end: cut
        {0, 0, 5, 1},  // starts at the end: dropped
        {0, 0, 2, 1},  // starts inside the emoji: dropped
        {0, 0, 0, 2},  // ends inside the emoji: dropped
        {0, 0, 1, 2},  // the emoji
    };
    // The cut span {3,2} comes before {1,2}: survivors keep their input order and are not sorted
    // by position.
    EXPECT_EQ(QP::matchRanges(text, spans, 0), (std::vector<TextRange>{{0, 1}, {3, 2}, {1, 2}}));
}

TEST(QueryPresentationTest, TheEngineClientReadsTheSameTerms) {
    // Covers a key behind "!", a phrase without a key, and quotes inside a filter value, where the
    // space must not split the term.
    const auto terms = QP::termReader()("!ext:png \"a b\" content:\"x y\"");
    ASSERT_EQ(terms.size(), 3u);
    EXPECT_EQ(terms[0].filterKey, "ext");
    EXPECT_EQ(terms[1].filterKey, std::nullopt);
    EXPECT_EQ(terms[2].text, "content:\"x y\"");
}

}  // namespace
}  // namespace tarnix::panel
