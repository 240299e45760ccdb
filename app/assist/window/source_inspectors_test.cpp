/*
 * Checks the context column in two layers. The first tests call the plain functions with
 * hand-built sources, turns and passages and compare the chosen body, titles, notes, boxes and
 * page numbers, with no widget involved. The later tests drive a real inspector over a session
 * whose backend replays scripted events: they change the session, then read what the widget shows,
 * without calling refresh themselves. Two builders at the top supply a three-line text and a
 * passage cut from its second line, and the fixture owns the session, the focus targets and the
 * inspector, in an order that matters for their lifetimes.
 */
#include "assist/window/source_inspectors.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>

#include "assist/reading/pdf_reader.h"
#include "assist/session/manual_session_clock.h"
#include "assist/session/scripted_backend.h"
#include "assist/session/test_session.h"
#include "assist/ui/button_styles.h"
#include "assist/ui/focus_targets.h"
#include "assist/ui/segmented_control.h"
#include "assist/ui/text_surface.h"
#include "assist/window/image_canvas.h"
#include "assist/window/image_test_bytes.h"
#include "assist/window/ocr_editor.h"
#include "assist/window/pdf_page_view.h"
#include "platform/ocr/text_recognizer.h"
#include "platform/pdf/pdf_test_documents.h"
#include "preview/ui/pdf_host.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include "testing/panel_test_app.h"

namespace tarnix::assist {
namespace {

using Body = InspectorPlan::Body;

// Passed explicitly wherever a number is grouped, so that "12,345" is expected whatever locale the
// machine runs in.
const QLocale kEnglish(QLocale::English, QLocale::UnitedStates);

// Builds a source with a fresh random id, so two sources with the same title are still different
// ones. The text is the same for each: "first line\n" takes units 0 to 10, so "second line" starts
// at 11, which passageOf relies on.
AssistSource source(const QString& title, int revision) {
    AssistSource s;
    s.id = Uuid::random();
    s.kind = AssistSourceKind::document(QUrl::fromLocalFile(QStringLiteral("/tmp/") + title));
    s.title = title;
    s.text = QStringLiteral("first line\nsecond line\nthird line");
    s.revision = revision;
    return s;
}

// Cites the second line of a text made by source(). The revision is a separate argument, so a
// caller can pass one that differs from the source's and get a stale citation. The page stays
// unset.
AssistPassage passageOf(const AssistSource& s, int revision) {
    AssistPassage p;
    p.id = QStringLiteral("P2");
    p.sourceID = s.id;
    p.sourceTitle = s.title;
    p.sourceRevision = revision;
    p.lineStart = 2;
    p.lineEnd = 2;
    // Start and length, not start and end: units 11 to 21 are "second line".
    p.range = {11, 11};
    p.text = QStringLiteral("second line");
    return p;
}

// Runs one table of session states through planInspector. Each row sets the request, the passage
// and the selection independently, so rows that fill in several of them show which one wins.
TEST(PlanInspector, ChoosesByTheFirstRuleThatApplies) {
    AssistSource text = source(QStringLiteral("notes.txt"), 3);
    AssistSource pdf = source(QStringLiteral("Contract.pdf"), 3);
    pdf.pages = std::vector<AssistPageSpan>{AssistPageSpan{}};
    AssistSource picture = source(QStringLiteral("Receipt.jpg"), 3);
    picture.image = AssistImage{};
    const std::vector<AssistSource> sources = {text, pdf, picture};
    // Left out of the list of sources on purpose: its id is well formed but matches nothing, as
    // after a source has been removed.
    const AssistSource gone = source(QStringLiteral("gone.txt"), 3);

    // The two turns differ in whether a prompt is present. An empty prompt is enough, since the
    // rule asks whether there is one and not what it holds.
    AssistTurn prompted, unprompted;
    prompted.id = Uuid::random();
    unprompted.id = Uuid::random();
    prompted.prompt = AssistPrompt{};
    const std::vector<AssistTurn> turns = {prompted, unprompted};

    struct Case {
        const char* what;
        std::optional<Uuid> request;
        std::optional<AssistPassage> passage;
        std::optional<Uuid> selected;
        Body body;
        bool header;
    };
    // A request that cannot be shown, because its turn has no prompt or does not exist, does not
    // blank the column: the plan falls through to the passage, or to the selection when there is
    // no passage. A passage counts as unchanged on an equal revision, so both an older one (2
    // against 3) and a newer one (4 against 3) give the text as sent.
    const std::vector<Case> cases = {
        {"request with a prompt", prompted.id, passageOf(text, 3), text.id, Body::request, true},
        {"request without a prompt", unprompted.id, std::nullopt, text.id, Body::selectedText,
         false},
        {"request of no turn", Uuid::random(), passageOf(text, 3), text.id, Body::passageText,
         true},
        {"selected text", std::nullopt, std::nullopt, text.id, Body::selectedText, false},
        {"selected PDF", std::nullopt, std::nullopt, pdf.id, Body::pdf, false},
        {"selected image", std::nullopt, std::nullopt, picture.id, Body::image, false},
        {"no selection", std::nullopt, std::nullopt, std::nullopt, Body::nothing, false},
        {"selection gone", std::nullopt, std::nullopt, gone.id, Body::nothing, false},
        {"text passage unchanged", std::nullopt, passageOf(text, 3), text.id, Body::passageText,
         true},
        {"text passage changed", std::nullopt, passageOf(text, 2), text.id, Body::passageAsSent,
         true},
        {"PDF passage unchanged", std::nullopt, passageOf(pdf, 3), pdf.id, Body::pdf, true},
        {"PDF passage changed", std::nullopt, passageOf(pdf, 2), pdf.id, Body::passageAsSent, true},
        {"image passage unchanged", std::nullopt, passageOf(picture, 3), picture.id, Body::image,
         true},
        {"image passage changed", std::nullopt, passageOf(picture, 4), picture.id,
         Body::passageAsSent, true},
        {"passage of a source gone", std::nullopt, passageOf(gone, 3), text.id, Body::passageAsSent,
         true},
    };
    for (const Case& c : cases) {
        // The locale is fixed here too, as the request's title holds a formatted number.
        const InspectorPlan plan =
            planInspector(sources, turns, c.selected, c.passage, c.request, kEnglish);
        EXPECT_EQ(plan.body, c.body) << c.what;
        // A title goes with an inspected request or passage; a source that is merely selected has
        // none, even when the body is the same, as with the two PDF rows.
        EXPECT_EQ(plan.title.has_value(), c.header) << c.what;
        // A changed or vanished source is never shown for the passage.
        if (c.body == Body::passageAsSent) {
            EXPECT_EQ(plan.source, nullptr) << c.what;
        }
    }
    // No sources: the column shows its guide card, whatever is inspected.
    EXPECT_EQ(planInspector({}, turns, std::nullopt, passageOf(gone, 3), prompted.id).body,
              Body::nothing);
}

// Checks the character count and the wording for zero, one and several images, where the image
// part is left out, singular or plural.
TEST(InspectorTitles, RequestTitle) {
    AssistTurn turn;
    turn.question = QStringLiteral("What is due?");
    turn.backend.destination = thisComputerDestination();
    turn.prompt = AssistPrompt{};
    // 12,345 user-perceived characters in 12,350 UTF-16 units.
    turn.prompt->system = QString(12340, u'a');
    // Each "e" with its combining accent is two UTF-16 units but one character to a reader. System
    // and user text together give 12,340 + 5 = 12,345; counting units would give 12,350 and fail.
    turn.prompt->user = QStringLiteral("e\u0301").repeated(5);
    const QString head = QStringLiteral("Request sent for “What is due?” — 12,345 characters");
    const AssistPrompt::Image picture{QStringLiteral("Receipt.jpg"), AssistImage{}};
    struct Case {
        std::size_t images;
        QString title;
    };
    for (const Case& c : std::vector<Case>{{0, head + " to This computer"},
                                           {1, head + " and 1 image to This computer"},
                                           {2, head + " and 2 images to This computer"}}) {
        // assign replaces the whole list, so each case has exactly its own number of images and
        // nothing left from the case before.
        turn.prompt->images.assign(c.images, picture);
        EXPECT_EQ(requestTitle(turn, kEnglish), c.title);
    }
}

// Walks through the id prefixes, with the empty id as the edge case that falls back to the cited
// passage wording. For the E ids the label names the requirement and drops what follows the dot:
// "E12.3" becomes R12, which also shows that more than one digit is kept.
TEST(InspectorTitles, PassageTitleAndLabelsByFirstLetter) {
    struct Case {
        QString id;
        QString surface;
        QString suffix;
    };
    const QString changed = QStringLiteral(" (the text has changed since)");
    const std::vector<Case> cases = {
        {"A2", "Line of amount A2", " (as read; the text has changed since)"},
        {"C1", "Lines of change C1", changed},
        {"X1", "Line where the conversion stopped", changed},
        {"R4", "Lines of requirement R4 in the brief", changed},
        {"E12.3", "Lines found for requirement R12", changed},
        {"E7", "Lines found for requirement R7", changed},
        {"P3", "Cited passage P3", " (as sent; the text has changed since)"},
        {"", "Cited passage ", " (as sent; the text has changed since)"},
    };
    AssistPassage passage;
    passage.sourceTitle = QStringLiteral("Contract.pdf");
    passage.page = 3;
    passage.lineStart = 4;
    passage.lineEnd = 9;
    for (const Case& c : cases) {
        // Converted for the failure messages, so that a failing row prints its id as readable
        // text.
        const std::string id = c.id.toStdString();
        // The extra parentheses are needed: the preprocessor would otherwise split the braced
        // value at its comma and hand the macro too many arguments.
        EXPECT_EQ(inspectorLabels(c.id), (InspectorLabels{c.surface, c.suffix})) << id;
        passage.id = c.id;
        const QString title = c.id + " · Contract.pdf · page 3, extracted lines 4–9";
        EXPECT_EQ(passageTitle(passage, true), title) << id;
        EXPECT_EQ(passageTitle(passage, false), title + c.suffix) << id;
    }
}

// Checks the exact text without images first, then adds two images to the same prompt and looks at
// the lines that follow.
TEST(RequestText, FivePartsThenTheImagesInOrder) {
    AssistPrompt prompt;
    prompt.system = QStringLiteral("Answer from the passages.");
    prompt.user = QStringLiteral("[P1] text\n\nQuestion: why?");
    EXPECT_EQ(requestText(prompt),
              "SYSTEM\nAnswer from the passages.\n\nUSER\n[P1] text\n\nQuestion: why?");

    AssistImage small;
    small.pixelWidth = 1568;
    small.pixelHeight = 1045;
    small.data = QByteArray(300, 'x');
    prompt.images = {{QStringLiteral("Receipt.jpg"), small}, {QStringLiteral("Scan.jpg"), small}};
    const QStringList lines = requestText(prompt).split(u'\n');
    // The user text's own three lines, then the pictures.
    ASSERT_EQ(lines.size(), 11);
    EXPECT_EQ(lines[7], "");
    EXPECT_EQ(lines[8], "IMAGES (sent before the user text)");
    // The size wording is taken from sizeDescription itself, so this pins the numbering and the
    // order of the pictures, not how a size is written.
    EXPECT_EQ(lines[9], "1. Receipt.jpg — " + small.sizeDescription());
    EXPECT_EQ(lines[10], "2. Scan.jpg — " + small.sizeDescription());
}

// The note depends on three things: whether a backend is chosen, whether it accepts images, and
// whether the source still holds a picture. The image is promised to the model when all three
// hold.
TEST(ImageNote, SaysWhatTheAnsweringModelReceives) {
    AssistSource withImage = source(QStringLiteral("Receipt.jpg"), 1);
    withImage.image = AssistImage{};
    withImage.image->pixelWidth = 800;
    withImage.image->pixelHeight = 600;
    withImage.image->data = QByteArray(2048, 'x');
    const AssistSource withoutImage = source(QStringLiteral("Scan.txt"), 1);
    const AssistBackendDescriptor seeing{AssistMode::local, QStringLiteral("Ollama"), {}, {}, true};
    // Copied from the other descriptor so that acceptsImages is the one difference; a different
    // note can then come from nothing else.
    AssistBackendDescriptor blind = seeing;
    blind.acceptsImages = false;
    const QString ending = QStringLiteral("Recognized text may contain recognition errors.");
    const QString generic = QStringLiteral(
                                "Questions send the text recognized in this image; the image "
                                "itself goes only to a model that accepts images. ") +
                            ending;
    const QString textOnly =
        "Ollama receives only the text recognized in this image, not the image. " + ending;
    // The source is held by reference, so the two sources above must outlive the table.
    struct Case {
        const char* what;
        const AssistSource& source;
        std::optional<AssistBackendDescriptor> descriptor;
        QString note;
    };
    const std::vector<Case> cases = {
        {"no answer source, even with the image", withImage, std::nullopt, generic},
        {"a model that takes images", withImage, seeing,
         "Ollama receives this image (" + withImage.image->sizeDescription() +
             ") with the text recognized in it. " + ending},
        {"a model that takes images, no image", withoutImage, seeing, textOnly},
        {"a model without images", withImage, blind, textOnly},
    };
    for (const Case& c : cases) EXPECT_EQ(imageNote(c.source, c.descriptor), c.note) << c.what;
}

// Removes one candidate after another, from the view's page down to the last fallback. The
// candidates are 5, 3, 2 and 1, all different, so each result shows which step supplied it.
TEST(CurrentPDFPage, ViewThenPassageThenFirstSpanThenOne) {
    AssistSource pdf = source(QStringLiteral("Contract.pdf"), 1);
    AssistPageSpan span;
    span.number = 2;
    pdf.pages = std::vector<AssistPageSpan>{span};
    AssistPassage onPage3 = passageOf(pdf, 1);
    onPage3.page = 3;
    // Has a passage but no page in it: the lookup must go on to the source's first page instead of
    // stopping at the passage.
    const AssistPassage noPage = passageOf(pdf, 1);
    EXPECT_EQ(currentPDFPage(5, pdf, &onPage3), 5);
    EXPECT_EQ(currentPDFPage(std::nullopt, pdf, &onPage3), 3);
    EXPECT_EQ(currentPDFPage(std::nullopt, pdf, &noPage), 2);
    EXPECT_EQ(currentPDFPage(std::nullopt, pdf, nullptr), 2);
    // Leaves the list of pages present but empty, which is not the same as having none; reading
    // its first element here would be out of bounds.
    pdf.pages->clear();
    EXPECT_EQ(currentPDFPage(std::nullopt, pdf, nullptr), 1);
}

// The three lines cover units 0–9, 11–20 and 22–26; units 10 and 21 between them belong to no
// line. The ranges below are chosen to touch or just miss these edges.
TEST(ImageBoxes, LinesSharingAUnitWithThePassage) {
    AssistImage image;
    image.lines = {{{0, 10}, QRectF(0, 0.9, 1, 0.1)},
                   {{11, 10}, QRectF(0, 0.8, 1, 0.1)},
                   {{22, 5}, QRectF(0, 0.7, 1, 0.1)}};
    AssistPassage passage;
    // Covers units 10 to 21: it starts just after the first line and stops just before the third,
    // so merely adjoining a line does not count as sharing a unit.
    passage.range = {10, 12};  // ends where the third line begins
    EXPECT_EQ(imageBoxes(image, &passage), (std::vector<QRectF>{QRectF(0, 0.8, 1, 0.1)}));
    // One unit wider at each end, 9 to 22: it now holds the last unit of the first line and the
    // first unit of the third, and one shared unit is enough.
    passage.range = {9, 14};
    EXPECT_EQ(imageBoxes(image, &passage).size(), 3u);
    passage.range = {40, 3};
    EXPECT_TRUE(imageBoxes(image, &passage).empty());
    EXPECT_TRUE(imageBoxes(image, nullptr).empty());
}

// Members are built in the order they are declared and destroyed in reverse. The application must
// stay first, the script must precede the session that is given it, and the session and focus
// targets must precede the inspector, which keeps a reference to the session and so has to go
// first at the end.
class SourceInspectorTest : public ::testing::Test {
  protected:
    // The application comes before any widget.
    struct App {
        App() { panel::panelTestApp(); }
    } app;

    // Asks and waits for the answer; the turn's id.
    Uuid askAndWait(const QString& question) {
        // The events are set before the question is asked, since the answer is replayed from them.
        // The script is shared with the backend, which is why a change made after the session was
        // built still reaches it.
        script->events = {AssistStreamEvent::piece(QStringLiteral("It says so [P1].")),
                          AssistStreamEvent::finished(AssistFinishReason::complete())};
        session.ask(question);
        // Read directly after asking, while the new turn is the last one.
        const Uuid id = session.turns().back().id;
        // The answer arrives through the event loop, so the test must keep it running until no
        // turn is active. A timeout marks the test as failed, but the id is still returned and the
        // caller goes on.
        EXPECT_TRUE(runUntil([&] { return !session.activeTurnID(); }));
        return id;
    }
    // Looks the source up afresh on each call, so a test sees the text and revision as they are
    // after its latest edit rather than an earlier copy.
    const AssistSource& current(const Uuid& id) const {
        for (const AssistSource& s : session.sources())
            if (s.id == id) return s;
        // An unknown id ends the test with an exception, which is clearer than comparing against
        // an empty source.
        throw std::logic_error("no such source");
    }

    std::shared_ptr<BackendScript> script = std::make_shared<BackendScript>();
    TestSession session{std::make_shared<ScriptedBackends>(script),
                        std::make_shared<MemoryModeStore>(AssistMode::local),
                        std::make_shared<ManualSessionClock>()};
    AssistFocusTargets focus;
    AssistSourceInspector inspector{session, &focus};
};

// Typing makes a round trip: the view changes the session, and the session's change comes back to
// the inspector. The test checks that this second half leaves the view's own text, caret and undo
// history alone.
TEST_F(SourceInspectorTest, TypingInABlankTextReachesTheSessionWithoutReloading) {
    // With no sources there is nothing to show, so the inspector hides itself instead of leaving
    // an empty area.
    EXPECT_TRUE(inspector.isHidden());
    session.addBlankText();
    const Uuid id = *session.selectedSourceID();
    EXPECT_EQ(inspector.shownBody(), Body::selectedText);
    EXPECT_TRUE(inspector.headerTitle().isEmpty());
    AssistTextSurface* text = inspector.textSurface();
    EXPECT_EQ(focus.contextText, text);
    EXPECT_FALSE(text->isReadOnly());
    EXPECT_EQ(text->accessibleName(), "Context text, editable");

    QTest::keyClicks(text, QStringLiteral("Due 3 May"));
    EXPECT_EQ(current(id).text, "Due 3 May");
    // "Due 3 May" is nine key presses, and each one reaches the session as an edit of its own, not
    // as one edit at the end.
    EXPECT_EQ(current(id).revision, 9);
    // The view kept its own text: caret at the end, the typing undoable.
    EXPECT_EQ(text->textCursor().position(), 9);
    // Setting the text anew would clear the undo history and put the caret back at the start, so
    // these two checks reveal a reload that comparing the text alone would miss.
    EXPECT_TRUE(text->document()->isUndoAvailable());
    // The identity has moved on to revision 9 although nothing was reloaded. If it lagged behind
    // the typing, the next refresh would take the same text for new content and load it again.
    EXPECT_EQ(*text->contentID(), "source:" + QString::fromStdString(id.text()) + ":9");
}

// Follows one passage through its states using a single view: marked in its source, replaced by
// its own text after an edit, dropped by the back button, and finally replaced by the request it
// was sent with.
TEST_F(SourceInspectorTest, CitedPassageThenItsSourceChanged) {
    const auto notes = session.addText(QStringLiteral("The rent is due on the first.\n"),
                                       AssistSourceKind::pasted(), QStringLiteral("notes"));
    ASSERT_TRUE(notes);
    const Uuid turn = askAndWait(QStringLiteral("When is the rent due?"));
    ASSERT_TRUE(session.turn(turn)->passage(QStringLiteral("P1")));
    // A copy, so that it still holds what was sent after the session has changed further down.
    const AssistPassage sent = *session.turn(turn)->passage(QStringLiteral("P1"));

    session.inspect(QStringLiteral("P1"), turn);
    EXPECT_EQ(inspector.shownBody(), Body::passageText);
    EXPECT_EQ(inspector.headerTitle(), "P1 · notes · " + sent.detailLabel());
    AssistTextSurface* text = inspector.textSurface();
    EXPECT_TRUE(text->isReadOnly());
    EXPECT_EQ(text->accessibleName(), "Cited passage P1");
    EXPECT_EQ(text->drawnHighlight(), sent.range);

    // Edited since: the passage as it was sent, the title says so.
    session.updateText(notes->id, QStringLiteral("The rent is due on the fifth.\n"));
    // No second inspect is needed: the edit raises the source's revision past the one in the
    // passage, and the plan changes with it.
    EXPECT_EQ(inspector.shownBody(), Body::passageAsSent);
    EXPECT_TRUE(
        inspector.headerTitle().endsWith(QStringLiteral(" (as sent; the text has changed since)")));
    EXPECT_EQ(text->toPlainText(), sent.text);
    // The passage's range refers to the old source text. The view now holds the passage alone,
    // where those offsets would mark the wrong characters or none.
    EXPECT_FALSE(text->drawnHighlight());

    // Leaves the inspected passage, not the source: the selection is still there, so the text
    // returns as it now stands, with the edit.
    inspector.backButton()->click();
    EXPECT_EQ(inspector.shownBody(), Body::selectedText);
    EXPECT_EQ(text->toPlainText(), "The rent is due on the fifth.\n");

    session.inspectRequest(turn);
    EXPECT_EQ(inspector.shownBody(), Body::request);
    EXPECT_TRUE(inspector.headerTitle().startsWith(
        QStringLiteral("Request sent for “When is the rent due?” — ")));
    EXPECT_TRUE(inspector.headerTitle().endsWith(QStringLiteral(" to 127.0.0.1:11434")));
    EXPECT_EQ(text->accessibleName(), "Request text");
    EXPECT_TRUE(text->toPlainText().startsWith(QStringLiteral("SYSTEM\n")));
}

// The second reveal swaps the text and must scroll within it at once, so the position has to be
// worked out for the new text and not for the short one shown before.
TEST_F(SourceInspectorTest, AnEvidenceLineInAnotherTextIsScrolledIntoSight) {
    // The brief's line shown, then a draft's line below the fold: the draft
    // comes in scrolled to its marked line.
    const QString draft = QStringLiteral(
        "Living with a warmer world\n\nIntroduction\nOur towns were built for a climate "
        "that no longer exists. Rivers rise higher,\nsummers last longer, and the old drains "
        "overflow.\n\nWhy climate adaptation matters\nCutting emissions slows the change, "
        "but climate adaptation protects people now:\nshade in school yards, green roofs, "
        "and flood plains left free of houses.\n\nConclusion\nWe need both: less carbon "
        "tomorrow and safer streets today.\n");
    const auto brief = session.addText(QStringLiteral("Brief\n1. At most 300 words.\n"),
                                       AssistSourceKind::pasted(), QStringLiteral("brief"));
    const auto text = session.addText(draft, AssistSourceKind::pasted(), QStringLiteral("draft"));
    ASSERT_TRUE(brief && text);
    // Finds the range by searching for the line, so it fits whichever text is passed. The first
    // match counts, and the line must occur in the text: a failed search would give a start of -1.
    const auto passage = [](const AssistSource& source, const QString& id, const QString& line) {
        AssistPassage p;
        p.id = id;
        p.sourceID = source.id;
        p.sourceTitle = source.title;
        p.sourceRevision = source.revision;
        p.range = TextRange{source.text.indexOf(line), line.size()};
        p.text = line;
        return p;
    };
    // Kept small so that the draft does not fit and its last heading lies below the visible part;
    // in a tall window the final check would pass without any scrolling.
    inspector.resize(400, 240);
    inspector.show();
    // Showing and resizing take effect through events. Without this the reveal would work with
    // sizes the layout has not settled yet.
    QApplication::processEvents();
    session.reveal(passage(*brief, QStringLiteral("R1"), QStringLiteral("1. At most 300 words.")));
    QApplication::processEvents();
    const QString far = QStringLiteral("Conclusion");
    session.reveal(passage(*text, QStringLiteral("E1.1"), far));
    QApplication::processEvents();
    AssistTextSurface* view = inspector.textSurface();
    ASSERT_EQ(view->drawnHighlight(), (TextRange{draft.indexOf(far), far.size()}));
    QTextCursor at(view->document());
    at.setPosition(int(draft.indexOf(far)));
    // Both rectangles are in viewport coordinates, so this tells whether the start of the marked
    // line is really on screen. The highlight check above would hold even for a line scrolled out
    // of sight.
    EXPECT_TRUE(view->viewport()->rect().contains(view->cursorRect(at)));
}

// Takes one image from selection to citation, over to its recognized text, and then through a
// correction of a misread line.
TEST_F(SourceInspectorTest, ImageWithItsCitedLinesAndCorrections) {
    AssistSource receipt;
    receipt.id = Uuid::random();
    receipt.kind = AssistSourceKind::clipboard();
    receipt.title = QStringLiteral("Receipt");
    receipt.text = QStringLiteral("T0TAL 12.50\nTHANK YOU");
    receipt.characterCount = receipt.text.size();
    receipt.revision = 1;
    receipt.image =
        AssistImage{jpegOf(QSize(60, 40), Qt::white), QStringLiteral("image/jpeg"), 60, 40, {}};
    const QRectF top(0.1, 0.6, 0.8, 0.2), bottom(0.1, 0.2, 0.8, 0.2);
    // These ranges must agree with the text: "T0TAL 12.50" is units 0 to 10, the line break is
    // unit 11, and "THANK YOU" is the nine units from 12. The editable lines below repeat the same
    // ranges and boxes.
    receipt.image->lines = {{{0, 11}, top}, {{12, 9}, bottom}};
    receipt.ocrLines = {{0, "T0TAL 12.50", "T0TAL 12.50", {0, 11}, top, std::nullopt},
                        {1, "THANK YOU", "THANK YOU", {12, 9}, bottom, std::nullopt}};
    session.putSource(receipt);
    session.select(receipt.id);

    EXPECT_EQ(inspector.shownBody(), Body::image);
    EXPECT_EQ(inspector.imagePicker()->selected(), 0);
    AssistImageCanvas* canvas = inspector.imageCanvas();
    // The inspector is never shown in this test. isVisibleTo asks whether the canvas would be
    // visible if it were, where isVisible would be false throughout.
    EXPECT_TRUE(canvas->isVisibleTo(&inspector));
    EXPECT_EQ(canvas->accessibleName(), "Image Receipt");
    EXPECT_TRUE(canvas->boxes().empty());
    // The canvas takes the same focus target that the PDF page uses, so moving to "the page" works
    // for either kind of source.
    EXPECT_EQ(focus.pdfView, canvas);
    EXPECT_EQ(inspector.note()->text(),
              "Ollama receives only the text recognized in this image, "
              "not the image. Recognized text may contain recognition "
              "errors.");
    ASSERT_EQ(inspector.ocrEditor()->rows().size(), 2u);

    const Uuid turn = askAndWait(QStringLiteral("What is the total?"));
    session.inspect(QStringLiteral("P1"), turn);
    EXPECT_EQ(inspector.shownBody(), Body::image);
    // The cited passage spans both lines of the short text, so both boxes are drawn, in the
    // picture's order.
    EXPECT_EQ(canvas->boxes(), (std::vector<QRectF>{top, bottom}));
    EXPECT_EQ(canvas->accessibleName(), "Image Receipt, cited recognized text highlighted");
    // Citing a passage changes the boxes and the spoken name but not the picture, which must not
    // be decoded a second time.
    EXPECT_EQ(canvas->decodes(), 1);

    // The picker (as Ctrl+Shift+T does) switches to the recognized text.
    inspector.imagePicker()->onSelect(1);
    // The choice lives in the session and not in the picker; images share the flag that PDFs use
    // for page or text.
    EXPECT_FALSE(session.showsPDFPage());
    EXPECT_FALSE(canvas->isVisibleTo(&inspector));
    EXPECT_TRUE(inspector.textSurface()->isVisibleTo(&inspector));
    EXPECT_EQ(inspector.textSurface()->accessibleName(), "Text recognized in Receipt");
    EXPECT_TRUE(inspector.textSurface()->drawnHighlight());

    // A correction goes through the session; the original stays beside it.
    AssistOCRRow* row = inspector.ocrEditor()->rows()[0];
    row->field()->setText(QStringLiteral("TOTAL 12.50"));
    // Setting the field's text does not count as user editing. The Return key is what commits the
    // correction to the session.
    QTest::keyClick(row->field(), Qt::Key_Return);
    EXPECT_EQ(current(receipt.id).text, "TOTAL 12.50\nTHANK YOU");
    ASSERT_EQ(inspector.ocrEditor()->rows().size(), 2u);
    // Fetched again instead of reusing the earlier pointer, since the correction changes the
    // source and its rows may have been rebuilt.
    row = inspector.ocrEditor()->rows()[0];
    EXPECT_EQ(row->field()->text(), "TOTAL 12.50");
    EXPECT_FALSE(row->original()->isHidden());
    EXPECT_EQ(row->original()->text(), "Original: T0TAL 12.50");
}

// Uses a real four-page file on disk, because the last part rewrites that file under a source that
// has already been read. The steps build on each other: selection, citation, pinning, switching to
// text and back, then the changed file.
TEST_F(SourceInspectorTest, PdfPageWithItsCitedPassageTheTextAndTheRewrittenFile) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Contract.pdf"));
    const QStringList pages = {QStringLiteral("Lease between Ann and Bob."),
                               QStringLiteral("Rent is due monthly."),
                               QStringLiteral("Pets are allowed."), QStringLiteral("Signed.")};
    platform::pdf_test::writePages(path, pages);
    platform::ocr::FakeTextRecognizer recognizer;
    platform::ocr::RecognitionPool pool(1);
    platform::ocr::PooledRecognizer reading(recognizer, pool);
    // Loading gives either a source or something else; if it failed, std::get throws and the test
    // ends here.
    AssistSource pdf = std::get<AssistSource>(PdfReader::loadPDF(path, reading, {}));
    session.putSource(pdf);
    session.select(pdf.id);
    inspector.resize(420, 900);
    inspector.show();

    AssistPDFPageView* view = inspector.pageView();
    // The page loads asynchronously. The spy is created before the document is checked for, so a
    // signal arriving in between is not lost. An ASSERT inside a lambda leaves the lambda, not the
    // test, so after a timeout the failure is recorded and the checks that follow still run.
    auto waitForPage = [&] {
        QSignalSpy shown(view->host(), &preview::PDFHostView::documentShown);
        if (!view->host()->hasDocument()) {
            ASSERT_TRUE(shown.wait(10000));
        }
    };
    EXPECT_EQ(inspector.shownBody(), Body::pdf);
    EXPECT_EQ(inspector.pagePicker()->selected(), 0);
    ASSERT_TRUE(view->isVisibleTo(&inspector));
    EXPECT_FALSE(inspector.textSurface()->isVisibleTo(&inspector));
    EXPECT_TRUE(inspector.askAboutPageButton()->isVisibleTo(&inspector));
    EXPECT_EQ(focus.pdfView, view);
    waitForPage();
    EXPECT_EQ(view->accessibleName(), "PDF, 4 pages");

    const Uuid turn = askAndWait(QStringLiteral("What does it say?"));
    ASSERT_TRUE(session.turn(turn)->passage(QStringLiteral("P1")));
    const AssistPassage cited = *session.turn(turn)->passage(QStringLiteral("P1"));
    ASSERT_TRUE(cited.page);
    session.inspect(QStringLiteral("P1"), turn);
    waitForPage();
    EXPECT_EQ(view->accessibleName(), u"PDF page %1, cited text highlighted"_qs.arg(*cited.page));
    EXPECT_EQ(inspector.shownPDFPage(), cited.page);
    EXPECT_FALSE(view->host()->marks().empty());

    // "Ask about this page" pins the page on screen, wherever the reader went.
    view->host()->reveal(3);
    inspector.askAboutPageButton()->click();
    ASSERT_TRUE(session.pinnedPage());
    // The view counts pages from 0 and the pin from 1, so revealing 3 pins page 4, the last one.
    // The page is read at the click, not when the passage was shown.
    EXPECT_EQ(*session.pinnedPage(), (AssistPagePin{pdf.id, 4}));

    // The picker (as Ctrl+Shift+T does) shows the extracted text, marked;
    // the reader on the page goes on in the text.
    inspector.activateWindow();
    // Keyboard focus exists only in the active window; without this, the focus checks below would
    // find no focused widget.
    QApplication::setActiveWindow(&inspector);
    view->host()->setFocus(Qt::OtherFocusReason);
    ASSERT_EQ(QApplication::focusWidget(), view->host());
    inspector.pagePicker()->onSelect(1);
    EXPECT_FALSE(session.showsPDFPage());
    EXPECT_FALSE(view->isVisibleTo(&inspector));
    EXPECT_TRUE(inspector.textSurface()->isVisibleTo(&inspector));
    EXPECT_EQ(inspector.textSurface()->drawnHighlight(), cited.range);
    EXPECT_EQ(QApplication::focusWidget(), inspector.textSurface());
    inspector.pagePicker()->onSelect(0);
    // The focus may land on the page view itself or on a widget inside it, so both are accepted.
    EXPECT_TRUE(QApplication::focusWidget() == view ||
                view->isAncestorOf(QApplication::focusWidget()))
        << "and back on the page";
    // Goes back to the text before the file is rewritten, so that returning to the page is what
    // has to notice the change.
    inspector.pagePicker()->onSelect(1);

    // Rewritten: the page no longer holds what was read; the note says so
    // above the extracted text.
    QStringList rewritten = pages;
    // Pages are numbered from 1 and the list from 0. The number of pages stays the same, so a
    // changed page count cannot be what gives the file away.
    rewritten[*cited.page - 1] = QStringLiteral("Entirely other words now.");
    platform::pdf_test::writePages(path, rewritten);
    inspector.pagePicker()->onSelect(0);
    EXPECT_TRUE(inspector.message()->isVisibleTo(&inspector));
    EXPECT_EQ(
        inspector.message()->text(),
        u"Page %1 no longer matches the text Tarnix read \u2014 the file changed after it "
        u"was added. Reload it to read it again; below is the text the model was given."_qs.arg(
            *cited.page));
    // The picker was just set to the page, yet the extracted text takes its place: marking the old
    // passage on a page with other words would point at the wrong text.
    EXPECT_FALSE(view->isVisibleTo(&inspector));
    EXPECT_TRUE(inspector.textSurface()->isVisibleTo(&inspector));
    EXPECT_EQ(inspector.textSurface()->accessibleName(), "Extracted text of Contract.pdf");
}

}  // namespace
}  // namespace tarnix::assist
