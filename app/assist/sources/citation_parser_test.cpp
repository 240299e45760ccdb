/*
 * Runs the parser's functions over tables of short texts and compares what they return with lists
 * written out by hand. The first tests take the building blocks one at a time: ids, the split into
 * sent and not sent, number tokens, quotations, sentences and claims. The last two put whole
 * answers through the support check, first with small passages for each case, then with one shared
 * set of passages. The tests share no state and can run in any order.
 */
#include "assist/sources/citation_parser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace tarnix::assist {
namespace {

using Claim = CitationParser::Claim;

// Reads each literal up to its terminating null, as no length is passed.
std::vector<QString> strings(std::initializer_list<const char16_t*> list) {
    std::vector<QString> out;
    for (const char16_t* s : list) out.push_back(QString::fromUtf16(s));
    return out;
}

// Each mark goes straight to ids, so the expression that finds marks in a text plays no part here.
TEST(CitationParserTest, MarksExpandIntoIds) {
    struct Case {
        const char16_t* mark;
        std::vector<QString> ids;
    };
    // The widest range that is filled: 21 - 1 is 20, the limit, so each id from P1 to P21 is
    // expected. In the table "[P1–P30]" differs by 29 and keeps its two ends.
    std::vector<QString> oneToTwentyOne;
    for (int i = 1; i <= 21; ++i) oneToTwentyOne.push_back(u"P"_qs + QString::number(i));
    // Falling and equal ranges are not filled: "[P5–P3]" keeps its order, and "[P4–P4]" reads 4
    // twice and drops the repeat. "[P2, P2, 4]" shows a later number without its P.
    const Case cases[] = {
        {u"[P3–P5]", strings({u"P3", u"P4", u"P5"})},
        {u"[P3-5]", strings({u"P3", u"P4", u"P5"})},
        {u"[P3 — P5]", strings({u"P3", u"P4", u"P5"})},
        {u"[P5–P3]", strings({u"P5", u"P3"})},
        {u"[P1–P30]", strings({u"P1", u"P30"})},
        {u"[P1–P21]", oneToTwentyOne},
        {u"[P2, P2, 4]", strings({u"P2", u"P4"})},
        {u"[p3]", strings({u"P3"})},
        {u"[P3 AND P4]", strings({u"P3", u"P4"})},
        {u"[P3; P9]", strings({u"P3", u"P9"})},
        {u"[P007]", strings({u"P7"})},
        {u"[P4–P4]", strings({u"P4"})},
        {u"[P99999999999999999999, P2]", strings({u"P2"})},  // too large to read: skipped
        {u"[P١٢]", {}},                                      // other digits are not read
    };
    for (const Case& c : cases)
        EXPECT_EQ(CitationParser::ids(QString::fromUtf16(c.mark)), c.ids)
            << QString::fromUtf16(c.mark).toStdString();
}

TEST(CitationParserTest, ValidateSplitsSentFromNotSent) {
    struct Case {
        const char16_t* answer;
        std::vector<QString> valid, invalid;
    };
    // In the second case "[P2–P4]" brings P3 in before the later "[P3, P10]" names it again, so it
    // is listed once. "[P1–P25]" spans 24, more than 20, and gives two ids. None of the brackets
    // in the "Not marks" line fits: no digit, another letter, a dangling "and", round brackets, no
    // close.
    const Case cases[] = {
        {u"No citations here.", {}, {}},
        {u"Costs rose [P2–P4] [P9]. Again [P3, P10].", strings({u"P2", u"P3", u"P9"}),
         strings({u"P4", u"P10"})},
        {u"See [p9] and [P2 and P3].", strings({u"P9", u"P2", u"P3"}), {}},
        {u"Not marks: [P], [X3], [P3 and], (P3), [P3", {}, {}},
        {u"[P1–P25]", {}, strings({u"P1", u"P25"})},
    };
    const std::unordered_set<QString> sent{u"P2"_qs, u"P3"_qs, u"P9"_qs};
    for (const Case& c : cases) {
        const AssistCitations citations =
            CitationParser::validate(QString::fromUtf16(c.answer), sent);
        EXPECT_EQ(citations.valid, c.valid) << QString::fromUtf16(c.answer).toStdString();
        EXPECT_EQ(citations.invalid, c.invalid) << QString::fromUtf16(c.answer).toStdString();
        // validate gets no passage texts, so it has nothing to judge support by.
        EXPECT_TRUE(citations.unsupported.empty());
    }
}

TEST(CitationParserTest, NumberTokens) {
    struct Case {
        const char16_t* text;
        std::vector<QString> tokens;
    };
    // A letter refuses a number when it stands before it, not after: "2x" gives 2 while "x2" gives
    // nothing. A hyphen neither joins nor refuses, so "2024-05-01" gives three tokens, whereas the
    // dots of "12.05.2024" leave none.
    const Case cases[] = {
        {u"$1,200.50", strings({u"1,200.50"})},
        {u"1.2.3 and 12.05.2024", {}},
        {u"2024-05-01", strings({u"2024", u"05", u"01"})},
        {u".5 P3 x2 é4", {}},
        {u"2x", strings({u"2"})},
        {u"3.5% of 1,200 or 1200, then 7.", strings({u"3.5", u"1,200", u"1200", u"7"})},
        {u"1,2,3 and 4,", strings({u"1,2,3", u"4"})},
        {u"(42)", strings({u"42"})},
        {u"\U0001D400"
         u"9",
         strings({u"9"})},  // a surrogate before the digit is no letter
    };
    for (const Case& c : cases)
        EXPECT_EQ(CitationParser::numberTokens(QString::fromUtf16(c.text)), c.tokens)
            << QString::fromUtf16(c.text).toStdString();
}

TEST(CitationParserTest, QuotationsAndSentences) {
    struct QuoteCase {
        const char16_t* text;
        std::vector<QString> quotes;
    };
    const QuoteCase quotes[] = {
        {u"He said “net income” twice", strings({u"net income"})},
        {u"\"a\" and « b » and \"  \"", strings({u"a", u"b"})},
        {u"“never closed", {}},
        {u"“one” “two”", strings({u"one", u"two"})},
    };
    for (const QuoteCase& c : quotes)
        EXPECT_EQ(CitationParser::quotations(QString::fromUtf16(c.text)), c.quotes);

    // The dot in 3.5 has a digit after it and ends nothing. "Done!" ends before the line break,
    // which then forms a blank piece and is dropped. After "[P3]" the \r ends the sentence and
    // stays in it, and the \n after it is blank.
    const QString text = u"It is 3.5 m. Done!\nNext? [P3]\r\n\n  \nEnd"_qs;
    std::vector<QString> got;
    for (const auto& s : CitationParser::sentences(text)) {
        // Ranges must index the original text even after blank pieces were left out.
        EXPECT_EQ(text.mid(s.range.location, s.range.length), s.text);
        got.push_back(s.text);
    }
    EXPECT_EQ(got, strings({u"It is 3.5 m.", u" Done!", u"Next?", u" [P3]\r", u"End"}));
}

TEST(CitationParserTest, ClaimsAndCitationOnlySentences) {
    // Removing the mark leaves two spaces before the comma, and these go as well. The 12 inside
    // the quotation is expected twice, once as a number and once within the quote, with numbers
    // listed first.
    const std::vector<Claim> claims =
        CitationParser::claimStrings(u"Revenue was 1,200 [P3] , up “12%” ."_qs);
    const std::vector<Claim> expected{{Claim::Kind::number, u"1,200"_qs},
                                      {Claim::Kind::number, u"12"_qs},
                                      {Claim::Kind::quote, u"12%"_qs}};
    EXPECT_EQ(claims, expected);
    // A mark's digits are no claim.
    EXPECT_TRUE(CitationParser::claimStrings(u"See [P12]."_qs).empty());

    struct Case {
        const char16_t* sentence;
        bool citationOnly;
    };
    // A full stop left after the marks is text, so "[P3]." is not marks alone; empty and blank
    // input fail for want of a mark.
    const Case cases[] = {
        {u"[P3]", true},   {u" [P3] [P4]\n", true}, {u"[P3] .", false},
        {u"[P3].", false}, {u"text [P3]", false},   {u"", false},
        {u"   ", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CitationParser::isCitationOnly(QString::fromUtf16(c.sentence)), c.citationOnly)
            << QString::fromUtf16(c.sentence).toStdString();
}

// Each case brings its own passages, and `marks` lists the failing ids of each flagged mark; an
// empty list means that nothing is flagged.
TEST(CitationParserTest, UnsupportedMarks) {
    struct Case {
        const char* name;
        const char16_t* answer;
        std::unordered_map<QString, QString> passages;
        std::vector<std::vector<QString>> marks;  // ids per flagged mark, in order
    };
    // Comparison is literal: 1,200 does not match 1200, and "net income" does not match "Net
    // Income". In the case with 40 and 50, P1 holds 40 while P2 holds nothing of that claim and is
    // flagged at the first mark; at the second it holds 50 and passes.
    const Case cases[] = {
        {"number found",
         u"Revenue grew 12% [P3].",
         {{u"P3"_qs, u"Revenue grew by 12 percent"_qs}},
         {}},
        {"number missing",
         u"Revenue grew 12% [P3].",
         {{u"P3"_qs, u"Revenue grew by 15 percent"_qs}},
         {strings({u"P3"})}},
        {"written otherwise",
         u"The total was 1,200 [P4].",
         {{u"P4"_qs, u"a total of 1200 in all"_qs}},
         {strings({u"P4"})}},
        {"quotation held",
         u"It reports “net income” [P1].",
         {{u"P1"_qs, u"the net income rose"_qs}},
         {}},
        {"quotation in another case",
         u"It reports “net income” [P1].",
         {{u"P1"_qs, u"the Net Income rose"_qs}},
         {strings({u"P1"})}},
        {"citation on the next line",
         u"Sales doubled in 2023.\n[P5]",
         {{u"P5"_qs, u"sales doubled"_qs}},
         {strings({u"P5"})}},
        {"citation on the next line, held",
         u"Sales doubled in 2023.\n[P5]",
         {{u"P5"_qs, u"in 2023 sales"_qs}},
         {}},
        {"versions and dates claim nothing",
         u"Use 3.2.1 from 12.05.2024 [P2].",
         {{u"P2"_qs, u"nothing"_qs}},
         {}},
        {"not sent, not judged", u"In 2020 it began [P9].", {}, {}},
        {"only the passage that lacks it",
         u"Costs were 40 [P1, P2]. Later 50 [P2].",
         {{u"P1"_qs, u"costs 40"_qs}, {u"P2"_qs, u"costs 50"_qs}},
         {strings({u"P2"})}},
        {"no claims, no check", u"The sky is blue [P1].", {{u"P1"_qs, u"grass"_qs}}, {}},
    };
    for (const Case& c : cases) {
        const QString answer = QString::fromUtf16(c.answer);
        const auto marks = CitationParser::unsupportedMarks(answer, c.passages);
        // Stops the test on a mismatch, since the loop below indexes both lists by the same i.
        ASSERT_EQ(marks.size(), c.marks.size()) << c.name;
        for (std::size_t i = 0; i < marks.size(); ++i) {
            EXPECT_EQ(marks[i].ids, c.marks[i]) << c.name;
            EXPECT_EQ(answer.mid(marks[i].range.location, 1), u"["_qs) << c.name;
        }
    }
    const std::unordered_map<QString, QString> passages{{u"P1"_qs, u"no numbers"_qs},
                                                        {u"P2"_qs, u"7"_qs}};
    // P2 holds 7, so the first sentence flags P1; the second flags P1 again for 8, without a
    // repeat; the third flags P2 for 9. The order follows the flags, not the order in which the
    // ids are cited.
    EXPECT_EQ(CitationParser::unsupportedIDs(u"A 7 [P2, P1]. B 8 [P1]. C 9 [P2]."_qs, passages),
              strings({u"P1", u"P2"}));
}

// Each mark answers for the claim it ends, however many marks a sentence
// has and whether its numbers stand before or after them.
TEST(CitationParserTest, EachMarkAnswersForTheClaimItEnds) {
    // P1 and P3 differ in their number alone, 30 against 60 days, and P2 and P4 carry different
    // amounts, so a mark on the wrong passage shows up as a missing number.
    const std::unordered_map<QString, QString> passages{
        {u"P1"_qs, u"Either party may end the agreement with 30 days notice."_qs},
        {u"P2"_qs, u"The monthly fee is EUR 2,450.00."_qs},
        {u"P3"_qs, u"Either party may end the agreement with 60 days notice."_qs},
        {u"P4"_qs, u"The deposit is EUR 4,900.00, due within 14 days."_qs},
    };
    struct Case {
        const char* name;
        const char16_t* answer;
        // The flagged marks: their place among the answer's marks, and ids.
        std::vector<std::pair<int, std::vector<QString>>> flagged;
    };
    // With three marks, the text since the mark before decides: in the middle-wrong case the
    // deposit of 4,900.00 is the claim of the second "[P2]", and P2 holds 2,450.00 but not
    // 4,900.00. With three ids in one mark, P2 and P4 hold one number each and pass, while P1
    // holds neither and is flagged although both numbers are covered.
    const Case cases[] = {
        {"one mark, number before", u"The monthly fee is EUR 2,450.00 [P2].", {}},
        {"one mark, wrong number before",
         u"The monthly fee is EUR 2,540.00 [P2].",
         {{0, strings({u"P2"})}}},
        {"one mark, number after", u"Under [P3], the notice period is 60 days.", {}},
        {"one mark, wrong number after",
         u"Under [P3], the notice period is 90 days.",
         {{0, strings({u"P3"})}}},
        {"one mark, number right after it", u"Notice: [P1] 30 days.", {}},
        {"two marks, both right",
         u"The monthly fee is EUR 2,450.00 [P2] and the notice period is 60 days [P3].",
         {}},
        {"two marks, the second wrong",
         u"The monthly fee is EUR 2,450.00 [P2] and the notice period is 60 days [P1].",
         {{1, strings({u"P1"})}}},
        {"two marks, the first wrong",
         u"The monthly fee is EUR 2,450.00 [P3] and the notice period is 60 days [P3].",
         {{0, strings({u"P3"})}}},
        {"two marks swapped",
         u"The monthly fee is EUR 2,450.00 [P3] and the notice period is 60 days [P2].",
         {{0, strings({u"P3"})}, {1, strings({u"P2"})}}},
        {"two marks, the second with its number after",
         u"The fee is EUR 2,450.00 [P2]; under [P3] notice is 60 days.",
         {}},
        {"two marks, the second with a wrong number after",
         u"The fee is EUR 2,450.00 [P2]; under [P3] notice is 90 days.",
         {{1, strings({u"P3"})}}},
        {"a number after a mark that ended its own claim is not its",
         u"The fee is EUR 2,450.00 [P2] and notice is 90 days.",
         {}},
        {"the same claims as two sentences",
         u"The monthly fee is EUR 2,450.00 [P2]. The notice period is 60 days [P3].",
         {}},
        {"three marks, all right",
         u"The fee is EUR 2,450.00 [P2], the deposit EUR 4,900.00 [P4] and the notice 60 days "
         u"[P3].",
         {}},
        {"three marks, the middle one wrong",
         u"The fee is EUR 2,450.00 [P2], the deposit EUR 4,900.00 [P2] and the notice 60 days "
         u"[P3].",
         {{1, strings({u"P2"})}}},
        {"three marks, the last wrong",
         u"The fee is EUR 2,450.00 [P2], the deposit EUR 4,900.00 [P4] and the notice 30 days "
         u"[P3].",
         {{2, strings({u"P3"})}}},
        {"three ids in one mark, each holding part",
         u"The fee is EUR 2,450.00, the deposit EUR 4,900.00 and the notice 60 days [P2, P4, "
         u"P3].",
         {}},
        {"three ids in one mark, one holding nothing",
         u"The fee is EUR 2,450.00 and the deposit EUR 4,900.00 [P2, P4, P1].",
         {{0, strings({u"P1"})}}},
        {"marks side by side end one claim",
         u"The fee is EUR 2,450.00 and notice 60 days [P2] [P3].",
         {}},
        {"marks joined by and end one claim",
         u"The fee is EUR 2,450.00 and notice 60 days [P2] and [P3].",
         {}},
        {"a number none of a claim's marks holds flags them all",
         u"The fee is EUR 2,450.00 and notice 45 days [P2], [P3].",
         {{0, strings({u"P2"})}, {1, strings({u"P3"})}}},
        {"a mark after words without numbers is not judged",
         u"The fee is EUR 2,450.00 [P2] as the agreement says [P3].",
         {}},
    };
    for (const Case& c : cases) {
        const QString answer = QString::fromUtf16(c.answer);
        const std::vector<CitationParser::Reference> refs = CitationParser::references(answer);
        std::vector<std::pair<int, std::vector<QString>>> flagged;
        for (const CitationParser::Mark& mark :
             CitationParser::unsupportedMarks(answer, passages)) {
            // A Mark carries no index, so it is matched by its range against the references, which
            // stand in text order; the position found is its place in the answer.
            const auto at = std::find_if(refs.begin(), refs.end(),
                                         [&](const auto& r) { return r.range == mark.range; });
            flagged.emplace_back(int(at - refs.begin()), mark.ids);
        }
        // Compares place, ids and order at once, so an extra or missing flag also fails the case.
        EXPECT_EQ(flagged, c.flagged) << c.name;
    }
}

}  // namespace
}  // namespace tarnix::assist
