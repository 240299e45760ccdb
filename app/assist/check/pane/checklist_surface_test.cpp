/*
 * Tests the checklist from three sides: the text, ranges and links that render() writes, the links
 * that reach the actions, and the moments at which the surface renders or scrolls. The first test
 * renders a report built by hand into a bare document; the others put a surface on a harness model
 * and, where they need a report, run a check on two small text sources. The counters renders() and
 * scrolls() reveal repeated work that the finished text would not show.
 */
#include "assist/check/pane/checklist_surface.h"

#include <gtest/gtest.h>

#include <QTextBlock>
#include <QTextDocument>

#include "assist/check/pane/check_pane_test_support.h"
#include "platform/appearance/fake_appearance.h"
#include "style/glass.h"

namespace tarnix::assist {
namespace {

using namespace testing;
using Status = AssistCheckReport::Status;

// The label is enough here, as render() reads nothing else from a piece of evidence.
AssistCheckReport::Evidence evidence(const QString& label) {
    AssistCheckReport::Evidence e;
    e.label = label;
    return e;
}

// Two results that cover the variants of the layout: one with two findings and three links, one
// with a note and a finding without evidence. The ids 3 and 4 differ from the indexes 0 and 1, so
// a mix-up of the two would show in the links.
AssistCheckReport report() {
    AssistCheckReport r;
    r.brief.title = "Brief";
    r.draft = AssistCheckReport::Side{};
    r.draft->title = "Draft";
    r.today = "Friday 14 March 2025";
    r.rules = {"Words are counted as written."};
    AssistCheckReport::Result met;
    met.requirement.id = 3;
    met.requirement.text = "Use at most 500 words.";
    met.requirement.location = "line 2";
    met.status = Status::met;
    // The second finding needs review although the result is met, which shows that each finding
    // carries its own mark.
    met.findings = {{Status::met, "412 words.", {evidence("draft lines 1–4"), evidence("line 9")}},
                    {Status::needsReview, "Check the appendix.", {evidence("line 12")}}};
    AssistCheckReport::Result notMet;
    notMet.requirement.id = 4;
    notMet.requirement.text = "Include a Methods section.";
    notMet.requirement.location = "line 3";
    notMet.requirement.notes = {"Repeats R1."};
    notMet.status = Status::notMet;
    notMet.findings = {{Status::notMet, "No heading “Methods”.", {}}};
    r.results = {met, notMet};
    return r;
}

// Every link of the document in order.
std::vector<QString> links(const QTextDocument& document) {
    // A fragment is a run of text in one format, so a link appears once as long as unlinked text
    // separates it from the next one.
    std::vector<QString> out;
    for (QTextBlock b = document.begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().isAnchor())
                out.push_back(it.fragment().charFormat().anchorHref());
    return out;
}

TEST(AssistCheckSurface, RendersTheReportWithHeadingsAndEvidenceLinks) {
    CheckModelHarness h;
    QTextDocument document;
    // No report is valid input and gives neither headings nor text.
    EXPECT_TRUE(AssistCheckSurface::render(std::nullopt, document).empty());
    EXPECT_TRUE(document.toPlainText().isEmpty());

    const AssistCheckReport r = report();
    const std::vector<TextRange> headings = AssistCheckSurface::render(r, document);
    const QString text = document.toPlainText();
    const QStringList lines = text.split(QChar::ParagraphSeparator).join("\n").split("\n");
    EXPECT_EQ(lines[0], r.description());
    EXPECT_EQ(lines[1], r.summary());
    // Block 1 is the summary, the only paragraph above the results in a heavier weight.
    EXPECT_EQ(document.findBlockByNumber(1).begin().fragment().charFormat().fontWeight(),
              QFont::DemiBold);
    EXPECT_EQ(lines[2], "Words are counted as written.");
    // The empty line that separates a result from what comes before it; the heading range must not
    // include it.
    EXPECT_EQ(lines[3], "");
    EXPECT_EQ(lines[4], "\u2713 R3 · Met · brief line 2");

    ASSERT_EQ(headings.size(), 2u);
    // Heading ranges count document positions, which match the indexes of the plain text here
    // because the document holds text only.
    const auto at = [&](const TextRange& range) { return text.mid(range.location, range.length); };
    EXPECT_EQ(at(headings[0]), "\u2713 R3 · Met · brief line 2");
    EXPECT_EQ(at(headings[1]), "\u2717 R4 · Not met · brief line 3");
    EXPECT_TRUE(
        text.contains("\u2713 412 words. draft lines 1–4 line 9\n? Check the appendix. line 12"));
    EXPECT_TRUE(text.contains("Note: Repeats R1."));
    // The evidence index runs across the findings of a result.
    EXPECT_EQ(links(document),
              (std::vector<QString>{"tarnix-req:3", "tarnix-evidence:3:0", "tarnix-evidence:3:1",
                                    "tarnix-evidence:3:2", "tarnix-req:4"}));

    // Rendering into the same document again also shows that the earlier text is replaced and not
    // added to.
    AssistCheckReport capped = r;
    capped.capped = true;
    AssistCheckSurface::render(capped, document);
    EXPECT_TRUE(document.toPlainText().endsWith(
        "Note: Repeats R1.\n\nOnly the first 300 requirements were read.\n"));
}

TEST(AssistCheckSurface, LinksGoOnlyToTheActions) {
    CheckModelHarness h;
    AssistFocusTargets focus;
    RecordedCheckActions recorded;
    AssistCheckSurface surface(h.model, focus, recorded);
    EXPECT_FALSE(surface.openLinks());
    EXPECT_FALSE(surface.openExternalLinks());
    struct Case {
        const char* link;
        bool handled;
    };
    // The evidence links with too few or odd pieces are still handled, whereas a requirement link
    // with a word for its id is not.
    for (const Case& c : std::vector<Case>{{"tarnix-evidence:7:1", true},
                                           {"tarnix-evidence:7", true},
                                           {"tarnix-evidence:7:x:2", true},
                                           {"tarnix-req:7", true},
                                           {"tarnix-req:seven", false},
                                           {"https://example.com/", false},
                                           {"file:///etc/passwd", false}})
        EXPECT_EQ(surface.handleLink(QString::fromUtf8(c.link)), c.handled) << c.link;
    // Of the three evidence links only two leave a pair of numbers: "7:1" gives 7 and 1, and
    // "7:x:2" gives 7 and 2 once x is skipped.
    EXPECT_EQ(recorded.evidence, (std::vector<std::pair<int, int>>{{7, 1}, {7, 2}}));
    EXPECT_EQ(recorded.requirements, std::vector<int>{7});

    // A click on any link leaves the view where it is and loads nothing.
    Q_EMIT surface.anchorClicked(QUrl("file:///etc/passwd"));
    // The source would change if the browser had followed the link itself.
    EXPECT_TRUE(surface.source().isEmpty());
    EXPECT_FALSE(
        surface.loadResource(QTextDocument::ImageResource, QUrl("file:///etc/hostname")).isValid());
}

TEST(AssistCheckSurface, RendersOncePerVersionAndScrollsOncePerNewCurrentResult) {
    CheckModelHarness h;
    AssistFocusTargets focus;
    RecordedCheckActions recorded;
    AssistCheckSurface surface(h.model, focus, recorded);
    EXPECT_EQ(focus.checkReport, &surface);
    // The constructor refreshes already, so counting starts from the value it leaves.
    const int renders = surface.renders();
    h.sources = {textSource("Brief", "- Use the phrase “net zero”.\n"),
                 textSource("Draft", "net zero\n")};
    h.check();
    ASSERT_TRUE(h.model.report());
    ASSERT_EQ(h.model.report()->results.size(), 1u);
    // Only growth is required, since the number of versions a check runs through is not the point
    // here; the count after it is the baseline for the steps below.
    EXPECT_GT(surface.renders(), renders);
    const int rendered = surface.renders();

    h.model.moveToResult(false);
    EXPECT_EQ(surface.scrolls(), 1);
    // The selection has to be exactly the heading, mark included, which ties the cursor to the
    // range that render() returned.
    EXPECT_EQ(
        surface.textCursor().selectedText(),
        surface.toPlainText().mid(surface.headings()[0].location, surface.headings()[0].length));
    h.model.moveToResult(false);  // the same single result
    h.model.select(1);
    EXPECT_EQ(surface.scrolls(), 1);
    // Moving to a result leaves the model's version and the look alone, so the text is not built
    // again.
    EXPECT_EQ(surface.renders(), rendered);
}

TEST(AssistCheckSurface, ANewAppearanceRendersOnceInItsColoursKeepingTheSelection) {
    using platform::ColorScheme;
    platform::FakeAppearance appearance;
    // Set before the surface is built, because the constructor connects to whatever appearance
    // exists at that time. The inner scope destroys the surface before the appearance is taken
    // away again.
    panel::Glass::setAppearance(&appearance);
    {
        CheckModelHarness h;
        AssistFocusTargets focus;
        RecordedCheckActions recorded;
        AssistCheckSurface surface(h.model, focus, recorded);
        h.sources = {textSource("Brief", "- Use the phrase “net zero”.\n"),
                     textSource("Draft", "net zero\n")};
        h.check();
        ASSERT_EQ(h.model.report()->results.size(), 1u);
        ASSERT_EQ(h.model.report()->results[0].status, Status::met);
        h.model.moveToResult(false);
        const QString selected = surface.textCursor().selectedText();
        ASSERT_FALSE(selected.isEmpty());
        // The colour of the requirement's mark.
        const auto mark = [&] {
            // A cursor's charFormat() describes the character before it, so one position past the
            // start of the heading reads the mark.
            QTextCursor c(surface.document());
            c.setPosition(int(surface.headings()[0].location) + 1);
            return c.charFormat().foreground().color();
        };
        EXPECT_EQ(mark(), QColor(0x1E, 0x7E, 0x34));
        int renders = surface.renders();
        for (const auto& [scheme, colour] :
             {std::pair{ColorScheme::dark, QColor(48, 209, 88)},
              std::pair{ColorScheme::light, QColor(0x1E, 0x7E, 0x34)}}) {
            appearance.set(scheme, false);
            // The expected count goes up by one for each real change of look; setting the same
            // scheme again must leave it there.
            EXPECT_EQ(surface.renders(), ++renders);
            EXPECT_EQ(mark(), colour);
            EXPECT_EQ(surface.textCursor().selectedText(), selected);
            appearance.set(scheme, false);
            EXPECT_EQ(surface.renders(), renders) << "the same look: no render";
        }
        // Recolouring restores the selection without treating the result as new, so the only
        // scroll is the one from moveToResult().
        EXPECT_EQ(surface.scrolls(), 1);
    }
    // Glass holds a pointer to the local object, so it is cleared before that object goes out of
    // scope.
    panel::Glass::setAppearance(nullptr);
}

}  // namespace
}  // namespace tarnix::assist
