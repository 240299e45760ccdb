/*
 * Checks the comparison of two texts from end to end and piece by piece. Most tests make two
 * inputs, run the builder over them and read the rendered report or the fields of the comparison;
 * the others call the location, identifier and number helpers directly. The work limit and the
 * cancellation test are passed in, so a test can bring about a spent limit or a cancel without
 * waiting on a clock. The remaining budget and the incomplete flag describe work already done, so
 * they are read after the call that does it.
 */
#include "assist/compare_convert/comparison_builder.h"
#include "assist/compare_convert/test_print.h"

#include <gtest/gtest.h>

namespace tarnix::assist {
namespace {

using C = AssistComparison;
using Builder = C::Builder;
using Granularity = C::Granularity;

// Location and length count QString units. In “one\n\ftwo” the second page is (2, 5, 3): the line
// break is unit 3 and the form feed unit 4, and neither belongs to a page.
AssistPageSpan builderPage(int number, qsizetype location, qsizetype length) {
    AssistPageSpan p;
    p.number = number;
    p.range = {location, length};
    return p;
}

// Each call draws a new random id, so a test that checks ids has to keep the input it made, not
// build a second one. The revision is fixed at 1. Leaving out the pages gives a text without page
// data, which is not the same as an empty list of pages.
AssistComparisonInput input(const QString& title, const QString& text,
                            std::optional<std::vector<AssistPageSpan>> pages = std::nullopt) {
    return {Uuid::random(), title, 1, text, std::move(pages)};
}

// The cancellation test passed here answers false each time, so callers treat an empty result as a
// failure and assert on it before reading any field.
std::optional<C> compare(const AssistComparisonInput& a, const AssistComparisonInput& b,
                         C::Options options, std::int64_t workLimit = Builder::kModelWorkLimit) {
    return Builder(a, b, options, workLimit, [] { return false; }).build();
}

// The second value is ignoreSpacing. It matters to the line pass, which then numbers the
// normalised form of a line instead of the line itself.
const C::Options kLines{Granularity::lines, false};
const C::Options kLinesIgnoringSpacing{Granularity::lines, true};
const C::Options kWords{Granularity::words, false};

// Compares whole reports, so a change in wording, punctuation or blank lines fails here as well as
// a change in the diff. The expected line counts show that a final line break does not open
// another line: “alpha\nbeta one\ngamma\n” has 3 lines.
TEST(ComparisonBuilderTest, ReportsOfTwoTexts) {
    // Stops just before the line count of the original, since that is the first part of the
    // heading that differs between the cases.
    const QString header1 = u"Comparison by Tarnix of “A” (original, "_qs;
    const struct {
        const char* name;
        QString original;
        QString changed;
        C::Options options;
        std::int64_t workLimit;
        std::optional<std::vector<AssistPageSpan>> pagesA, pagesB;
        QString report;
    } cases[] = {
        {"identical",
         u"same\ntext"_qs,
         u"same\ntext"_qs,
         kLines,
         Builder::kModelWorkLimit,
         {},
         {},
         header1 + u"2 lines) with “B” (changed, 2 lines), line by line.\n"
                   u"No differences: the two texts are identical."_qs},
        {"one changed line with context",
         u"alpha\nbeta one\ngamma\n"_qs,
         u"alpha\nbeta two\ngamma\n"_qs,
         kLines,
         Builder::kModelWorkLimit,
         {},
         {},
         header1 + u"3 lines) with “B” (changed, 3 lines), line by line.\n"
                   u"1 change: 1 line removed, 1 line added.\n\n"
                   u"Change 1 of 1 — original line 2 → changed line 2\n"
                   u"  alpha\n- beta one\n+ beta two\n  gamma"_qs},
        {"lines added at the start",
         u"b\nc"_qs,
         u"a\nb\nc"_qs,
         kLines,
         Builder::kModelWorkLimit,
         {},
         {},
         header1 + u"2 lines) with “B” (changed, 3 lines), line by line.\n"
                   u"1 change: 0 lines removed, 1 line added.\n\n"
                   u"Change 1 of 1 — original at the start → changed line 1\n+ a\n  b"_qs},
        {"lines added after the last line",
         u"a\nb"_qs,
         u"a\nb\nc"_qs,
         kLines,
         Builder::kModelWorkLimit,
         {},
         {},
         header1 + u"2 lines) with “B” (changed, 3 lines), line by line.\n"
                   u"1 change: 0 lines removed, 1 line added.\n\n"
                   u"Change 1 of 1 — original after line 2 → changed line 3\n  b\n+ c"_qs},
        {"CR LF against LF",
         u"a\r\nb\r\n"_qs,
         u"a\nb\n"_qs,
         kLines,
         Builder::kModelWorkLimit,
         {},
         {},
         header1 + u"2 lines) with “B” (changed, 2 lines), line by line.\n"
                   u"No differences apart from line endings (Windows and Mac line breaks are not "
                   u"compared)."_qs},
        {"é in two Unicode forms, by lines",
         u"café au lait\n"_qs,
         u"cafe\u0301 au lait\n"_qs,
         kLines,
         Builder::kModelWorkLimit,
         {},
         {},
         header1 + u"1 line) with “B” (changed, 1 line), line by line.\n"
                   u"No visible differences: some characters are written in different Unicode "
                   u"forms (é as one character, or e plus an accent)."_qs},
        {"é in two Unicode forms, by words",
         u"café au lait\n"_qs,
         u"cafe\u0301 au lait\n"_qs,
         kWords,
         Builder::kModelWorkLimit,
         {},
         {},
         header1 + u"1 line) with “B” (changed, 1 line), word by word.\n"
                   u"No visible differences: some characters are written in different Unicode "
                   u"forms (é as one character, or e plus an accent)."_qs},
        {"spacing, ignored",
         u"a  b"_qs,
         u" a b"_qs,
         kLinesIgnoringSpacing,
         Builder::kModelWorkLimit,
         {},
         {},
         header1 + u"1 line) with “B” (changed, 1 line), line by line, ignoring spacing.\n"
                   u"No differences apart from spacing (ignored)."_qs},
        {"spacing, by words",
         u"a  b"_qs,
         u" a b"_qs,
         kWords,
         Builder::kModelWorkLimit,
         {},
         {},
         header1 + u"1 line) with “B” (changed, 1 line), word by word.\n"
                   u"No differences in the words. The texts differ only in spacing or line "
                   u"breaks."_qs},
        {"spacing, compared",
         u"a  b"_qs,
         u" a b"_qs,
         kLines,
         Builder::kModelWorkLimit,
         {},
         {},
         header1 + u"1 line) with “B” (changed, 1 line), line by line.\n"
                   u"1 change: 1 line removed, 1 line added; all only in spacing.\n\n"
                   u"Change 1 of 1 — original line 1 → changed line 1 (spacing only)\n"
                   u"- a  b\n+  a b"_qs},
        {"PDFs equal but between their pages", u"one\ntwo"_qs, u"one\n\ftwo"_qs, kLines,
         Builder::kModelWorkLimit, std::vector{builderPage(1, 0, 3), builderPage(2, 4, 3)},
         std::vector{builderPage(1, 0, 3), builderPage(2, 5, 3)},
         header1 + u"2 lines) with “B” (changed, 2 lines), line by line.\n"
                   u"No differences apart from page breaks."_qs},
        {"one word change of two replacements",
         u"one two three four"_qs,
         u"one 2 three 4"_qs,
         kWords,
         Builder::kModelWorkLimit,
         {},
         {},
         header1 + u"1 line) with “B” (changed, 1 line), word by word.\n"
                   u"1 change: 2 words removed, 2 words added. Line breaks and spacing are "
                   u"ignored.\n"
                   u"Numbers that differ: 2 added (change 1); 4 added (change 1)\n"
                   u"In each line, only the words inside [-…-] (removed) or {+…+} (added) "
                   u"differ; the words around them are unchanged.\n\n"
                   u"Change 1 of 1 — original line 1 → changed line 1\n"
                   u"- one [-two-] three [-four-]\n+ one {+2+} three {+4+}"_qs},
        {"numbers that changed",
         u"Total 1,200 units\nPrice 12.50 each"_qs,
         u"Total 1,250 units\nPrice 13.75 each"_qs,
         kLines,
         Builder::kModelWorkLimit,
         {},
         {},
         header1 + u"2 lines) with “B” (changed, 2 lines), line by line.\n"
                   u"1 change: 2 lines removed, 2 lines added.\n"
                   u"Numbers that differ: 1,200 → 1,250 (change 1); 12.50 → 13.75 (+1.25) "
                   u"(change 1)\n\n"
                   u"Change 1 of 1 — original lines 1–2 → changed lines 1–2\n"
                   u"- Total 1,200 units\n- Price 12.50 each\n"
                   u"+ Total 1,250 units\n+ Price 13.75 each"_qs},
        {"a region given up on the work limit",
         u"x\na\nb\nc\ny"_qs,
         u"x\nd\ne\nf\ny"_qs,
         kLines,
         1,
         {},
         {},
         header1 + u"5 lines) with “B” (changed, 5 lines), line by line.\n"
                   u"1 change: 3 lines removed, 3 lines added. Not compared line by line within "
                   u"the time limit, so shown as replaced whole: original lines 2–4, changed "
                   u"lines 2–4.\n\n"
                   u"Change 1 of 1 — original lines 2–4 → changed lines 2–4\n"
                   u"  x\n- a\n- b\n- c\n+ d\n+ e\n+ f\n  y"_qs},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<C> result =
            compare(input(u"A"_qs, c.original, c.pagesA), input(u"B"_qs, c.changed, c.pagesB),
                    c.options, c.workLimit);
        // Stops the test here on an empty result, because the next line dereferences it.
        ASSERT_TRUE(result);
        EXPECT_EQ(result->render(true), c.report);
    }
}

// Line mode counts the words in a separate step, while word mode takes the number of tokens from
// its own pass. Both have to agree, or the same text would show different totals depending on the
// granularity.
TEST(ComparisonBuilderTest, SidesCountLinesAndWordsInBothGranularities) {
    const AssistComparisonInput a = input(u"A"_qs, u"one two\nthree"_qs);
    // “one, two” counts as 3, because the comma is a token of its own. The page covers all 8 units
    // of the text, and having pages is what turns the last field of the side true.
    const AssistComparisonInput b =
        input(u"B"_qs, u"one, two"_qs, std::vector{builderPage(4, 0, 8)});
    for (const C::Options& options : {kLines, kWords}) {
        const std::optional<C> c = compare(a, b, options);
        ASSERT_TRUE(c);
        EXPECT_EQ(c->original, (C::Side{a.id, u"A"_qs, 1, 2, 3, false}));
        EXPECT_EQ(c->changed, (C::Side{b.id, u"B"_qs, 1, 1, 3, true}));
    }
}

// Here the cancel is already set when the builder is constructed, so the result must be empty even
// for texts this short.
TEST(ComparisonBuilderTest, CancelledGivesNothing) {
    for (const C::Options& options : {kLines, kWords}) {
        Builder builder(input(u"A"_qs, u"a\nb"_qs), input(u"B"_qs, u"a\nc"_qs), options,
                        Builder::kModelWorkLimit, [] { return true; });
        EXPECT_FALSE(builder.build());
    }
}

// A cancel is honoured inside each long step: cutting the line tables,
// numbering the lines, counting the words and comparing paired lines word by
// word. Each case answers true from one poll on, counted from the first; the
// builder must give nothing and ask no more than once after that.
TEST(ComparisonBuilderTest, ACancelIsHonouredInsideEachLongStep) {
    // 3,000 lines exceed the 1,024 lines numbered between two polls, so numbering polls several
    // times in each text. Every line differs from the one at its place in the other text, which
    // gives the in-line comparison work to do too.
    QString original, changed;
    for (int line = 0; line < 3'000; ++line) {
        original +=
            u"line "_qs + QString::number(line) + u" of the original text, long enough\n"_qs;
        changed += u"line "_qs + QString::number(line) + u" of the changed text, long enough\n"_qs;
    }
    for (const C::Options& options : {kLines, kWords}) {
        int total = 0;
        {
            // A dry run: the test counts its calls and answers false, since total starts at 0 and
            // only grows. It yields the number of polls in a full build, from which the cancel
            // points below are chosen.
            Builder counting(input(u"A"_qs, original), input(u"B"_qs, changed), options,
                             Builder::kModelWorkLimit, [&] { return ++total < 0; });
            ASSERT_TRUE(counting.build());
        }
        // Keeps the chosen points apart from zero: with 9 polls, total / 4 is 2 and total - 2 is
        // 7.
        ASSERT_GT(total, 8);
        // The points cover the first polls, the middle and the very last one. A cancel at the last
        // poll must still give nothing, although all the passes are finished by then.
        for (const int from : {1, 2, 3, total / 4, total / 2, total - 2, total}) {
            SCOPED_TRACE(from);
            int polls = 0;
            Builder builder(input(u"A"_qs, original), input(u"B"_qs, changed), options,
                            Builder::kModelWorkLimit, [&] { return ++polls >= from; });
            EXPECT_FALSE(builder.build());
            // One further poll is allowed because a caller may ask again on its way out: build()
            // tests before counting words and once more before it fills the result.
            EXPECT_LE(polls, from + 1);
        }
    }
}

TEST(ComparisonBuilderTest, HelpersOfThePasses) {
    // Runs of spaces and tabs shrink to one space, and those at either end disappear.
    EXPECT_EQ(C::spacingNormalised(u" a \tb  "_qs), u"a b"_qs);
    // A no-break space followed by an ideographic space becomes one plain space. The line break
    // and the em space U+2003 stay as they are, so a difference in those is not hidden by ignoring
    // spacing.
    EXPECT_EQ(C::spacingNormalised(u"a\u00A0\u3000b\n c\u2003d"_qs), u"a b\n c\u2003d"_qs);
    EXPECT_EQ(C::spacingNormalised(u"  "_qs), QString());

    const std::vector<AssistTextLine> table = AssistTextLines::lines(u"a\nb\nc"_qs);
    EXPECT_EQ(Builder::location({0, 0}, table), u"at the start"_qs);
    EXPECT_EQ(Builder::location({3, 3}, table), u"after line 3"_qs);
    EXPECT_EQ(Builder::location({1, 1}, table), u"after line 1"_qs);
    EXPECT_EQ(Builder::location({1, 3}, table), u"lines 2–3"_qs);
    EXPECT_EQ(Builder::location({0, 0}, {}), u"at the start"_qs);

    // Canonically equivalent texts share one id; others get the next number.
    AssistTextIds ids;
    EXPECT_EQ(ids.id(u"café"_qs), 0);
    EXPECT_EQ(ids.id(u"cafe\u0301"_qs), 0);
    // Canonical equivalence does not fold case, so the capital makes a new text.
    EXPECT_EQ(ids.id(u"Café"_qs), 1);
    EXPECT_EQ(ids.id(u"café"_qs), 0);

    // Texts handed over as temporaries are kept, so they are found again
    // after the table has grown; views are found under canonical equivalence
    // too. A cleared table numbers from 0 again.
    AssistTextIds many;
    // The temporaries use the decomposed é and the lookups below the composed one, so finding them
    // proves both that the table kept its own texts and that it matches by equivalence.
    for (int k = 0; k < 500; ++k) ASSERT_EQ(many.id(QString::number(k) + u"e\u0301"_qs), k);
    for (int k = 0; k < 500; ++k) {
        const QString composed = QString::number(k) + u"é"_qs;
        ASSERT_EQ(many.idOfView(composed), k);
    }
    const QString line = u"new 7é"_qs;
    // “new” is the 501st distinct text after numbers 0 to 499, so it gets 500. The other view,
    // “7é”, matches the stored eighth text and gets 7.
    EXPECT_EQ(many.idOfView(QStringView(line).first(3)), 500);
    EXPECT_EQ(many.idOfView(QStringView(line).sliced(4)), 7);
    many.clear();
    // After clear() numbers follow the order of asking again: “7é” becomes 0, and “0é”, which was
    // 0 before, becomes 1.
    EXPECT_EQ(many.idOfView(QStringView(line).sliced(4)), 0);
    EXPECT_EQ(many.id(u"7e\u0301"_qs), 0);
    EXPECT_EQ(many.id(u"0é"_qs), 1);
    EXPECT_EQ(many.idOfView(QStringView(line).first(3)), 2);
}

TEST(ComparisonBuilderTest, LinesAddedInTheMiddleAndWordsAtTheStart) {
    const std::optional<C> lines =
        compare(input(u"A"_qs, u"a\nb"_qs), input(u"B"_qs, u"a\nnew\nb"_qs), kLines);
    ASSERT_TRUE(lines);
    ASSERT_EQ(lines->changes.size(), 1u);
    // A pure insertion has no original passage, yet its original location is still filled in, so a
    // reader can find where the new line belongs.
    const C::Change& inserted = lines->changes[0];
    EXPECT_EQ(inserted.kind, C::Change::Kind::added);
    EXPECT_EQ(inserted.originalLocation, u"after line 1"_qs);
    EXPECT_FALSE(inserted.originalPassage);
    ASSERT_TRUE(inserted.changedPassage);
    EXPECT_EQ(inserted.changedPassage->id, u"C1b"_qs);
    EXPECT_EQ(inserted.changedPassage->text, u"new"_qs);

    const std::optional<C> words = compare(input(u"A"_qs, u"beta gamma\ndelta"_qs),
                                           input(u"B"_qs, u"alpha beta gamma\ndelta"_qs), kWords);
    ASSERT_TRUE(words);
    ASSERT_EQ(words->changes.size(), 1u);
    EXPECT_EQ(words->changes[0].originalLocation, u"at the start"_qs);
    EXPECT_EQ(words->changes[0].changedLocation, u"line 1"_qs);

    const std::optional<C> later = compare(input(u"A"_qs, u"beta gamma\ndelta"_qs),
                                           input(u"B"_qs, u"beta gamma\ndelta epsilon"_qs), kWords);
    ASSERT_TRUE(later);
    ASSERT_EQ(later->changes.size(), 1u);
    EXPECT_EQ(later->changes[0].originalLocation, u"in line 2"_qs);
    EXPECT_EQ(later->changes[0].kind, C::Change::Kind::added);
}

TEST(ComparisonBuilderTest, WordEditsFarApartAreSeparateChanges) {
    // Three equal words between two edits: two changes; two: one.
    const struct {
        QString changed;
        std::size_t changes;
    } cases[] = {
        {u"X b c d Y"_qs, 2},
        {u"X b c Y e"_qs, 1},
    };
    for (const auto& c : cases) {
        const std::optional<C> result =
            compare(input(u"A"_qs, u"a b c d e"_qs), input(u"B"_qs, c.changed), kWords);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->changes.size(), c.changes) << c.changed.toStdString();
    }
}

TEST(NumberChangesTest, PairsReplacedNumbersInOrder) {
    using N = C::NumberChange;
    // A null pointer stands for the missing side: null in from means a number that was added, null
    // in to one that was removed.
    const auto n = [](const char16_t* from, const char16_t* to) {
        return N{from ? std::optional<QString>(QString::fromUtf16(from)) : std::nullopt,
                 to ? std::optional<QString>(QString::fromUtf16(to)) : std::nullopt};
    };
    // Numbers in a replaced stretch pair up in order, and what is left over has no partner: 1, 2,
    // 3 against 7, 8 gives 1 → 7, 2 → 8 and 3 removed. An equal number inside such a stretch is
    // matched first, so 12.50 is not listed and 3 pairs with 4. Signs and parentheses stay as
    // written, including the minus sign U+2212.
    const struct {
        const char* name;
        QString original;
        QString changed;
        std::vector<N> numbers;
    } cases[] = {
        {"an amount in equal words",
         u"pay 1,200 now"_qs,
         u"pay 1,250 now"_qs,
         {n(u"1,200", u"1,250")}},
        {"three numbers replaced by two",
         u"alpha 1 beta 2 gamma 3"_qs,
         u"delta 7 epsilon 8"_qs,
         {n(u"1", u"7"), n(u"2", u"8"), n(u"3", nullptr)}},
        {"only added", u"price"_qs, u"price 5"_qs, {n(nullptr, u"5")}},
        {"only removed", u"price 5 each"_qs, u"price each"_qs, {n(u"5", nullptr)}},
        {"no digits", u"abc def"_qs, u"abc xyz"_qs, {}},
        {"sign at the start", u"-5 left"_qs, u"-6 left"_qs, {n(u"-5", u"-6")}},
        {"sign after a space", u"x = −5"_qs, u"x = +5"_qs, {n(u"−5", u"+5")}},
        {"a sign apart from the number", u"5 - 3"_qs, u"5 - 4"_qs, {n(u"3", u"4")}},
        {"parentheses", u"loss (1,200)"_qs, u"loss (1,300)"_qs, {n(u"(1,200)", u"(1,300)")}},
        {"an equal number in a replaced stretch",
         u"net 12.50 fee 3"_qs,
         u"gross 12.50 tax 4"_qs,
         {n(u"3", u"4")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The inputs are empty because numberChanges takes its two texts as arguments; the builder
        // supplies the limit and the cancellation test.
        Builder builder(input(u"A"_qs, {}), input(u"B"_qs, {}), kLines, Builder::kModelWorkLimit,
                        [] { return false; });
        EXPECT_EQ(builder.numberChanges(c.original, c.changed), c.numbers);
        EXPECT_FALSE(builder.numbersIncomplete());
    }
}

TEST(NumberChangesTest, AtTheWorkLimitEqualNumbersStayUnlistedAndTheSummarySaysSo) {
    // One long line of the same amount, a few words changed far apart: the
    // number diff gives up on its work limit and pairs numbers by place.
    QString original, changed;
    // There are no line breaks, so each text is a single line. Every 800th item is edited, which
    // makes 50 places where the changed text gains a word change and one more 12.50, for 40,050
    // amounts against 40,000.
    for (int k = 0; k < 40'000; ++k) {
        const bool edited = k % 800 == 0;
        original += u"item 12.50 "_qs;
        changed += edited ? u"thing 12.50 12.50 "_qs : u"item 12.50 "_qs;
    }
    Builder builder(input(u"A"_qs, original), input(u"B"_qs, changed), kLines,
                    Builder::kModelWorkLimit, [] { return false; });
    const std::optional<C> c = builder.build();
    ASSERT_TRUE(c);
    EXPECT_TRUE(builder.numbersIncomplete());
    EXPECT_TRUE(c->numbersIncomplete);
    // All amounts read 12.50, so pairing by place can put equal numbers together. Such a pair must
    // be dropped; an added number passes because its from is empty and differs from its to.
    for (const C::Change& change : c->changes)
        for (const C::NumberChange& number : change.numbers)
            EXPECT_NE(number.from, number.to) << number.from.value_or(u"-"_qs).toStdString();
    EXPECT_TRUE(c->summary().endsWith(
        u"Numbers were not all compared within the time limit, so some changed numbers may not "
        u"be listed."_qs))
        << c->summary().toStdString();
}

TEST(NumberChangesTest, NumberTokensJoinSignsAndParentheses) {
    // A sign or parentheses join a number when they touch it: “-5” is one token, while “5 - 3” and
    // “( 1 )” give three each. The empty text gives no tokens at all.
    const struct {
        QString text;
        std::vector<QString> texts;
        std::vector<bool> numbers;
    } cases[] = {
        {u"-5"_qs, {u"-5"_qs}, {true}},
        {u"x = -5"_qs, {u"x"_qs, u"="_qs, u"-5"_qs}, {false, false, true}},
        {u"5 - 3"_qs, {u"5"_qs, u"-"_qs, u"3"_qs}, {true, false, true}},
        {u"(1,200)"_qs, {u"(1,200)"_qs}, {true}},
        {u"( 1 )"_qs, {u"("_qs, u"1"_qs, u")"_qs}, {false, true, false}},
        {u""_qs, {}, {}},
    };
    for (const auto& c : cases) {
        std::vector<QString> texts;
        std::vector<bool> numbers;
        for (const C::Token& t : Builder::numberTokens(c.text)) {
            // The range must cover the joined sign or parentheses as well, so that cutting the
            // source text at it gives back exactly the token.
            EXPECT_EQ(c.text.mid(t.range.location, t.range.length), t.text);
            texts.push_back(t.text);
            numbers.push_back(t.isNumber);
        }
        EXPECT_EQ(texts, c.texts) << c.text.toStdString();
        EXPECT_EQ(numbers, c.numbers) << c.text.toStdString();
    }
    // (1,200) reads as no plain number, so no difference is written for it.
    EXPECT_FALSE(C::NumberChange::strict(u"(1,200)"_qs));
}

TEST(ComparisonBuilderTest, DetailDiffsShareOneBudget) {
    // Two unrelated texts of equal line count: every line is paired with the
    // line at its place, and each pair's in-line diff draws on the budget of
    // six times the work limit. Once it is spent, later pairs stay whole and
    // their numbers are not listed.
    QString original, changed;
    // The letters a and b keep the words of the two texts apart, and line * 100 + word keeps them
    // distinct between lines, as word stays below 60. No line or word is shared, so each in-line
    // diff is costly.
    for (int line = 0; line < 40; ++line) {
        for (int word = 0; word < 60; ++word) {
            original += u"a"_qs + QString::number(line * 100 + word) + u' ';
            changed += u"b"_qs + QString::number(line * 100 + word) + u' ';
        }
        original += QString::number(line) + u'\n';
        changed += QString::number(line + 1000) + u'\n';
    }
    // Gives a detail budget of 12,000 for 40 pairs of lines: enough to begin with the first pair,
    // too little for the last.
    const std::int64_t workLimit = 2000;
    Builder builder(input(u"A"_qs, original), input(u"B"_qs, changed), kLines, workLimit,
                    [] { return false; });
    const std::optional<C> c = builder.build();
    ASSERT_TRUE(c);
    EXPECT_LE(builder.detailBudget(), 0);
    ASSERT_EQ(c->changes.size(), 1u);
    const C::Change& change = c->changes[0];
    ASSERT_TRUE(change.allLines);
    // The removed lines come first, then the added ones: 40 and 40. That puts the last removed
    // line at index 39 and the last added one at index 79.
    const std::vector<C::DisplayLine>& lines = *change.allLines;
    ASSERT_EQ(lines.size(), 80u);
    // A line without in-line marks is one unchanged fragment, even though the line as a whole was
    // removed or added.
    const auto whole = [](const C::DisplayLine& line) {
        return line.fragments.size() == 1 && !line.fragments[0].changed;
    };
    EXPECT_FALSE(whole(lines.front())) << "the first pair is compared word by word";
    EXPECT_TRUE(whole(lines[39])) << "the last removed line stays whole";
    EXPECT_TRUE(whole(lines[79])) << "the last added line stays whole";
    // The list stays empty although the first pair was compared, and the incomplete flag is what
    // tells the reader that numbers may be absent.
    EXPECT_TRUE(change.numbers.empty());
    EXPECT_TRUE(c->numbersIncomplete);

    // The same texts with the budget untouched compare every pair.
    Builder generous(input(u"A"_qs, original), input(u"B"_qs, changed), kLines,
                     Builder::kModelWorkLimit, [] { return false; });
    const std::optional<C> full = generous.build();
    ASSERT_TRUE(full);
    // The same last removed line is now split, which shows that it stayed whole above because of
    // the budget and not because of its text.
    EXPECT_FALSE(whole((*full->changes[0].allLines)[39]));
    EXPECT_FALSE(full->changes[0].numbers.empty());
    EXPECT_FALSE(full->numbersIncomplete);
}

// Word by word, the counts are of words: a colon, a dash or a full stop is
// compared like a word but not counted as one.
TEST(ComparisonBuilderTest, WordCountsLeaveOutMarks) {
    // In the second case 30, no and discount are removed and the dash is left out, giving 3, with
    // 60 as the 1 word added. In the third a colon becomes a semicolon: still 1 change, but with 0
    // words on both sides.
    const struct {
        QString original, changed, summary;
    } cases[] = {
        {u"Fee due."_qs, u"Fee due. Note: pay by card or cash before the end."_qs,
         u"1 change: 0 words removed, 9 words added. Line breaks and spacing are ignored."_qs},
        {u"Terms: net 30 — no discount."_qs, u"Terms: net 60."_qs,
         u"1 change: 3 words removed, 1 word added. Line breaks and spacing are ignored."_qs},
        {u"Pay now: today."_qs, u"Pay now; today."_qs,
         u"1 change: 0 words removed, 0 words added. Line breaks and spacing are ignored."_qs},
    };
    for (const auto& c : cases) {
        const std::optional<C> result =
            compare(input(u"A"_qs, c.original), input(u"B"_qs, c.changed), kWords);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->summary(), c.summary) << c.changed.toStdString();
    }
}

}  // namespace
}  // namespace tarnix::assist
