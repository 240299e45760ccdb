/*
 * Builds small transcripts from literal runs and checks how append and restyle cut, join and order
 * them. The runs are read back directly as well as through the joined string, because a wrong
 * split can leave the string unchanged.
 */
#include "assist/transcript/transcript_text.h"

#include <gtest/gtest.h>

namespace tarnix::assist {
namespace {

TEST(TranscriptText, AppendJoinsRunsOfOneLook) {
    TranscriptText text;
    text.append(TranscriptRun{.text = QStringLiteral("a")});
    text.append(TranscriptRun{.text = QStringLiteral("b")});
    text.append(TranscriptRun{.text = QString(), .font = TranscriptFont::code});
    text.append(TranscriptRun{.text = QStringLiteral("c"), .font = TranscriptFont::code});
    ASSERT_EQ(text.runs().size(), 2u);
    EXPECT_EQ(text.runs()[0].text, QStringLiteral("ab"));
    EXPECT_EQ(text.string(), QStringLiteral("abc"));
    EXPECT_EQ(text.length(), 3);
}

TEST(TranscriptText, RestyleSplitsRunsAndInsertsAfterEachRange) {
    TranscriptText text;
    text.append(TranscriptRun{.text = QStringLiteral("one two ")});
    text.append(TranscriptRun{.text = QStringLiteral("three"), .font = TranscriptFont::strong});
    auto orange = [](TranscriptRun& run) { run.color = TranscriptColor::orange; };
    const TranscriptRun note{.text = QStringLiteral("!"), .font = TranscriptFont::meta};
    // "two th" spans both runs; "one" at the start; an insertion at the very end.
    text.restyle({{0, 3, orange, std::nullopt}, {4, 10, orange, note}, {13, 13, {}, note}});
    // The offsets count in "one two three", 13 units long. The note after 10 therefore does not
    // shift the range at 13, which still means the old end of the text.
    EXPECT_EQ(text.string(), QStringLiteral("one two th!ree!"));
    std::vector<std::pair<QString, TranscriptColor>> looks;
    for (const TranscriptRun& run : text.runs()) looks.emplace_back(run.text, run.color);
    // "two " and "th" get the same colour but stay two runs, since their fonts differ (body and
    // strong).
    const std::vector<std::pair<QString, TranscriptColor>> expected{
        {QStringLiteral("one"), TranscriptColor::orange},
        {QStringLiteral(" "), TranscriptColor::label},
        {QStringLiteral("two "), TranscriptColor::orange},
        {QStringLiteral("th"), TranscriptColor::orange},
        {QStringLiteral("!"), TranscriptColor::label},
        {QStringLiteral("ree"), TranscriptColor::label},
        {QStringLiteral("!"), TranscriptColor::label},
    };
    EXPECT_EQ(looks, expected);
    // Run 3 is "th": the change sets the colour alone, so the font survives the split.
    EXPECT_EQ(text.runs()[3].font, TranscriptFont::strong);
}

}  // namespace
}  // namespace tarnix::assist
