/*
 * Checks how AssistBriefReader cuts a text into items, sentences and headings, before any of them
 * is judged to be a requirement. Most structure is tested through expectUnits, which splits the
 * text into lines, runs units and compares kind, cleaned text and heading in order. isHeading,
 * sentences and oneLine are also called directly, so a failure there points to the rule itself and
 * not to the way units combines them.
 */
#include <gtest/gtest.h>

#include "assist/check/brief_reader.h"
#include "assist/check/check_test_support.h"

namespace tarnix::assist {
namespace {

using Unit = AssistBriefReader::Unit;
using Kind = Unit::Kind;

std::vector<Unit> unitsOf(const QString& text) {
    const auto lines = AssistTextLines::lines(text);
    return AssistBriefReader::units(text, lines, [] { return false; }).value();
}

// Kind and text of each unit, with the heading in force.
struct Brief {
    Kind kind;
    const char16_t* text;
    const char16_t* heading = nullptr;
};

// A wrong count returns from this helper only, so the calling test goes on to its next sample;
// name tells the samples apart. Ranges are not compared here, which is why some tests check them
// separately.
void expectUnits(const QString& text, std::initializer_list<Brief> expected, const char* name) {
    const std::vector<Unit> units = unitsOf(text);
    ASSERT_EQ(units.size(), expected.size()) << name;
    std::size_t i = 0;
    for (const Brief& e : expected) {
        // i moves on before the messages are built, so the number they print counts from one.
        const Unit& u = units[i++];
        EXPECT_EQ(u.kind, e.kind) << name << " #" << i;
        EXPECT_EQ(u.text, QString::fromUtf16(e.text)) << name << " #" << i;
        // A row without a heading expects an empty optional, which is not the same as a heading
        // with empty text.
        EXPECT_EQ(u.heading,
                  e.heading ? std::optional(QString::fromUtf16(e.heading)) : std::nullopt)
            << name << " #" << i;
    }
}

TEST(BriefUnitsTest, ItemsAndTheirContinuation) {
    const QString bullet = u"- Use Harvard referencing."_qs;
    const auto units = unitsOf(bullet);
    ASSERT_EQ(units.size(), 1u);
    // The range leaves out the two characters of "- " and covers the 24 of the text.
    EXPECT_EQ(units[0].range, (TextRange{2, 24}));

    expectUnits(u"1. Write an essay\n   of 2,000 words on a topic.\nSubmit it as a PDF."_qs,
                {{Kind::item, u"Write an essay of 2,000 words on a topic."},
                 {Kind::sentence, u"Submit it as a PDF."}},
                "indented continuation");
    // The item starts at 3, after "1. ", and the second line ends at 36, so the range has length
    // 33. It keeps the line break and indent that the cleaned text loses.
    EXPECT_EQ(unitsOf(u"1. Write an essay\n   of 2,000 words.\nSubmit it."_qs)[0].range,
              (TextRange{3, 33}));
    // Without an indent or a lower-case start the second line closes the item. It then forms one
    // paragraph with the third line, and that paragraph is split into two sentences.
    expectUnits(u"1. Write an essay\nOf 2,000 words on a topic.\nSubmit it as a PDF."_qs,
                {{Kind::item, u"Write an essay"},
                 {Kind::sentence, u"Of 2,000 words on a topic."},
                 {Kind::sentence, u"Submit it as a PDF."}},
                "a capital ends the item");
    expectUnits(u"- [ ] Attach the form\n- [x] Sign it"_qs,
                {{Kind::item, u"Attach the form"}, {Kind::item, u"Sign it"}}, "task boxes");
    // Covers three marker forms and shows that each new marker closes the item before it without a
    // blank line. The bold marks inside the first item are removed too.
    expectUnits(u"2.1. Use **bold** here\n(iv) Number pages\nb) Cite sources"_qs,
                {{Kind::item, u"Use bold here"},
                 {Kind::item, u"Number pages"},
                 {Kind::item, u"Cite sources"}},
                "dotted, roman and letter markers");
    expectUnits(u"- a\n- ab"_qs, {{Kind::item, u"ab"}}, "one character is dropped");
    // A marker alone is no item: "-" goes through the heading test.
    expectUnits(u"-  "_qs, {{Kind::heading, u"-"}}, "marker only");
}

TEST(BriefUnitsTest, HeadingRules) {
    // Rows come in pairs that differ in one condition: 12 and 13 words before a colon, a blank
    // line above or not, a capital or small letter on either line. "****" is too short to count as
    // bold and passes only because no line follows it.
    const struct {
        const char16_t* line;
        std::optional<const char16_t*> next;
        bool afterBlank;
        bool heading;
    } cases[] = {
        {u"## Method", u"The text.", false, true},
        {u"**Assessment criteria**", u"The text.", false, true},
        {u"****", std::nullopt, false, true},  // rule 6: a short line at the end
        {u"Assessment:", u"The essay is long.", false, true},
        {u"One two three four five six seven eight nine ten eleven twelve:", u"x", false, true},
        {u"One two three four five six seven eight nine ten eleven twelve thirteen:", u"x", false,
         false},
        {u"Word count 2000.", std::nullopt, true, false},
        {u"Seven words are in this short line", std::nullopt, true, false},
        {u"Introduction", std::nullopt, false, true},
        {u"Introduction", u"   ", false, true},
        {u"Introduction", u"- a list item", false, true},
        {u"Introduction", u"The essay is about x.", true, true},
        {u"Introduction", u"The essay is about x.", false, false},
        {u"Introduction", u"the essay is about x.", true, false},
        {u"introduction", u"The essay is about x.", true, false},
    };
    for (const auto& c : cases) {
        std::optional<QStringView> next;
        // The view is set only when the row has a next line, since "no next line" and "a blank
        // next line" are separate inputs, though both make a short line a heading.
        if (c.next) next = QStringView(*c.next);
        EXPECT_EQ(AssistBriefReader::isHeading(QStringView(c.line), next, c.afterBlank), c.heading)
            << QString::fromUtf16(c.line).toStdString();
    }
}

TEST(BriefUnitsTest, HeadingsCarryThePreviousHeading) {
    // "Part B" is expected under "Part A" because its unit is stored before it becomes the heading
    // in force; the sentence after it already has the new one.
    expectUnits(u"Part A\n\nWrite well.\n\nPart B\n\nWrite more."_qs,
                {{Kind::heading, u"Part A"},
                 {Kind::sentence, u"Write well.", u"Part A"},
                 {Kind::heading, u"Part B", u"Part A"},
                 {Kind::sentence, u"Write more.", u"Part B"}},
                "two headings");
    expectUnits(u"## Method\n"_qs, {{Kind::heading, u"Method"}}, "hashes removed");
    // An indented line that passes the heading test is no continuation.
    expectUnits(u"- Write an essay\n  Notes"_qs,
                {{Kind::item, u"Write an essay"}, {Kind::heading, u"Notes"}}, "heading first");
    // At the top of the text, followed by a capital.
    expectUnits(u"The essay is about climate\nIt runs long."_qs,
                {{Kind::heading, u"The essay is about climate"},
                 {Kind::sentence, u"It runs long.", u"The essay is about climate"}},
                "rule 8 at the top");
}

TEST(BriefUnitsTest, LabelLinesStartParagraphs) {
    // The label line has no full stop, so the line after it joins the same sentence. It is not a
    // heading only because no blank line stands above it: with one, two capitalised lines in a row
    // would pass that test.
    expectUnits(u"The essay is about climate.\nLength: 2,000 words\nUse a serif font."_qs,
                {{Kind::sentence, u"The essay is about climate."},
                 {Kind::sentence, u"Length: 2,000 words Use a serif font."}},
                "label line");
    // The colon sits inside the bold marks, which the label pattern allows, and the marks are gone
    // from the unit's text.
    expectUnits(u"It is long.\n**Format:** PDF only, please."_qs,
                {{Kind::sentence, u"It is long."}, {Kind::sentence, u"Format: PDF only, please."}},
                "bold label");
}

TEST(BriefUnitsTest, Sentences) {
    // A full stop does not split before a small letter ("5 p.m. on"), after a listed abbreviation
    // ("e.g. Smith", "approx. 200") or without white space ("3.5"). It does before a digit ("out.
    // 2 more"). A closing quote stays with its sentence, an opening one starts the next, and text
    // of white space alone gives no sentence.
    const struct {
        const char16_t* text;
        std::vector<const char16_t*> sentences;
    } cases[] = {
        {u"Submit by 5 p.m. on Friday. Late work is not accepted.",
         {u"Submit by 5 p.m. on Friday.", u"Late work is not accepted."}},
        {u"See e.g. Smith (2020). Then go.", {u"See e.g. Smith (2020).", u"Then go."}},
        {u"Write 3 pages. Use Arial.", {u"Write 3 pages.", u"Use Arial."}},
        {u"It costs approx. 200 words", {u"It costs approx. 200 words"}},
        {u"Is it clear? yes", {u"Is it clear? yes"}},
        {u"Done! “Next one.", {u"Done!", u"“Next one."}},
        {u"He said “stop.” Then left.", {u"He said “stop.”", u"Then left."}},
        {u"Version 3.5 is out. 2 more.", {u"Version 3.5 is out.", u"2 more."}},
        {u"Ends with a stop.", {u"Ends with a stop."}},
        {u"  \u00A0 ", {}},
        {u"Trailing space. \u2028", {u"Trailing space."}},
    };
    for (const auto& c : cases) {
        const QString text = QString::fromUtf16(c.text);
        std::vector<QString> got;
        for (const TextRange r : AssistBriefReader::sentences(text, {0, text.size()}))
            got.push_back(text.mid(r.location, r.length));
        std::vector<QString> expected;
        for (const char16_t* s : c.sentences) expected.push_back(QString::fromUtf16(s));
        EXPECT_EQ(got, expected) << text.toStdString();
    }
}

TEST(BriefUnitsTest, OneLineAndCancellation) {
    // The tab, the line break and U+2028 each end a word just as a space does, and the outer
    // spaces vanish.
    EXPECT_EQ(AssistBriefReader::oneLine(u"  **Bold**\n\t__under__  x\u2028y "),
              u"Bold under x y"_qs);

    EXPECT_TRUE(unitsOf(QString()).empty());
    // Cancellation is polled at line 0 and every 1,024 lines after it.
    QString text;
    // 1,100 lines pass the 1,024 mark once, so polling happens exactly twice.
    for (int i = 0; i < 1100; ++i) text += u"- item number %1\n"_qs.arg(i);
    const auto lines = AssistTextLines::lines(text);
    int polls = 0;
    // Stopping at the second poll gives no value at all, although more than a thousand items had
    // been read by then.
    EXPECT_FALSE(AssistBriefReader::units(text, lines, [&] { return ++polls == 2; }).has_value());
    EXPECT_EQ(polls, 2);
    polls = 0;
    // A third poll never comes, so this predicate never cancels and the units are returned.
    EXPECT_TRUE(AssistBriefReader::units(text, lines, [&] { return ++polls == 3; }).has_value());
}

}  // namespace
}  // namespace tarnix::assist
