/*
 * These tests pin down how a draft becomes lines and headings, and how its words, characters and
 * phrases are counted and found. Most build an index over a small in-memory draft and read back
 * heading names, line spans or evidence; the rest call the checker's static functions directly.
 * Line spans are half-open and count from 0, while the lines in evidence labels count from 1.
 * Tests share no state, and long tables name the failing row in the assertion message.
 */
#include <gtest/gtest.h>

#include "assist/check/check_test_support.h"
#include "assist/check/draft_checker.h"

namespace tarnix::assist {
namespace {

using Checker = AssistDraftChecker;
using Index = AssistDraftChecker::DraftIndex;

// The fixed revision 5 is what the evidence test expects to find again as the passage's source
// revision. Leaving pages out gives a draft with no page information at all, not one with an empty
// list of pages.
AssistCheckInput draftOf(QString text, std::optional<std::vector<AssistPageSpan>> pages = {}) {
    AssistCheckInput input;
    input.id = Uuid::random();
    input.title = u"Draft"_qs;
    input.revision = 5;
    input.text = std::move(text);
    input.pages = std::move(pages);
    return input;
}

std::vector<QString> names(const Index& index) {
    std::vector<QString> out;
    for (const auto& h : index.headings()) out.push_back(h.name);
    return out;
}

// Each row sets one rule against its neighbour: eight words after a blank line make a plain
// heading and nine do not, and a plain line needs later text, so "Conclusion" with only blank
// lines after it is left out. "## The" is dropped although it has hashes, because its key is
// empty.
TEST(DraftIndexTest, Headings) {
    const struct {
        const char* name;
        const char16_t* text;
        std::vector<QString> headings;
    } cases[] = {
        {"markdown", u"## Methods ##\ntext", {u"Methods"_qs}},
        {"bold with a colon", u"**Budget:**\ntext", {u"Budget"_qs}},
        {"numbered", u"1. Introduction\ntext.", {u"1. Introduction"_qs}},
        {"numbered on the last line", u"Some text.\n2.1 The Methods", {u"2.1 The Methods"_qs}},
        {"plain, eight words after a blank",
         u"Intro text.\n\nOne two three four five six seven eight\nMore text follows here.",
         {u"One two three four five six seven eight"_qs}},
        {"plain, nine words",
         u"Intro text.\n\nOne two three four five six seven eight nine\nMore.",
         {}},
        {"plain, the last non-blank line", u"Intro text.\n\nConclusion\n\n", {}},
        {"plain after a heading",
         u"# Title\nSubtitle here\nBody text goes on.",
         {u"Title"_qs, u"Subtitle here"_qs}},
        {"plain after text without a stop", u"some words\nResults\nMore text.", {}},
        {"too long even with hashes", nullptr, {}},
        {"ends with a stop", u"Intro.\n\nThis ends.\nMore.", {}},
        {"lower-case start", u"Intro.\n\nresults\nMore.", {}},
        {"a key of nothing", u"Intro.\n\n## The\nMore.", {}},
    };
    for (const auto& c : cases) {
        // The row with null text gets a built line: "# " and 99 letters, 101 characters in all,
        // which is too long to be a heading whatever its marks.
        const QString text =
            c.text ? QString::fromUtf16(c.text) : u"# "_qs + QString(99, u'x') + u"\ntext"_qs;
        EXPECT_EQ(names(Index(draftOf(text))), c.headings) << c.name;
    }
    EXPECT_TRUE(Index(draftOf(QString())).headings().empty());
    // Empty text gives no lines, rather than one blank line.
    EXPECT_TRUE(Index(draftOf(QString())).lines().empty());
}

TEST(DraftIndexTest, KeysAndLookup) {
    // A key drops numbering, marks, accents, case and the article, so "2.1 The Methods" and a
    // plain "methods" meet. Text made only of such parts gives an empty key.
    const std::pair<const char16_t*, const char16_t*> keys[] = {
        {u"2.1 The Methods", u"methods"},
        {u"## Budget & Costs:", u"budget costs"},
        {u"IV. Results", u"results"},
        {u"Section 3 Timeline", u"timeline"},
        {u"Éléments", u"elements"},
        {u"ELEMENTS", u"elements"},
        {u"ＦＵＬＬ width", u"full width"},
        {u"b) Appendix", u"appendix"},
        {u"The", u""},
        {u"— & —", u""},
    };
    for (const auto& [text, key] : keys)
        EXPECT_EQ(Checker::headingKey(QStringView(text)), QString::fromUtf16(key))
            << QString::fromUtf16(text).toStdString();

    // "The Methods" has the key "methods". The first heading starts with that word, but the later
    // "2. Methods" has exactly that key, and an exact match wins over an earlier partial one.
    const Index index(draftOf(
        u"# Methods and materials\nx\n# 2. Methods\ny\n# Results of the first long trial run here\nz"_qs));
    EXPECT_EQ(index.heading(u"The Methods")->name, u"2. Methods"_qs);
    // Without the exact heading, one that begins with the asked words will do if few words follow
    // them: "Methods" leaves two over and is accepted.
    const Index noExact(
        draftOf(u"# Methods and materials\nx\n# Results of the first long trial run here\nz"_qs));
    EXPECT_EQ(noExact.heading(u"Methods")->name, u"Methods and materials"_qs);
    EXPECT_FALSE(noExact.heading(u"Results"));  // six more words
    // Asking for more of the heading leaves only "long trial run here", four words, so the same
    // heading that was refused above is now found.
    EXPECT_TRUE(noExact.heading(u"Results of the first"));
    // An empty key matches no heading, although every heading could be said to begin with it.
    EXPECT_FALSE(noExact.heading(u"the"));
}

TEST(DraftIndexTest, BodiesTextAndEvidence) {
    // The lines start at offsets 0, 4, 8, 12, 16, 20 and 26 of 30 characters. A range is a start
    // and a length, so page 1 holds the first four lines and page 2 begins at "# C" with the
    // remaining 14 characters.
    std::vector<AssistPageSpan> pages(2);
    const QString text = u"# A\none\ntwo\n# B\n# C\nthree\nfour"_qs;
    pages[0].number = 1;
    pages[0].range = {0, 16};
    pages[1].number = 2;
    pages[1].range = {16, text.size() - 16};
    const Index index(draftOf(text, pages));
    ASSERT_EQ(index.headings().size(), 3u);
    EXPECT_EQ(index.body(index.headings()[0]), (Checker::LineSpan{1, 3}));
    // "# B" is followed directly by "# C", so its body is an empty span placed just after its own
    // line.
    EXPECT_EQ(index.body(index.headings()[1]), (Checker::LineSpan{4, 4}));
    EXPECT_EQ(index.body(index.headings()[2]), (Checker::LineSpan{5, 7}));
    EXPECT_EQ(index.text({1, 3}), u"one\ntwo"_qs);
    EXPECT_EQ(index.text({4, 4}), QString());

    // An empty span has nothing to quote and gives no evidence.
    EXPECT_FALSE(index.evidence(u"E1.1"_qs, {2, 2}));
    const auto across = index.evidence(u"E1.1"_qs, {2, 6}, u"not counted"_qs);
    ASSERT_TRUE(across);
    EXPECT_EQ(across->label, u"draft page 1, line 3 to page 2, line 2, not counted"_qs);
    EXPECT_EQ(across->passage.id, u"E1.1"_qs);
    EXPECT_EQ(across->passage.lineStart, 3);
    // The passage's own line numbers both stay at 3 although its text runs over four lines; the
    // end on the second page is told by the label.
    EXPECT_EQ(across->passage.lineEnd, 3);
    EXPECT_EQ(across->passage.sourceRevision, 5);
    EXPECT_EQ(across->passage.text, u"two\n# B\n# C\nthree"_qs);
    EXPECT_EQ(index.evidence(u"E2.1"_qs, {5, 7})->label, u"draft page 2, lines 2–3"_qs);
}

TEST(DraftIndexTest, FindCountsPastItsLimit) {
    const Index index(draftOf(u"cat one\ncat two cat\nconcatenate\ncat\nCAT"_qs));
    const auto pattern = Checker::phrasePattern(u"cat");
    ASSERT_TRUE(pattern);
    // The limit holds back the places, not the count. The five are one on the first line, two on
    // the second and one on each of the last two; "concatenate" has no whole word to offer.
    const auto one = index.find(*pattern, 1, [] { return false; });
    ASSERT_TRUE(one);
    EXPECT_EQ(one->count, 5);
    EXPECT_EQ(one->places, (std::vector<Checker::LineSpan>{{0, 1}}));
    // The words of a phrase may be parted by a line break, so the place covers both lines.
    const auto across = index.find(*Checker::phrasePattern(u"one cat"), 3, [] { return false; });
    EXPECT_EQ(across->places, (std::vector<Checker::LineSpan>{{0, 2}}));
    // A stop gives no result at all, which callers can tell from a finished search that found
    // nothing.
    EXPECT_FALSE(index.find(*pattern, 3, [] { return true; }));
    // A word the draft lacks finds nothing, whatever the case.
    const auto absent = index.find(*Checker::phrasePattern(u"CAT dog"), 3, [] { return false; });
    ASSERT_TRUE(absent);
    EXPECT_EQ(absent->count, 0);
    EXPECT_TRUE(absent->places.empty());
    const auto quoted = index.find(*Checker::phrasePattern(u"cat’s"), 3, [] { return false; });
    EXPECT_EQ(quoted->count, 0);
    // The look goes by full case folding, as the search does.
    const Index german(draftOf(u"Die Straße, die STRASSE, FINE"_qs));
    // "ß" folds to "ss", so both spellings count.
    EXPECT_EQ(german.find(*Checker::phrasePattern(u"strasse"), 3, [] { return false; })->count, 2);
    EXPECT_EQ(german.find(*Checker::phrasePattern(u"ﬁne"), 3, [] { return false; })->count, 1);
}

TEST(DraftIndexTest, CountingWords) {
    // Han and kana characters count one each, so "日本語abc" is three and one more for the Latin run,
    // while Korean is counted by its spaces. A run without letters or digits counts nothing, and a
    // combining accent does not split a word.
    const std::pair<const char16_t*, qint64> cases[] = {
        {u"well-known don't 2,000", 3},
        {u"— & …", 0},
        {u"日本語", 3},
        {u"日本語abc", 4},
        {u"한국어 문장", 2},
        {u"", 0},
        {u"a\u00A0b\u2028c\u0085d", 4},
        {u"https://x.org/a?b=c", 1},
        {u"e\u0301t\u00E9", 1},
        {u"# Heading\n\ntext", 2},
    };
    for (const auto& [text, words] : cases)
        EXPECT_EQ(Checker::countWords(QStringView(text), [] { return false; }), words)
            << QString::fromUtf16(text).toStdString();
    const QString big(70000, u'a');
    int polls = 0;
    // The long text makes the counter ask whether to stop, and a yes at the first asking gives no
    // number.
    EXPECT_EQ(Checker::countWords(big, [&] { return ++polls == 1; }), std::nullopt);
    // A short text is counted to its end even though the callback would stop it.
    EXPECT_EQ(Checker::countWords(QStringView(u"x y"), [] { return true; }), 2);
}

TEST(DraftIndexTest, CountingCharacters) {
    // Characters are counted as a reader sees them: a letter with its accent or a joined family
    // emoji is one. Line and paragraph breaks count in neither column, while a tab counts as a
    // space.
    const struct {
        const char16_t* text;
        qint64 withSpaces, withoutSpaces;
    } cases[] = {
        {u"a b", 3, 2},
        {u"a\r\nb", 2, 2},
        {u"e\u0301", 1, 1},
        {u"👩‍👩‍👧 x", 3, 2},
        {u"a\u2029b\u0085c\tz", 5, 4},
        {u"", 0, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Checker::countCharacters(QStringView(c.text), false), c.withSpaces)
            << QString::fromUtf16(c.text).toStdString();
        EXPECT_EQ(Checker::countCharacters(QStringView(c.text), true), c.withoutSpaces)
            << QString::fromUtf16(c.text).toStdString();
    }
}

TEST(DraftIndexTest, PhrasePatterns) {
    // Phrases are taken literally, so "+" and brackets have no pattern meaning. Quote styles and
    // the width of gaps may differ, but a gap inside a word may not: "45" does not find "4 5".
    // Chinese text has no spaces to mark words, so "数据" is found inside a longer run.
    const struct {
        const char16_t* phrase;
        const char16_t* text;
        bool found;
    } cases[] = {
        {u"don't", u"I DON’T know", true},
        {u"“net zero”", u"a \"net   zero\" goal", true},
        {u"cat", u"concatenate", false},
        {u"cat", u"the cat.", true},
        {u"climate resilience", u"Climate\nresilience", true},
        {u"数据", u"大数据分析", true},
        {u"a+b (c)", u"so a+b (c) holds", true},
        {u"x.", u"x. y", true},
        // Letters and numbers of any case guard the ends, and U+0345, which
        // folds to a letter; words match under full case folding.
        {u"cat", u"Xcat", false},
        {u"cat", u"\u0345cat", false},
        {u"cat", u"cat\u0345", false},
        {u"Cat", u"(CAT)", true},
        {u"STRASSE", u"die Straße", true},
        {u"ﬁne", u"FINE", true},
        {u"climate resilience 45", u"climate resilience 4 5", false},
    };
    for (const auto& c : cases) {
        const auto pattern = Checker::phrasePattern(QStringView(c.phrase));
        ASSERT_TRUE(pattern) << QString::fromUtf16(c.phrase).toStdString();
        EXPECT_EQ(pattern->search(QStringView(c.text)), c.found)
            << QString::fromUtf16(c.phrase).toStdString() << " in "
            << QString::fromUtf16(c.text).toStdString();
    }
    // A phrase with nothing but white space gives no pattern, so callers must test the result
    // before searching.
    EXPECT_FALSE(Checker::phrasePattern(u""));
    EXPECT_FALSE(Checker::phrasePattern(u" \t\n"));
}

}  // namespace
}  // namespace tarnix::assist
