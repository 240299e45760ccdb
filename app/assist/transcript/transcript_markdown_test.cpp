/*
 * Feeds literal Markdown to the renderer and compares the shown characters and the look of single
 * runs. The first tests cover the block pass with its headings and fences, the next ones the
 * inline pass on one line, and the last a whole turn whose citation marks are linked after
 * styling. string() gives the text without markup, so text and look can be checked apart.
 */
#include <gtest/gtest.h>

#include "assist/transcript/transcript_renderer.h"
#include "assist/transcript/transcript_test_support.h"

namespace tarnix::assist {
namespace {

using namespace transcript_test;
using R = AssistTranscriptRenderer;
using Font = TranscriptFont;

// Only the first line is a heading: the second lacks the space after #, the third has white space
// before it, and the fourth has seven marks where six is the limit. These three go to
// inlineLine(), which keeps their # characters.
TEST(TranscriptMarkdown, HeadingsOnlyAtTheLineStartWithASpace) {
    const TranscriptText text =
        R::markdown(QStringLiteral("### Results\n#Results\n  # Results\n####### Seven"));
    EXPECT_EQ(text.string(), QStringLiteral("Results\n#Results\n  # Results\n####### Seven"));
    EXPECT_EQ(runOf(text, QStringLiteral("Results\n"))->font, Font::heading);
    const qsizetype second = text.string().indexOf(QStringLiteral("#Results"));
    // Adds up the run lengths to know where each run starts. The heading "Results\n" fills offsets
    // 0 to 7 and second is 8, so the font check begins with the second line.
    qsizetype at = 0;
    for (const TranscriptRun& run : text.runs()) {
        if (at >= second) {
            EXPECT_EQ(run.font, Font::body) << run.text.toStdString();
        }
        at += run.text.size();
    }
}

// A fence line leaves nothing behind, neither its line break nor the word cpp. The third fence is
// indented and still counts; with no fourth to close it, the last two lines stay code.
TEST(TranscriptMarkdown, FencesHideAndAnUnclosedFenceRunsToTheEnd) {
    const TranscriptText text = R::markdown(
        QStringLiteral("Before **b**\n```cpp\nint x = 1; // *not* emphasis\n```\nAfter\n  ```\n"
                       "still code [P1]\nlast"));
    EXPECT_EQ(text.string(), QStringLiteral("Before b\nint x = 1; // *not* emphasis\nAfter\n"
                                            "still code [P1]\nlast"));
    EXPECT_EQ(runOf(text, QStringLiteral("int x = 1; // *not* emphasis\n"))->font, Font::code);
    EXPECT_EQ(runOf(text, QStringLiteral("After"))->font, Font::body);
    EXPECT_EQ(runOf(text, QStringLiteral("still code [P1]\nlast"))->font, Font::code);
}

TEST(TranscriptMarkdown, InlineStylesBecomeFontsAndStrikeThrough) {
    struct Case {
        QString line;
        QString shown;
        QString piece;
        Font font;
        bool strike;
    };
    // Code wins over bold both ways: stars inside backticks stay as text, and code inside bold
    // gets Font::code. Strike-through is a flag beside the font, so "gone" keeps Font::body.
    const std::vector<Case> cases{
        {QStringLiteral("a **bold** b"), QStringLiteral("a bold b"), QStringLiteral("bold"),
         Font::strong, false},
        {QStringLiteral("a *it* b"), QStringLiteral("a it b"), QStringLiteral("it"), Font::emphasis,
         false},
        {QStringLiteral("a ***both*** b"), QStringLiteral("a both b"), QStringLiteral("both"),
         Font::strongEmphasis, false},
        {QStringLiteral("a `**code**` b"), QStringLiteral("a **code** b"),
         QStringLiteral("**code**"), Font::code, false},
        {QStringLiteral("a **`code`** b"), QStringLiteral("a code b"), QStringLiteral("code"),
         Font::code, false},
        {QStringLiteral("a ~~gone~~ b"), QStringLiteral("a gone b"), QStringLiteral("gone"),
         Font::body, true},
        {QStringLiteral("a _under_ b"), QStringLiteral("a under b"), QStringLiteral("under"),
         Font::emphasis, false},
    };
    for (const Case& c : cases) {
        const TranscriptText text = R::inlineLine(c.line);
        EXPECT_EQ(text.string(), c.shown);
        const auto run = runOf(text, c.piece);
        ASSERT_TRUE(run) << c.line.toStdString();
        EXPECT_EQ(run->font, c.font) << c.line.toStdString();
        EXPECT_EQ(run->strikeThrough, c.strike) << c.line.toStdString();
        EXPECT_EQ(run->color, TranscriptColor::label);
    }
}

// "12) twelfth" first parses as a list and is refused, then parses as "12\) twelfth", where the
// parser consumes the backslash, so the shown text equals the input. A link definition leaves an
// empty document at first and takes the same second try.
TEST(TranscriptMarkdown, BlockMarkersAndWhiteSpaceStayAsWritten) {
    // Lines that would open a block keep their markers as text and still get
    // inline styling; leading and trailing white space stays.
    const std::vector<std::pair<const char*, const char*>> cases{
        {"- item **x**", "- item x"},
        {"* item", "* item"},
        {"+ item", "+ item"},
        {"1. first", "1. first"},
        {"12) twelfth", "12) twelfth"},
        {"> quoted", "> quoted"},
        {"---", "---"},
        {"***", "***"},
        {"~~~", "~~~"},
        {"[P3]: http://example.org", "[P3]: http://example.org"},
        {"<div>raw</div>", "<div>raw</div>"},
        {"| a | b |", "| a | b |"},
        {"  \tindented", "  \tindented"},
        {"trailing  ", "trailing  "},
        {"# Not a heading inline", "# Not a heading inline"},
        {"Tom &amp; Jerry <b>x</b>", "Tom & Jerry <b>x</b>"},
    };
    for (const auto& [line, shown] : cases)
        EXPECT_EQ(R::inlineLine(QString::fromUtf8(line)).string(), QString::fromUtf8(shown))
            << line;
    EXPECT_EQ(R::inlineLine(QStringLiteral("  **a**  b")).runs().front().text,
              QStringLiteral("  "));
}

TEST(TranscriptMarkdown, OnlyWebLinksWrittenByTheModelStayLinks) {
    const TranscriptText web =
        R::inlineLine(QStringLiteral("See [the site](https://example.org/x?a=1) now"));
    EXPECT_EQ(web.string(), QStringLiteral("See the site now"));
    const auto link = runOf(web, QStringLiteral("the site"));
    ASSERT_TRUE(link);
    EXPECT_EQ(link->link, QStringLiteral("https://example.org/x?a=1"));
    EXPECT_EQ(link->toolTip,
              QStringLiteral("Opens example.org in your browser (a link written by the model)"));

    // Each of these parses as a link, but its address is no web link, so the runs keep the words
    // and drop the target. The second has the form that Link::url() writes, and even that gives no
    // link when the answer spells it out.
    for (const char* line : {"[a file](file:///etc/passwd)",
                             "[a passage](tarnixassist://passage/0B7E1F5C-3A2D-4C8E-9F10-"
                             "A1B2C3D4E5F6/P1)",
                             "[mail](mailto:x@example.org)", "<file:///tmp/x>"}) {
        const TranscriptText text = R::inlineLine(QString::fromUtf8(line));
        for (const TranscriptRun& run : text.runs()) {
            EXPECT_TRUE(run.link.isEmpty()) << line;
            EXPECT_TRUE(run.toolTip.isEmpty()) << line;
        }
    }
    EXPECT_EQ(R::inlineLine(QStringLiteral("[a file](file:///etc/passwd)")).string(),
              QStringLiteral("a file"));
}

// The search runs over the styled string, where ## and ** are gone, and finds one mark on each
// line. The passage contains 12 EUR, so no "(not in this passage)" is added.
TEST(TranscriptMarkdown, CitationMarksInStyledTextAreFoundAfterStyling) {
    AssistTurn turn = answeredTurn(QStringLiteral("## Costs [P1]\n- **12 EUR** [P1]"),
                                   {passage(QStringLiteral("P1"), QStringLiteral("12 EUR"))});
    const TranscriptText answer = R::answer(turn);
    EXPECT_EQ(answer.string(), QStringLiteral("Costs [P1]\n- 12 EUR [P1]"));
    int links = 0;
    for (const TranscriptRun& run : answer.runs())
        if (!run.link.isEmpty()) {
            ++links;
            EXPECT_EQ(run.text, QStringLiteral("[P1]"));
        }
    EXPECT_EQ(links, 2);
}

}  // namespace
}  // namespace tarnix::assist
