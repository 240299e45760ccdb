// The transcript surface over the real session: when it draws, what a
// selection and the scroll position do while an answer streams, what a
// click on each kind of link does, and that model text stays text.
#include <QApplication>
#include <QClipboard>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QVBoxLayout>

#include "assist/transcript/transcript_renderer.h"
#include "assist/ui/button_styles.h"
#include "assist/ui/focus_targets.h"
#include "assist/ui/text_surface.h"
#include "assist/window/session_rig.h"
#include "assist/window/source_inspectors.h"
#include "assist/window/transcript_surface.h"
#include "platform/appearance/fake_appearance.h"
#include "style/glass.h"

namespace tarnix::assist {
namespace {

using Link = AssistTranscriptRenderer::Link;

// Puts one surface, drawing the rig's session, into a small window that starts hidden, so each
// test decides when drawing may begin. Tests feed the session through the rig's script, let queued
// work run with draw(), then read the result from the surface's document, cursor, scroll bar and
// draw count.
class TranscriptSurfaceTest : public SessionRig {
  protected:
    TranscriptSurfaceTest() {
        window.resize(520, 260);
        auto* layout = new QVBoxLayout(&window);
        surface = new AssistTranscriptSurface(
            session(), &focus,
            [this](const QUrl& url) {
                // Web links are recorded here instead of opened; followLink ignores the returned
                // value.
                browsed.push_back(url);
                return true;
            },
            &window);
        // Takes the clock out of the draw counts. At the default 16 ms, a change arriving 5 ms
        // after a draw would wait another 11 ms; at 0 the frame timer is due at once.
        surface->setFrameInterval(0);
        layout->addWidget(surface);
    }
    // Lets the queued draw and layout run.
    void draw() { settle(); }
    // Includes the breaks the document puts into long paragraphs, so a long answer need not be
    // found here in one piece.
    QString shown() const { return surface->document()->toPlainText(); }

    // The order matters: members go in reverse, so the window deletes its child surface while the
    // focus registry and the rig's session, which the surface refers to, still exist.
    AssistFocusTargets focus;
    QWidget window;
    AssistTranscriptSurface* surface;
    std::vector<QUrl> browsed;
};

// Off screen, refresh() returns before it records the version, so the change stays pending and
// showEvent draws it. The test walks through hidden, shown, streaming, hidden and shown again,
// counting draws at each stop.
TEST_F(TranscriptSurfaceTest, DrawsOnANewVersionAndOnlyOnScreen) {
    askHeld(QStringLiteral("When does the lease end?"));
    draw();
    EXPECT_EQ(surface->renders(), 0) << "not on screen";
    window.show();
    draw();
    EXPECT_EQ(surface->renders(), 1) << "shown: the current transcript, once";
    EXPECT_TRUE(shown().contains(QStringLiteral("When does the lease end?")));
    EXPECT_EQ(focus.transcript, surface) << "registered for the focus ring";

    draw();
    EXPECT_EQ(surface->renders(), 1) << "no new version, no draw";
    // Connected after the first draw, so only the streamed change is counted. refresh() wraps the
    // rewrite in one edit block, which makes the document report a single change.
    int edits = 0;
    QObject::connect(surface->document(), &QTextDocument::contentsChange,
                     [&](int, int, int) { ++edits; });
    script->push(AssistStreamEvent::piece(QStringLiteral("It ends on 31 August.")));
    draw();
    EXPECT_EQ(surface->renders(), 2);
    EXPECT_EQ(edits, 1) << "the changed tail is replaced in one edit";
    EXPECT_TRUE(shown().contains(QStringLiteral("It ends on 31 August.")));

    // Hidden: the answer goes on without drawing; shown again, drawn once.
    window.hide();
    // A piece carries the whole answer so far, not just the new words: this text repeats the
    // previous piece and extends it.
    script->push(AssistStreamEvent::piece(QStringLiteral("It ends on 31 August 2026.")));
    script->push(AssistStreamEvent::finished(AssistFinishReason::complete()));
    ASSERT_TRUE(waitForIdle());
    draw();
    EXPECT_EQ(surface->renders(), 2);
    window.show();
    draw();
    EXPECT_EQ(surface->renders(), 3);
    // The single draw on showing took in both the longer answer and its end, so no version is left
    // undrawn.
    EXPECT_EQ(surface->renderedVersion(), session().transcriptVersion());
    EXPECT_TRUE(shown().contains(QStringLiteral("31 August 2026.")));
}

// Holds only while the document rewrites nothing before the first changed character: replacing the
// earlier turn's text would collapse the cursor's selection.
TEST_F(TranscriptSurfaceTest, ASelectionInAnEarlierTurnSurvivesStreaming) {
    window.show();
    script->events = answer({QStringLiteral("The rent is 950.00 per month.")});
    session().ask(QStringLiteral("What is the rent?"));
    ASSERT_TRUE(waitForIdle());
    draw();
    const qsizetype start = shown().indexOf(QStringLiteral("950.00"));
    ASSERT_GE(start, 0);
    QTextCursor selection(surface->document());
    selection.setPosition(int(start));
    // Six is the length of "950.00"; the anchor stays at its first character.
    selection.setPosition(int(start + 6), QTextCursor::KeepAnchor);
    surface->setTextCursor(selection);

    // The second answer is left open here, so the pieces pushed below each cause a change while
    // the selection stands.
    askHeld(QStringLiteral("And the deposit?"));
    for (const QString& text : {QStringLiteral("The deposit"), QStringLiteral("The deposit is "),
                                QStringLiteral("The deposit is two months.")}) {
        script->push(AssistStreamEvent::piece(text));
        draw();
    }
    EXPECT_TRUE(shown().contains(QStringLiteral("The deposit is two months.")));
    EXPECT_EQ(surface->textCursor().selectedText(), QStringLiteral("950.00"));
}

// The longest paragraph of the document: what one layout shapes at once.
int longestBlock(const QTextDocument& document) {
    int longest = 0;
    // A block's length counts its paragraph separator too, which is why the caller allows one unit
    // above the piece size.
    for (QTextBlock b = document.begin(); b.isValid(); b = b.next())
        longest = std::max(longest, b.length());
    return longest;
}

// An answer of one endless line, sent faster than it can be laid out (a
// server that floods): each draw lays out at most a bounded piece more of
// it, in paragraphs no longer than a piece, and the view catches up over the
// next frames; a copy gives the answer without the view's breaks.
TEST_F(TranscriptSurfaceTest, ALongLineArrivingAtOnceIsDrawnInBoundedPieces) {
    window.show();
    askHeld(QStringLiteral("Go on."));
    draw();
    QString line;
    // The numbers make the words differ, so a lost, repeated or swapped stretch would show when
    // the copy is compared. Five times 8192 is 40960 units, which takes at least five draws.
    for (int i = 0; line.size() < 5 * AssistTranscriptSurface::kUnitsPerDraw; ++i)
        line += QStringLiteral("word%1 ").arg(i);
    script->push(AssistStreamEvent::piece(line));
    // Delivers posted events without running the event loop; the loop below then calls refresh()
    // itself and can measure one draw at a time.
    QCoreApplication::sendPostedEvents();  // the event reaches the session
    const int start = surface->renders();
    qsizetype before = shown().size();
    int draws = 0;
    do {
        // The version no longer changes after the first pass. What lets the later calls through is
        // the catching-up flag, which stays set until a draw shows the whole answer.
        surface->refresh();
        ++draws;
        // A piece of the answer and the breaks of its paragraphs.
        EXPECT_LE(shown().size() - before,
                  AssistTranscriptSurface::kUnitsPerDraw +
                      AssistTranscriptSurface::kUnitsPerDraw / TranscriptDocument::kPieceUnits * 2)
            << "draw " << draws;
        // The next bound is measured from this draw. The limit of 20 passes keeps a surface that
        // never catches up from hanging the test.
        before = shown().size();
    } while (surface->isCatchingUp() && draws < 20);
    EXPECT_GE(surface->renders() - start, 5);
    EXPECT_FALSE(surface->isCatchingUp());
    EXPECT_LE(longestBlock(*surface->document()), TranscriptDocument::kPieceUnits + 1);

    // Copied, the answer is one line again.
    surface->selectAll();
    surface->copy();
    const QString copied = QGuiApplication::clipboard()->text();
    // The built line ends in a space, which is trimmed before the comparison.
    EXPECT_TRUE(copied.contains(line.trimmed()));
    // The view must hold more than ten line breaks beyond those in the copy. This shows that
    // breaks were really inserted and then removed, not that the line was never split.
    EXPECT_LT(copied.count(u'\n') + 10, shown().count(u'\n'));
}

TEST_F(TranscriptSurfaceTest, FollowsTheAnswerOnlyFromTheBottom) {
    window.show();
    askHeld(QStringLiteral("List the terms."));
    QString text;
    // Extends the full text and sends all of it again, since each piece replaces the answer so
    // far. Numbering restarts at 0 on each call, which does no harm as lines are only appended.
    const auto more = [&](int lines) {
        for (int i = 0; i < lines; ++i) text += QStringLiteral("Term %1 of the lease.\n\n").arg(i);
        script->push(AssistStreamEvent::piece(text));
        draw();
    };
    more(40);
    QScrollBar* bar = surface->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 200);
    EXPECT_EQ(bar->value(), bar->maximum()) << "at the bottom: follows";
    // Exactly 24 px above the end: the test is value >= maximum - 24, so the edge itself still
    // follows.
    bar->setValue(bar->maximum() - AssistTranscriptSurface::kFollowDistance);
    more(5);
    EXPECT_EQ(bar->value(), bar->maximum()) << "within 24 px counts as the bottom";
    // Now 64 px above the end, which clears the following flag. The maximum grows with the next
    // lines, but refresh() leaves the value alone.
    bar->setValue(bar->maximum() - AssistTranscriptSurface::kFollowDistance - 40);
    const int kept = bar->value();
    more(5);
    EXPECT_EQ(bar->value(), kept) << "a reader above stays where they are";
}

// A bar shown under the transcript (the recovery bar of a failed answer)
// makes the view shorter: a reader at the end stays at the end, and what is
// added later scrolls into sight too.
TEST_F(TranscriptSurfaceTest, AReaderAtTheEndStaysThereWhenTheViewGetsShorter) {
    auto* bar = new QWidget(&window);
    // Sixty pixels is more than the follow distance of 24, so an unmoved scroll value would leave
    // the reader clearly short of the new end.
    bar->setFixedHeight(60);
    bar->hide();
    window.layout()->addWidget(bar);
    window.show();
    askHeld(QStringLiteral("List the terms."));
    QString text;
    for (int i = 0; i < 40; ++i) text += QStringLiteral("Term %1 of the lease.\n\n").arg(i);
    script->push(AssistStreamEvent::piece(text));
    draw();
    QScrollBar* scroll = surface->verticalScrollBar();
    ASSERT_EQ(scroll->value(), scroll->maximum());
    // No transcript version changes here. The shorter view raises the scroll range, and the
    // surface's rangeChanged handler scrolls to the end because it was still following.
    bar->show();
    draw();
    EXPECT_EQ(scroll->value(), scroll->maximum()) << "the end stays in sight";
    script->push(AssistStreamEvent::piece(text + QStringLiteral("The last term.")));
    draw();
    EXPECT_EQ(scroll->value(), scroll->maximum());
    EXPECT_TRUE(surface->followsEnd());
}

// As in a browser: Tab goes from link to link (entering at the newest
// turn), Return follows the selected one; a cited passage opens in the
// inspector with the keyboard in it, at the passage, and closing the
// inspector (Escape, or Back to context) brings the keyboard back to the
// link it left.
TEST_F(TranscriptSurfaceTest, TabStepsThroughLinksReturnOpensThePassageAndComesBack) {
    auto* inspector = new AssistSourceInspector(session(), &focus, &window);
    window.layout()->addWidget(inspector);
    std::vector<std::string> cycles;
    QObject::connect(&focus, &AssistFocusTargets::cycleRequested,
                     [&](bool backwards) { cycles.push_back(backwards ? "back" : "forward"); });
    // Plays the controller's part: Escape in a registered text only emits this signal, and closing
    // the inspection is left to whoever listens.
    QObject::connect(&focus, &AssistFocusTargets::escapeRequested,
                     [&] { session().closeInspection(); });
    session().addText(QStringLiteral("Rent: 950.00 per month.\n\nDeposit: two months."),
                      AssistSourceKind::pasted(), QStringLiteral("Lease"));
    window.resize(520, 600);
    window.show();
    // Keyboard focus can be checked through QApplication::focusWidget() only once the window is
    // active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    script->events = answer({QStringLiteral("It is 950.00 [P1], paid monthly [P1].")});
    session().ask(QStringLiteral("What is the rent?"));
    ASSERT_TRUE(waitForIdle());
    draw();

    // Dropping the focus first makes the next line a real entry, so focusInEvent sees the Tab
    // reason and puts the caret at the start of the newest turn that has citations.
    surface->clearFocus();
    surface->setFocus(Qt::TabFocusReason);
    const auto selected = [&] { return surface->textCursor().selectedText(); };
    QStringList visited;
    for (int i = 0; i < 4; ++i) {
        QTest::keyClick(surface, Qt::Key_Tab);
        visited << selected();
    }
    EXPECT_EQ(visited,
              (QStringList{QStringLiteral("Show request"), QStringLiteral("[P1]"),
                           QStringLiteral("[P1]"), QStringLiteral("[P1] Lease, lines 1–3")}))
        << "the request, the citations, the footnote";
    EXPECT_TRUE(cycles.empty());
    QTest::keyClick(surface, Qt::Key_Tab);
    EXPECT_EQ(cycles, std::vector<std::string>{"forward"}) << "after the last link, the ring";
    // The failed step forward left the footnote selected, so going back finds the last link that
    // ends before it: the second citation in the sentence.
    QTest::keyClick(surface, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(selected(), QStringLiteral("[P1]"));
    // Both citations read "[P1]", so the position, not the text, tells later whether the same one
    // is selected again.
    const int link = surface->textCursor().selectionStart();

    QTest::keyClick(surface, Qt::Key_Return);
    // The inspection is a queued call, so nothing has opened until the events have run.
    settle();
    ASSERT_TRUE(session().inspectedPassage());
    EXPECT_EQ(session().inspectedPassage()->id, QStringLiteral("P1"));
    auto* text = inspector->textSurface();
    ASSERT_EQ(QApplication::focusWidget(), text) << "the keyboard reads on in the passage";
    ASSERT_TRUE(text->drawnHighlight());
    // The caret has to stand at the start of the marked passage, where focusInspection() puts it.
    EXPECT_EQ(text->textCursor().position(), text->drawnHighlight()->location);

    QTest::keyClick(text, Qt::Key_Escape);
    EXPECT_FALSE(session().inspectedPassage());
    EXPECT_EQ(QApplication::focusWidget(), surface) << "back where the passage was opened";
    EXPECT_EQ(surface->textCursor().selectionStart(), link) << selected().toStdString();

    // No Tab is needed: coming back selected the followed link again, so Return opens it once
    // more.
    QTest::keyClick(surface, Qt::Key_Return);
    settle();
    ASSERT_EQ(QApplication::focusWidget(), text);
    // This time the keyboard is on the button, not in the passage, when the inspection closes; the
    // way back must not depend on which of them had it.
    inspector->backButton()->setFocus(Qt::TabFocusReason);
    inspector->backButton()->click();
    EXPECT_EQ(QApplication::focusWidget(), surface) << "Back to context returns there too";
}

// A later turn that failed cites nothing: Tab from outside still comes to
// the earlier answer's citations, then goes on to the later turn's links.
TEST_F(TranscriptSurfaceTest, AnEarlierAnswersCitationsStayReachableAfterAFailedTurn) {
    session().addText(QStringLiteral("The fee is 12.50 per month."), AssistSourceKind::pasted(),
                      QStringLiteral("Fees"));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    script->events = answer({QStringLiteral("The fee is 12.50 [P1].")});
    session().ask(QStringLiteral("What is the fee?"));
    ASSERT_TRUE(waitForIdle());
    AssistError failure;
    failure.kind = AssistError::Kind::unreachable;
    failure.message = QStringLiteral("Couldn't reach Ollama.");
    // The script now consists of the error alone, so the second turn ends without any answer text.
    script->events = {failure};
    session().ask(QStringLiteral("And the rent?"));
    ASSERT_TRUE(waitForIdle());
    draw();

    surface->clearFocus();
    surface->setFocus(Qt::TabFocusReason);
    QStringList visited;
    // Steps directly, without key events, and stops when no link is left. A link starting exactly
    // at the caret counts as next, so the entry link itself is visited.
    for (int i = 0; i < 6 && surface->stepWithin(false); ++i)
        visited << surface->textCursor().selectedText();
    ASSERT_FALSE(visited.isEmpty());
    EXPECT_TRUE(visited.contains(QStringLiteral("[P1]"))) << visited.join(" | ").toStdString();
}

// The window is never shown and the surface never focused, so followLink takes its path without
// the keyboard: the inspector's state changes but no focus moves.
TEST_F(TranscriptSurfaceTest, EveryLinkIsConsumedAndOnlyItsOwnKindActs) {
    session().addText(QStringLiteral("Rent: 950.00 per month"), AssistSourceKind::pasted(),
                      QStringLiteral("Lease"));
    script->events = answer({QStringLiteral("It is 950.00 [P1].")});
    session().ask(QStringLiteral("What is the rent?"));
    ASSERT_TRUE(waitForIdle());
    const Uuid turn = session().turns().back().id;
    session().addText(QStringLiteral("another"), AssistSourceKind::pasted());
    // The newly added source is now the selected one, so the last check of this test can pass only
    // if following the passage link moved the selection back.
    ASSERT_NE(session().selectedSourceID(), session().sources().front().id);

    // What one link should lead to: the passage opened, whether the request opened, and the
    // address handed to the browser callback. Empty values mean that this must not happen.
    struct Row {
        QString url;
        std::optional<QString> passage;
        bool request;
        std::optional<QUrl> browsed;
    };
    const Row rows[] = {
        {Link::passage(turn, QStringLiteral("P1")).url(), QStringLiteral("P1"), false, {}},
        {Link::request(turn).url(), std::nullopt, true, {}},
        {QStringLiteral("https://example.org/lease"), std::nullopt, false,
         QUrl(QStringLiteral("https://example.org/lease"))},
        {QStringLiteral("HTTPS://example.org/LEASE"), std::nullopt, false,
         QUrl(QStringLiteral("HTTPS://example.org/LEASE"))},
        {QStringLiteral("mailto:landlord@example.org"), std::nullopt, false, {}},
        {QStringLiteral("file:///etc/hostname"), std::nullopt, false, {}},
        {QStringLiteral("not a link at all"), std::nullopt, false, {}},
    };
    for (const Row& row : rows) {
        // Clears what the previous row opened, so a link that does nothing cannot pass or fail on
        // leftovers.
        session().closeInspection();
        browsed.clear();
        EXPECT_TRUE(surface->followLink(QUrl(row.url))) << row.url.toStdString();
        EXPECT_FALSE(session().inspectedPassage()) << "the inspector opens after the click";
        settle();
        EXPECT_EQ(session().inspectedPassage() ? std::optional(session().inspectedPassage()->id)
                                               : std::nullopt,
                  row.passage)
            << row.url.toStdString();
        EXPECT_EQ(session().inspectedRequestTurnID().has_value(), row.request)
            << row.url.toStdString();
        EXPECT_EQ(browsed.empty() ? std::nullopt : std::optional(browsed.front()), row.browsed)
            << row.url.toStdString();
    }
    // Checked after all rows: the passage link in the first one selected the source, and none of
    // the later links moved the selection away.
    EXPECT_EQ(session().selectedSourceID(), session().sources().front().id)
        << "a passage link selects its source";
}

// Had the answer been read as HTML, the tags would be gone from the plain text. The second check
// covers the other way in: even a direct request for the file yields an invalid value.
TEST_F(TranscriptSurfaceTest, ModelTextStaysText) {
    window.show();
    const QString img = QStringLiteral("<img src=\"file:///etc/hostname\"> and <b>bold</b>");
    script->events = answer({img});
    session().ask(QStringLiteral("Show me"));
    ASSERT_TRUE(waitForIdle());
    draw();
    EXPECT_TRUE(shown().contains(img)) << shown().toStdString();
    EXPECT_FALSE(surface
                     ->loadResource(QTextDocument::ImageResource,
                                    QUrl(QStringLiteral("file:///etc/hostname")))
                     .isValid());
}

// Nothing has been asked, so there is no link to step to, and both Tab directions are passed on to
// the focus ring at once.
TEST_F(TranscriptSurfaceTest, TabAndEscapeGoToTheAssistant) {
    std::vector<std::string> calls;
    QObject::connect(&focus, &AssistFocusTargets::cycleRequested,
                     [&](bool backwards) { calls.push_back(backwards ? "back" : "forward"); });
    QObject::connect(&focus, &AssistFocusTargets::escapeRequested,
                     [&] { calls.push_back("escape"); });
    window.show();
    surface->setFocus();
    QTest::keyClick(surface, Qt::Key_Tab);
    QTest::keyClick(surface, Qt::Key_Backtab, Qt::ShiftModifier);
    QTest::keyClick(surface, Qt::Key_Escape);
    EXPECT_EQ(calls, (std::vector<std::string>{"forward", "back", "escape"}));
}

// The desktop's appearance, in place before the surface is made.
struct AppearanceRig {
    // The member exists before this body runs and outlives the destructor's body, so the global
    // pointer is set and cleared while its target is alive.
    AppearanceRig() { panel::Glass::setAppearance(&appearance); }
    ~AppearanceRig() { panel::Glass::setAppearance(nullptr); }
    platform::FakeAppearance appearance;
};

// The order of the bases matters: the surface looks up the appearance once, in its constructor, to
// connect to its changes. With AppearanceRig second, it would find none and miss every later
// change.
class TranscriptAppearanceTest : public AppearanceRig, public TranscriptSurfaceTest {
  protected:
    // True when every character is drawn in a colour of that appearance.
    bool drawnIn(bool dark) const {
        const TranscriptPalette p = TranscriptPalette::resolved(dark, false);
        const std::vector<QColor> colours{p.label,  p.secondary, p.tertiary, p.orange,
                                          p.purple, p.red,       p.accentInk};
        QTextCursor c(surface->document());
        // A cursor's format is that of the character before it, so position 1 reads character 0.
        // The loop ends before the document's closing separator, which has no ink.
        for (int at = 1; at < surface->document()->characterCount(); ++at) {
            c.setPosition(at);
            // Spaces and paragraph separators show no ink, so their colour is not compared.
            if (surface->document()->characterAt(at - 1).isSpace()) continue;
            const QColor ink = c.charFormat().foreground().color();
            if (std::find(colours.begin(), colours.end(), ink) == colours.end()) return false;
        }
        return true;
    }
};

TEST_F(TranscriptAppearanceTest, ANewAppearanceDrawsOnceInItsColoursWhereTheReaderWas) {
    using platform::ColorScheme;
    appearance.set(ColorScheme::dark, false);
    window.show();
    QString text;
    for (int i = 0; i < 40; ++i) text += QStringLiteral("Term %1 of the lease.\n\n").arg(i);
    script->events = answer({text});
    session().ask(QStringLiteral("List the terms."));
    ASSERT_TRUE(waitForIdle());
    draw();
    ASSERT_TRUE(drawnIn(true)) << "started dark: drawn dark";
    // Rules out an empty pass: a document without visible characters would count as drawn in both
    // looks.
    ASSERT_FALSE(drawnIn(false));

    QScrollBar* bar = surface->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 200);
    // With a maximum above 200, the middle is at least 100 px from the end, far outside the follow
    // distance, so the surface stops following and must restore this value itself.
    bar->setValue(bar->maximum() / 2);
    const int kept = bar->value();
    int renders = surface->renders();
    // Each step differs from the look before it, and the last one is light, so the change to dark
    // while hidden is a real change too.
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark, ColorScheme::light}) {
        const bool dark = scheme == ColorScheme::dark;
        appearance.set(scheme, false);
        draw();
        // New colours rewrite the whole document, which could move the scroll bar; refresh() notes
        // the value beforehand and sets it again afterwards.
        EXPECT_EQ(surface->renders(), ++renders) << "one draw for the change";
        EXPECT_TRUE(drawnIn(dark)) << "dark: " << dark;
        EXPECT_EQ(bar->value(), kept) << "the reader stays where they were";
        // Setting the same scheme leaves version and palette equal to the last draw, and refresh()
        // returns early.
        appearance.set(scheme, false);
        draw();
        EXPECT_EQ(surface->renders(), renders) << "the same look: no draw";
    }

    // Hidden, the change waits; shown again, drawn once in the new colours.
    window.hide();
    appearance.set(ColorScheme::dark, false);
    draw();
    // The hidden refresh returned without storing the new palette, so the difference is still
    // there for showEvent to find.
    EXPECT_EQ(surface->renders(), renders);
    window.show();
    draw();
    EXPECT_EQ(surface->renders(), renders + 1);
    EXPECT_TRUE(drawnIn(true));
}

}  // namespace
}  // namespace tarnix::assist
