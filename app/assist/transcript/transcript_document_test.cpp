/*
 * Checks that show leaves the document equal to a full render, and that it gets there by touching
 * only the changed tail. The text is compared with AssistTranscriptRenderer's output, a spy on
 * contentsChange gives the position of each edit, and formats are read back through a cursor.
 * Several tests call show repeatedly on one TranscriptDocument, so each step depends on the state
 * the one before left, and a turn's revision must be raised for a change to count.
 */
#include "assist/transcript/transcript_document.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTextBlock>
#include <QTextFragment>

#include "assist/transcript/transcript_renderer.h"
#include "assist/transcript/transcript_test_support.h"
#include "testing/widget_test_app.h"

namespace tarnix::assist {
namespace {

using namespace transcript_test;
using R = AssistTranscriptRenderer;

// Fonts and documents need the application.
class Transcript : public ::testing::Test {
  protected:
    void SetUp() override { qt_test::widgetTestApp(); }
    const TranscriptPalette kLight = TranscriptPalette::resolved(false, false);
    const TranscriptPalette kDark = TranscriptPalette::resolved(true, false);
};

// The document's text with paragraph breaks written as line feeds.
QString textOf(const QTextDocument& document) {
    return document.toPlainText();
}

// The format of the last character of the first occurrence of `piece`.
QTextCharFormat formatAt(const QTextDocument& document, const QString& piece) {
    QTextCursor found = document.find(piece);
    // Collapses the cursor behind the match, and charFormat reads the character before the cursor,
    // so a match ending in a link gives the link's format. Without a match the format is a default
    // one.
    found.clearSelection();
    return found.charFormat();
}

AssistTurn turn(const QString& question, const QString& answer) {
    AssistTurn t = answeredTurn(answer, {passage(QStringLiteral("P1"), QStringLiteral("12 EUR"))});
    t.id = Uuid::random();
    t.question = question;
    // P1 is the only valid citation, so [P1] becomes a link, while a [P9] in the answer stays
    // without one and is drawn in orange.
    t.citations.valid = {QStringLiteral("P1")};
    return t;
}

TEST_F(Transcript, RunsBecomeCharacterFormats) {
    const TranscriptRun link{.text = QStringLiteral("[P1]"),
                             .link = QStringLiteral("tarnixassist://request/x"),
                             .toolTip = QStringLiteral("P1: Report, line 1")};
    const QTextCharFormat linked = transcriptFormat(link, kLight);
    EXPECT_TRUE(linked.isAnchor());
    EXPECT_EQ(linked.anchorHref(), link.link);
    EXPECT_EQ(linked.toolTip(), link.toolTip);
    // The run leaves its colour at the default; the accent ink comes from its having a link.
    EXPECT_EQ(linked.foreground().color(), kLight.accentInk);
    EXPECT_TRUE(linked.fontUnderline());

    const TranscriptRun orange{.text = QStringLiteral("[P9]"), .color = TranscriptColor::orange};
    const QTextCharFormat unlinked = transcriptFormat(orange, kDark);
    EXPECT_FALSE(unlinked.isAnchor());
    EXPECT_EQ(unlinked.foreground().color(), kDark.orange);
    // If the two palettes shared these colours, the appearance test could pass without any
    // rewriting.
    EXPECT_NE(kLight.orange, kDark.orange);
    EXPECT_NE(kLight.label, kDark.label);

    const TranscriptRun code{
        .text = QStringLiteral("x"), .font = TranscriptFont::code, .strikeThrough = true};
    const QTextCharFormat coded = transcriptFormat(code, kLight);
    EXPECT_TRUE(coded.fontStrikeOut());
    EXPECT_EQ(coded.fontFamilies(), transcriptFont(TranscriptFont::code).families());
    EXPECT_TRUE(transcriptFont(TranscriptFont::emphasis).italic());
    EXPECT_EQ(transcriptFont(TranscriptFont::question).weight(), QFont::DemiBold);
}

TEST_F(Transcript, KeepsUnchangedTurnsAndRewritesOnlyTheChangedTail) {
    TranscriptDocument shown;
    QTextDocument& document = *shown.document();
    std::vector<AssistTurn> turns{
        turn(QStringLiteral("First?"), QStringLiteral("It is **12** [P1].")),
        turn(QStringLiteral("Second?"), QStringLiteral("Growing"))};
    turns[1].state = AssistTurn::State::streaming();
    shown.show(turns, kLight);
    EXPECT_EQ(textOf(document), R::render(turns).string());

    // The document reports its changes once it has a layout, as a shown one has.
    document.documentLayout();
    QSignalSpy changes(&document, &QTextDocument::contentsChange);
    turns[1].answer += QStringLiteral(" answer\n- with a list [P1]\r\nand a CRLF");
    // Without a new revision show would take the turn as unchanged and leave the longer answer
    // out.
    turns[1].revision += 1;
    shown.show(turns, kLight);
    // The renderer keeps the CRLF, while the document has one paragraph break for it.
    EXPECT_EQ(textOf(document),
              R::render(turns).string().replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    // The length of the first turn's text is where the second begins, with its separator. Each
    // edit must start more than 7 characters, the length of "Second?", beyond it, which rules out
    // a rewrite of the turn from its start.
    const int secondStart = int(R::render(std::span(turns).first(1)).string().size());
    ASSERT_FALSE(changes.isEmpty());
    for (const QList<QVariant>& change : changes)
        EXPECT_GT(change.at(0).toInt(), secondStart + int(QStringLiteral("Second?").size()))
            << "the first turn or the unchanged start of the answer was written again";

    // Another step after the collapsed line break still lands in place.
    turns[1].answer += QStringLiteral(" and more");
    turns[1].state = AssistTurn::State::complete();
    turns[1].revision += 1;
    shown.show(turns, kLight);
    EXPECT_EQ(textOf(document),
              R::render(turns).string().replace(QStringLiteral("\r\n"), QStringLiteral("\n")));

    // A same revision shows nothing new.
    changes.clear();
    shown.show(turns, kLight);
    EXPECT_TRUE(changes.isEmpty());

    // A changed first turn rewrites what follows it too.
    turns[0].answer = QStringLiteral("Now 13");
    turns[0].revision += 1;
    shown.show(turns, kLight);
    EXPECT_EQ(textOf(document),
              R::render(turns).string().replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    // The second turn was put back from its kept text; its link must still name its own id.
    EXPECT_EQ(formatAt(document, QStringLiteral("list [P1]")).anchorHref(),
              R::Link::passage(turns[1].id, QStringLiteral("P1")).url());

    // No turns at all: the cut falls at position 0 and the whole text is removed.
    shown.show(std::span<const AssistTurn>{}, kLight);
    EXPECT_EQ(textOf(document), QString());
}

// A paragraph longer than a piece is written in pieces: the document's own
// breaks, told apart by softBreaks, and nothing else differs. As the line
// grows, the pieces written stay, and only the newest is written again.
TEST_F(Transcript, ALongParagraphIsWrittenInPiecesThatStayAsItGrows) {
    TranscriptDocument shown;
    QTextDocument& document = *shown.document();
    QString line;
    for (int i = 0; line.size() < 3 * TranscriptDocument::kPieceUnits; ++i)
        line += QStringLiteral("w%1 ").arg(i);
    line += QString(2 * TranscriptDocument::kPieceUnits, u'x');  // no space to break at
    std::vector<AssistTurn> turns{turn(QStringLiteral("Q?"), line)};
    turns[0].state = AssistTurn::State::streaming();
    shown.show(turns, kLight);
    const QString text = textOf(document);
    const std::vector<int> soft = shown.softBreaks(0, int(text.size()));
    // The words fill over 3000 units in pieces of little more than 750, which gives three breaks
    // at least, and the 2000 units without a space cannot fit in one piece, which adds another.
    ASSERT_GE(soft.size(), 4u);
    QString joined = text;
    // From the back, so that removing a break does not shift the positions still to come.
    for (auto it = soft.rbegin(); it != soft.rend(); ++it) {
        EXPECT_EQ(joined[*it], u'\n');
        joined.remove(*it, 1);
    }
    EXPECT_EQ(joined, R::render(turns).string());
    // A block's length counts its paragraph separator too, hence the one on top of the piece.
    for (QTextBlock b = document.begin(); b.isValid(); b = b.next())
        EXPECT_LE(b.length(), TranscriptDocument::kPieceUnits + 1);

    document.documentLayout();
    QSignalSpy changes(&document, &QTextDocument::contentsChange);
    turns[0].answer += QStringLiteral("yyyy");
    turns[0].revision += 1;
    shown.show(turns, kLight);
    ASSERT_FALSE(changes.isEmpty());
    for (const QList<QVariant>& change : changes) EXPECT_GT(change.at(0).toInt(), soft.back());
    // The range excludes its end, so one past the last break is needed to include that break.
    EXPECT_EQ(shown.softBreaks(0, soft.back() + 1), soft);
}

TEST_F(Transcript, AnAppearanceChangeWritesEverythingInItsColours) {
    TranscriptDocument shown;
    const std::vector<AssistTurn> turns{
        turn(QStringLiteral("Q?"), QStringLiteral("See [P1] and [P9]"))};
    shown.show(turns, kLight);
    EXPECT_EQ(formatAt(*shown.document(), QStringLiteral("[P9]")).foreground().color(),
              kLight.orange);
    // Same turns and same revisions: only the palette differs, and show must still not return
    // early.
    shown.show(turns, kDark);
    EXPECT_EQ(formatAt(*shown.document(), QStringLiteral("[P9]")).foreground().color(),
              kDark.orange);
    EXPECT_EQ(formatAt(*shown.document(), QStringLiteral("Q?")).foreground().color(), kDark.label);
    EXPECT_EQ(textOf(*shown.document()), R::render(turns).string());
}

TEST_F(Transcript, LoadsNoResource) {
    TranscriptDocument shown;
    // resource asks loadResource for anything it has not cached, whatever the scheme, so each of
    // these reaches the override, which has nothing to give.
    for (const char* url : {"file:///etc/passwd", "https://example.org/a.png", "qrc:/x.png"})
        EXPECT_FALSE(shown.document()
                         ->resource(QTextDocument::ImageResource, QUrl(QString::fromLatin1(url)))
                         .isValid())
            << url;
}

}  // namespace
}  // namespace tarnix::assist
