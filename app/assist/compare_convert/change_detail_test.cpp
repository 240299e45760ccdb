/*
 * Checks how a comparison builder turns ranges of lines or words into displayable changes. Small
 * helpers wrap plain strings as inputs and builders, and the tests then pass hand-written ranges,
 * so the results depend on how a range is presented and not on how differences are found. Ranges
 * count from zero and exclude their end, while the expected locations and passage lines count from
 * one. The tests go from pairing lines, through shortening, inline words, context and page
 * passages, to word changes printed as plain text.
 */
#include "assist/compare_convert/comparison_builder.h"
#include "assist/compare_convert/test_print.h"

#include <gtest/gtest.h>

namespace tarnix::assist {
namespace {

using C = AssistComparison;
using Builder = C::Builder;
using Kind = C::DisplayLine::Kind;
using Pairs = std::vector<std::pair<std::size_t, std::size_t>>;

// The revision is fixed at 3 because the passage test expects that number back as sourceRevision.
// The identifier is new on each call, so two inputs never count as the same text by id.
AssistComparisonInput input(const QString& text,
                            std::optional<std::vector<AssistPageSpan>> pages = std::nullopt) {
    return {Uuid::random(), u"T"_qs, 3, text, std::move(pages)};
}

Builder builder(const QString& a, const QString& b, bool ignoreSpacing = false) {
    return Builder(input(a), input(b), {C::Granularity::lines, ignoreSpacing},
                   Builder::kModelWorkLimit, [] { return false; });
}

// Lines are joined without a final line break, so the text has exactly as many lines as the count:
// a stem "old " with 3 gives "old 1", "old 2", "old 3". The ranges used below rely on this.
QString numbered(const QString& stem, int count) {
    QStringList lines;
    for (int k = 1; k <= count; ++k) lines.push_back(stem + QString::number(k));
    return lines.join(u'\n');
}

bool anyChanged(const C::DisplayLine& line) {
    for (const C::Fragment& f : line.fragments)
        if (f.changed) return true;
    return false;
}

// Except for the first case, the two sides differ in length, which keeps pairing by position out
// and lets similarity decide. "alpha beta gamma" shares 3 words with a line of 4, so its score is
// 2 × 3 / 7, about 0.86, and it pairs. "a b c d e" and "a q r s t" share one word, 2 × 1 / 10 =
// 0.2, and stay apart.
TEST(ChangeDetailTest, Pairing) {
    const struct {
        const char* name;
        std::vector<QString> removed;
        std::vector<QString> added;
        Pairs pairs;
    } cases[] = {
        {"equal counts pair by position, alike or not",
         {u"one"_qs, u"two"_qs, u"three"_qs},
         {u"x"_qs, u"y"_qs, u"z"_qs},
         {{0, 0}, {1, 1}, {2, 2}}},
        {"only a similar pair",
         {u"alpha beta gamma"_qs, u"zzz"_qs},
         {u"qqq"_qs, u"alpha beta gamma delta"_qs, u"www"_qs},
         {{0, 1}}},
        {"below the threshold", {u"a b c d e"_qs, u"x"_qs}, {u"a q r s t"_qs}, {}},
        {"empty lines are alike", {u""_qs, u"x"_qs}, {u""_qs}, {{0, 0}}},
        {"nothing removed", {}, {u"a"_qs}, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(Builder::pair(c.removed, c.added), c.pairs) << c.name;

    // Over 40,000 cells nothing is paired, even identical lines.
    const std::vector<QString> many(201, u"same words"_qs), fewer(200, u"same words"_qs);
    // 201 × 200 makes 40,200 cells, just over the limit. The unequal counts matter, as equal ones
    // could be paired by position.
    EXPECT_TRUE(Builder::pair(many, fewer).empty());

    // Two empty bags would divide zero by zero, so their score is defined as 1. That is what lets
    // two empty lines pair in the table above.
    EXPECT_EQ(Builder::dice(Builder::wordBag(u""_qs), Builder::wordBag(u""_qs)), 1.0);
    EXPECT_EQ(Builder::dice(Builder::wordBag(u"a b"_qs), Builder::wordBag(u""_qs)), 0.0);
    // Repeats count: the bags hold 3 words each and share one "a" and one "b", giving 4 / 6. With
    // plain sets the first side would have 2 words and the score would be 4 / 5.
    EXPECT_EQ(Builder::dice(Builder::wordBag(u"a a b"_qs), Builder::wordBag(u"a b c"_qs)),
              2.0 * 2 / 6);
}

// A shortened change shows 60 lines in these cases. Each side gets 30, and what a short side
// leaves over goes to the other: with 100 removed and 10 added, 10 and 50 are shown and 50
// omitted. The location names the hidden lines counted from one, so 30 shown of 201 gives 31–201.
TEST(ChangeDetailTest, LongLineChangesAreShortened) {
    const struct {
        int removed, added;
        std::size_t shownRemoved, shownAdded;
        int omitted;
        std::optional<QString> where;
    } cases[] = {
        {3, 3, 3, 3, 0, std::nullopt},
        {201, 200, 30, 30, 341, u"original lines 31–201 and changed lines 31–200"_qs},
        {100, 10, 50, 10, 50, u"original lines 51–100"_qs},
        {10, 100, 10, 50, 50, u"changed lines 51–100"_qs},
        {100, 100, 30, 30, 140, u"original lines 31–100 and changed lines 31–100"_qs},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.removed << " × " << c.added);
        Builder b = builder(numbered(u"old "_qs, c.removed), numbered(u"new "_qs, c.added));
        const C::Change change = *b.lineChange(1, {0, c.removed}, {0, c.added});
        std::size_t removed = 0, added = 0;
        for (const C::DisplayLine& line : change.lines) {
            removed += line.kind == Kind::removed;
            added += line.kind == Kind::added;
        }
        EXPECT_EQ(removed, c.shownRemoved);
        EXPECT_EQ(added, c.shownAdded);
        EXPECT_EQ(change.omitted, c.omitted);
        EXPECT_EQ(change.omittedLocation, c.where);
        // The full list exists only when something was left out. It holds removed and added lines
        // without context, because each change here covers its whole text.
        EXPECT_EQ(change.allLines.has_value(), c.omitted > 0);
        if (change.allLines) {
            EXPECT_EQ(change.allLines->size(), std::size_t(c.removed + c.added));
        }
        // The counts describe the whole change, not the part that is shown.
        EXPECT_EQ(change.removedCount, c.removed);
        EXPECT_EQ(change.addedCount, c.added);
    }
    // Unpaired (201 × 200): every line whole.
    Builder b = builder(numbered(u"old "_qs, 201), numbered(u"old "_qs, 200) + u" more"_qs);
    const C::Change unpaired = *b.lineChange(1, {0, 201}, {0, 200});
    for (const C::DisplayLine& line : *unpaired.allLines) EXPECT_FALSE(anyChanged(line));
}

// Every case has one line on each side, so the two pair by position however little they share. An
// inserted word takes its following space with it, as in "red ", and neighbouring unchanged pieces
// are merged into one fragment.
TEST(ChangeDetailTest, InlineWordsOfPairedLines) {
    // Both strings are 4,001 units long, one over the limit, and differ only in the last letter.
    // The expected fragments are unmarked although the lines differ, which shows that words were
    // not compared.
    const QString longA = QString(4001, u'a');
    const QString longB = QString(4000, u'a') + u'b';
    const struct {
        const char* name;
        QString removed, added;
        bool ignoreSpacing;
        std::vector<C::Fragment> removedFragments, addedFragments;
        bool spacingOnly;
    } cases[] = {
        {"one word changed",
         u"the red car"_qs,
         u"the blue car"_qs,
         false,
         {{u"the "_qs, false}, {u"red"_qs, true}, {u" car"_qs, false}},
         {{u"the "_qs, false}, {u"blue"_qs, true}, {u" car"_qs, false}},
         false},
        // The kept words around the insertion stay one piece.
        {"a word added",
         u"the car"_qs,
         u"the red car"_qs,
         false,
         {{u"the car"_qs, false}},
         {{u"the "_qs, false}, {u"red "_qs, true}, {u"car"_qs, false}},
         false},
        {"a line over 4,000 units stays whole",
         longA,
         longB,
         false,
         {{longA, false}},
         {{longB, false}},
         false},
        {"spacing only, compared",
         u"a  b"_qs,
         u"a b"_qs,
         false,
         {{u"a"_qs, false}, {u"  "_qs, true}, {u"b"_qs, false}},
         {{u"a"_qs, false}, {u" "_qs, true}, {u"b"_qs, false}},
         true},
        {"other spacing, ignored",
         u"a\u2003b"_qs,
         u"a b"_qs,
         true,
         {{u"a\u2003b"_qs, false}},
         {{u"a b"_qs, false}},
         false},
        {"an empty line against words",
         u"\n"_qs,
         u"new"_qs,
         false,
         {{u""_qs, false}},
         {{u"new"_qs, true}},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Builder b = builder(c.removed, c.added, c.ignoreSpacing);
        const C::Change change = *b.lineChange(4, {0, 1}, {0, 1});
        // The indexing below needs both lines. The removed line comes first and the added one
        // second.
        ASSERT_EQ(change.lines.size(), 2u);
        EXPECT_EQ(change.lines[0].fragments, c.removedFragments);
        EXPECT_EQ(change.lines[1].fragments, c.addedFragments);
        // This is set only where spacing is compared and is the sole difference. When spacing is
        // ignored, the em space and the plain space count as equal, so nothing is marked and the
        // flag stays false.
        EXPECT_EQ(change.spacingOnly, c.spacingOnly);
        EXPECT_EQ(change.kind, C::Change::Kind::changed);
    }
}

TEST(ChangeDetailTest, ContextAndPassagesOfALineChange) {
    // Page 1 "intro\nold line\nend", page 2 "p2 first\np2 second".
    const QString a = u"intro\nold line\nend\fp2 first\np2 second"_qs;
    const QString b = u"intro\nnew line\nend\fp2 first\np2 changed"_qs;
    // A page range is a start and a length, and the form feed belongs to neither page. In the
    // original text it sits at 18, so page 1 is {0, 18} and page 2 is {19, 18} of 37 units.
    const auto pages = [](const QString& text) {
        const qsizetype split = text.indexOf(u'\f');
        AssistPageSpan one, two;
        one.number = 1;
        one.range = {0, split};
        two.number = 2;
        two.range = {split + 1, text.size() - split - 1};
        return std::vector{one, two};
    };
    Builder builder(input(a, pages(a)), input(b, pages(b)), {}, Builder::kModelWorkLimit,
                    [] { return false; });
    // The first argument numbers the change and returns in the passage ids, "C12a" for the
    // original and "C12b" for the changed text.
    const C::Change first = *builder.lineChange(12, {1, 2}, {1, 2});
    // One context line, the removed line, the added line and one more context line.
    ASSERT_EQ(first.lines.size(), 4u);
    EXPECT_EQ(first.lines.front(), (C::DisplayLine{Kind::context, {{u"intro"_qs, false}}}));
    EXPECT_EQ(first.lines.back(), (C::DisplayLine{Kind::context, {{u"end"_qs, false}}}));
    EXPECT_EQ(first.originalLocation, u"page 1, line 2"_qs);
    ASSERT_TRUE(first.originalPassage && first.changedPassage);
    EXPECT_EQ(first.originalPassage->id, u"C12a"_qs);
    EXPECT_EQ(first.changedPassage->id, u"C12b"_qs);
    EXPECT_EQ(first.originalPassage->text, u"old line"_qs);
    EXPECT_EQ(first.originalPassage->page, 1);
    EXPECT_EQ(first.originalPassage->lineStart, 2);
    EXPECT_EQ(first.originalPassage->sourceRevision, 3);

    // The last line of the original: context before only.
    const C::Change last = *builder.lineChange(2, {4, 5}, {4, 5});
    ASSERT_EQ(last.lines.size(), 3u);
    EXPECT_EQ(last.lines.front().text(), u"p2 first"_qs);
    EXPECT_EQ(last.changedPassage->text, u"p2 changed"_qs);
    EXPECT_EQ(last.changedPassage->page, 2);
    EXPECT_EQ(last.changedPassage->lineStart, 2);
    EXPECT_EQ(last.changedLocation, u"page 2, line 2"_qs);

    // Lines added after the last original line: no passage of the original.
    const C::Change appended = *builder.lineChange(3, {5, 5}, {4, 5});
    // The original range {5, 5} is empty and marks a position behind the last line. That makes the
    // change a pure addition, located after the line before it.
    EXPECT_EQ(appended.kind, C::Change::Kind::added);
    EXPECT_FALSE(appended.originalPassage);
    EXPECT_EQ(appended.originalLocation, u"after page 2, line 2"_qs);
    ASSERT_EQ(appended.lines.size(), 2u);
    EXPECT_EQ(appended.lines.front().kind, Kind::context);
}

// The group's positions are indexes into the tokens of the two whole texts, and spaces do not
// count as tokens. In "start w1 w2", index 1 is w1. The texts given to the builder and to tokens()
// must therefore be the same.
C::Change wordChangeOf(const QString& a, const QString& b, const Builder::WordGroup& group,
                       std::optional<std::vector<AssistPageSpan>> pagesA = std::nullopt) {
    Builder builder(input(a, std::move(pagesA)), input(b), {C::Granularity::words, false},
                    Builder::kModelWorkLimit, [] { return false; });
    const auto ta = C::tokens(a, {0, a.size()}, false);
    const auto tb = C::tokens(b, {0, b.size()}, false);
    return builder.wordChange(1, ta, tb, group);
}

TEST(ChangeDetailTest, WordChanges) {
    C comparison;
    comparison.options.granularity = C::Granularity::words;

    // 301 words replaced by one: the removed side keeps 200 and 50 of them.
    QStringList words;
    for (int k = 1; k <= 301; ++k) words.push_back(u"w"_qs + QString::number(k));
    const C::Change longChange =
        wordChangeOf(u"start "_qs + words.join(u' ') + u" end"_qs, u"start X end"_qs,
                     {{1, 302}, {1, 2}, {{1, 302}}, {{1, 2}}});
    // 200 words from the front and 50 from the back remain of 301, so w201 to w251, 51 words, are
    // replaced by the note.
    EXPECT_EQ(longChange.omitted, 51);
    EXPECT_EQ(longChange.omittedLocation, u"the middle of original line 1"_qs);
    ASSERT_EQ(longChange.lines.size(), 2u);
    const QString shown = comparison.plain(longChange.lines[0]);
    EXPECT_TRUE(shown.startsWith(u"- start [-w1 w2 "_qs)) << shown.toStdString();
    EXPECT_TRUE(shown.contains(u" w200-] … 51 more words … [-w252 "_qs)) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(u" w301-] end"_qs)) << shown.toStdString();
    EXPECT_EQ(comparison.plain(longChange.lines[1]), u"+ start {+X+} end"_qs);
    ASSERT_TRUE(longChange.allLines);
    EXPECT_TRUE(comparison.plain((*longChange.allLines)[0]).contains(u" w201 w202 "_qs));
    EXPECT_EQ(longChange.removedCount, 301);
    EXPECT_EQ(longChange.addedCount, 1);
    // The comparison was only used for printing so far. It needs the change in its list before
    // render() can close with the omission note.
    comparison.changes = {longChange};
    EXPECT_TRUE(comparison.render(false).endsWith(
        u"… 51 more words in this change (the middle of original line 1) are not included"_qs));

    // A change across a line break shows a space in its place.
    const C::Change across = wordChangeOf(u"alpha beta\ngamma delta"_qs, u"alpha delta"_qs,
                                          {{1, 3}, {1, 1}, {{1, 3}}, {}});
    // The changed range {1, 1} is empty, so there is a removed line and no added one.
    ASSERT_EQ(across.lines.size(), 1u);
    EXPECT_EQ(comparison.plain(across.lines[0]), u"- alpha [-beta gamma-] delta"_qs);
    EXPECT_EQ(across.kind, C::Change::Kind::removed);
    EXPECT_EQ(across.originalLocation, u"lines 1–2"_qs);
    EXPECT_EQ(across.changedLocation, u"in line 1"_qs);
    ASSERT_TRUE(across.originalPassage);
    // The passage takes in whole lines, so it also holds "alpha" and "delta", which did not
    // change.
    EXPECT_EQ(across.originalPassage->text, u"alpha beta\ngamma delta"_qs);
    EXPECT_FALSE(across.changedPassage);

    // Five words of context on each side, and passages on the right page.
    AssistPageSpan one, two;
    one.number = 1;
    one.range = {0, 5};
    two.number = 2;
    // The page starts at 6, after "cover" and the form feed, and its two lines of 15 units plus a
    // line break make 31.
    two.range = {6, 31};
    const QString paged = u"cover\fa b c d e f g h\ni j k l m n o p"_qs;
    const C::Change context =
        wordChangeOf(paged, u"cover a b c d e f g h i j k L m n o p"_qs,
                     {{12, 13}, {12, 13}, {{12, 13}}, {{12, 13}}}, std::vector{one, two});
    // Context counts words and crosses the line break, so "g h" comes from the line above. Only
    // four words follow because the text ends there.
    EXPECT_EQ(comparison.plain(context.lines[0]), u"- g h i j k [-l-] m n o p"_qs);
    EXPECT_EQ(context.originalLocation, u"page 2, line 2"_qs);
    ASSERT_TRUE(context.originalPassage);
    EXPECT_EQ(context.originalPassage->id, u"C1a"_qs);
    EXPECT_EQ(context.originalPassage->page, 2);
    EXPECT_EQ(context.originalPassage->lineStart, 2);
    EXPECT_EQ(context.originalPassage->text, u"i j k l m n o p"_qs);
    EXPECT_EQ(context.changedPassage->id, u"C1b"_qs);
    EXPECT_EQ(context.changedPassage->text, u"cover a b c d e f g h i j k L m n o p"_qs);
}

}  // namespace
}  // namespace tarnix::assist
