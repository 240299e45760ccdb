#include "assist/ui/text_surface.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QThreadPool>

#include "platform/appearance/fake_appearance.h"
#include "preview/core/line_pieces.h"
#include "preview/ui/preview_chrome.h"
#include "style/glass.h"
#include "testing/panel_test_app.h"

namespace tarnix::assist {
namespace {

struct Surface {
    Surface() {
        window.resize(300, 120);
        view = new AssistTextSurface(&window);
        view->resize(300, 120);
        window.show();
    }
    AssistTextContent content(const QString& id, const QString& text,
                              std::optional<TextRange> highlight = std::nullopt) {
        AssistTextContent c;
        c.contentID = id;
        c.text = text;
        c.editable = true;
        c.highlight = highlight;
        c.accessibilityLabel = QStringLiteral("Context text, editable");
        c.focus = &focus;
        c.onEdit = [this](const QString& t) { edits.push_back(t); };
        c.registerView = [this](AssistTextSurface* v) { focus.contextText = v; };
        return c;
    }
    QApplication& app = panel::panelTestApp();
    QWidget window;
    AssistTextSurface* view;
    AssistFocusTargets focus;
    std::vector<QString> edits;
};

TEST(AssistTextSurface, ContentIdentityDecidesWhatIsReplaced) {
    Surface s;
    s.view->apply(s.content("source:a:1", "first text"));
    EXPECT_EQ(s.view->toPlainText(), "first text");
    EXPECT_EQ(s.focus.contextText, s.view);
    EXPECT_EQ(s.view->accessibleName(), "Context text, editable");
    EXPECT_FALSE(s.view->document()->isUndoAvailable());

    // Same identity, other text: the view keeps what it shows.
    s.view->apply(s.content("source:a:1", "something else"));
    EXPECT_EQ(s.view->toPlainText(), "first text");

    // The user types: reported once per change, as the whole text.
    s.view->setFocus();
    QTextCursor end = s.view->textCursor();
    end.movePosition(QTextCursor::End);
    s.view->setTextCursor(end);
    QTest::keyClicks(s.view, "!");
    ASSERT_EQ(s.edits, std::vector<QString>{"first text!"});
    ASSERT_TRUE(s.view->document()->isUndoAvailable());
    const int caret = s.view->textCursor().position();

    // The edit comes back under a new revision: caret, undo and highlight stay.
    s.view->apply(s.content("source:a:1", "first text!", TextRange{0, 5}));
    s.view->apply(s.content("source:a:2", "first text!", TextRange{0, 5}));
    EXPECT_EQ(s.view->textCursor().position(), caret);
    EXPECT_TRUE(s.view->document()->isUndoAvailable());
    EXPECT_EQ(s.view->drawnHighlight(), (TextRange{0, 5}));

    // New content: replaced, undo cleared, the old highlight gone and the
    // new one applied in the same update; loading is no edit.
    s.view->apply(s.content("source:b:1", "another source\nline two", TextRange{15, 4}));
    EXPECT_EQ(s.view->toPlainText(), "another source\nline two");
    EXPECT_FALSE(s.view->document()->isUndoAvailable());
    EXPECT_EQ(s.view->drawnHighlight(), (TextRange{15, 4}));
    EXPECT_EQ(s.edits.size(), 1u);

    s.view->apply(s.content("source:c:1", "fresh"));
    EXPECT_EQ(s.view->drawnHighlight(), std::nullopt);
    EXPECT_EQ(s.view->lastHighlight(), std::nullopt);
}

TEST(AssistTextSurface, HighlightPastTheEndIsKeptButNotDrawn) {
    Surface s;
    s.view->apply(s.content("request:1", "short", TextRange{3, 10}));
    EXPECT_EQ(s.view->lastHighlight(), (TextRange{3, 10}));
    EXPECT_EQ(s.view->drawnHighlight(), std::nullopt);
    s.view->apply(s.content("request:1", "short", TextRange{0, 5}));
    EXPECT_EQ(s.view->drawnHighlight(), (TextRange{0, 5}));
    s.view->apply(s.content("request:1", "short"));
    EXPECT_EQ(s.view->drawnHighlight(), std::nullopt);
}

TEST(AssistTextSurface, HighlightFarDownIsScrolledIntoView) {
    Surface s;
    QString text;
    for (int i = 0; i < 200; ++i) text += QStringLiteral("line %1\n").arg(i);
    const qsizetype at = text.indexOf("line 150");
    s.view->apply(s.content("source:long:1", text, TextRange{at, 8}));
    EXPECT_GT(s.view->verticalScrollBar()->value(), 100);
    EXPECT_EQ(s.view->textCursor().position(), 0);  // the caret is not moved
}

TEST(AssistTextSurface, AMarkStaysInSightWhileItsOwnerSettlesItsSize) {
    // The context column swaps in a new text and its header in one step:
    // the view is tall while the mark is applied and shorter once laid out.
    QString text;
    for (int i = 0; i < 40; ++i) text += QStringLiteral("line %1\n").arg(i);
    const qsizetype at = text.indexOf("line 20");
    Surface s;
    s.window.resize(300, 600);
    s.view->resize(300, 600);
    QApplication::processEvents();
    const auto inSight = [&] {
        QTextCursor c(s.view->document());
        c.setPosition(int(at));
        return s.view->viewport()->rect().contains(s.view->cursorRect(c));
    };
    s.view->apply(s.content("source:draft:1", text, TextRange{at, 7}));
    ASSERT_TRUE(inSight()) << "tall enough: nothing to scroll yet";
    s.view->resize(300, 120);
    EXPECT_TRUE(inSight()) << "scrolled to " << s.view->verticalScrollBar()->value();

    // Once drawn, the reader's own scrolling is left alone by later resizes.
    QApplication::processEvents();
    s.view->verticalScrollBar()->setValue(0);
    s.view->resize(300, 110);
    EXPECT_EQ(s.view->verticalScrollBar()->value(), 0);
}

TEST(AssistTextSurface, MonospacedAloneChangesNothing) {
    Surface s;
    s.view->apply(s.content("calculation:1", "Total 12.00"));
    const QFont before = s.view->font();
    AssistTextContent mono = s.content("calculation:1", "Total 12.00");
    mono.monospaced = true;
    s.view->apply(mono);
    EXPECT_EQ(s.view->font(), before);
    mono.contentID = "calculation:2";
    mono.text = "Total 13.00";
    s.view->apply(mono);
    EXPECT_TRUE(QFontInfo(s.view->font()).fixedPitch() || s.view->font() != before);
}

TEST(AssistTextSurface, ReadOnlyTextSelectsAndTabStillMovesFocus) {
    Surface s;
    std::vector<bool> cycles;
    int escapes = 0;
    QObject::connect(&s.focus, &AssistFocusTargets::cycleRequested,
                     [&](bool backwards) { cycles.push_back(backwards); });
    QObject::connect(&s.focus, &AssistFocusTargets::escapeRequested, [&] { ++escapes; });
    AssistTextContent c = s.content("calculation:3", "No amounts ticked yet.");
    c.editable = false;
    c.onEdit = nullptr;
    s.view->apply(c);
    EXPECT_TRUE(s.view->isReadOnly());
    EXPECT_TRUE(s.view->textInteractionFlags() & Qt::TextSelectableByKeyboard);
    s.view->setFocus();
    QTest::keyClick(s.view, Qt::Key_Tab);
    QTest::keyClick(s.view, Qt::Key_Backtab, Qt::ShiftModifier);
    QTest::keyClick(s.view, Qt::Key_Escape);
    EXPECT_EQ(cycles, (std::vector<bool>{false, true}));
    EXPECT_EQ(escapes, 1);
    QTest::keyClicks(s.view, "x");
    EXPECT_EQ(s.view->toPlainText(), "No amounts ticked yet.");
}

// Long texts are built on a worker: the view stays empty and read-only until
// the newest one is in place, then behaves as for any other text.
TEST(AssistTextSurface, LongTextShowsWhenBuiltAndOnlyTheNewest) {
    Surface s;
    const QString filler = QStringLiteral("a line of the long text\n")
                               .repeated(AssistTextSurface::kBuiltApartUnits / 24 + 1);
    const QString older = filler + QStringLiteral("older");
    const QString newer = filler + QStringLiteral("newer end");
    const TextRange end{filler.size(), 5};

    s.view->apply(s.content("source:a:1", older, end));
    EXPECT_TRUE(s.view->isLoading());
    EXPECT_TRUE(s.view->isReadOnly());
    EXPECT_EQ(s.view->toPlainText(), "");
    s.view->apply(s.content("source:b:1", newer, end));
    // Both builds over and delivered: the older one is dropped.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !s.view->isLoading(); }));
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(s.view->toPlainText(), newer);
    EXPECT_FALSE(s.view->isReadOnly());
    EXPECT_EQ(s.view->drawnHighlight(), end);  // given with the content, drawn once it is in
    EXPECT_GT(s.view->verticalScrollBar()->value(), 0);
    EXPECT_FALSE(s.view->document()->isUndoAvailable());
    EXPECT_TRUE(s.edits.empty());  // loading is no edit

    // Typing and the edit coming back as a new revision: nothing reloads.
    s.view->setFocus();
    s.view->moveCursor(QTextCursor::End);
    QTest::keyClicks(s.view, "!");
    ASSERT_EQ(s.edits.size(), 1u);
    EXPECT_EQ(s.edits.back(), newer + "!");
    s.view->apply(s.content("source:b:2", s.edits.back()));
    EXPECT_FALSE(s.view->isLoading());
    EXPECT_TRUE(s.view->document()->isUndoAvailable());

    // A short text after it is in place at once.
    s.view->apply(s.content("source:c:1", "short"));
    EXPECT_FALSE(s.view->isLoading());
    EXPECT_EQ(s.view->toPlainText(), "short");
}

// The longest paragraph the view holds: what one layout shapes at once.
qsizetype longestBlock(const QPlainTextEdit& view) {
    qsizetype longest = 0;
    for (QTextBlock b = view.document()->begin(); b.isValid(); b = b.next())
        longest = std::max<qsizetype>(longest, b.length());
    return longest;
}

// A text of one line of megabytes (a pasted JSON document) must not be laid
// out whole on the main thread: the view shows it in pieces, while what is
// reported, copied and marked is the text itself.
TEST(AssistTextSurface, AVeryLongLineIsShownInPiecesButKeptWhole) {
    Surface s;
    QString line;
    for (int i = 0; line.size() < 4 * AssistTextSurface::kBuiltApartUnits; ++i)
        line += QStringLiteral("{\"key%1\":\"value\"},").arg(i);
    const QString text = QStringLiteral("first line\n") + line;
    const qsizetype at = text.indexOf(QStringLiteral("key3000"));
    const TextRange mark{at, 7};
    s.view->apply(s.content("source:a:1", text, mark));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !s.view->isLoading(); }));
    EXPECT_TRUE(s.view->isPieced());
    EXPECT_LE(longestBlock(*s.view), preview::LinePieces::kPieceLength + 1);
    EXPECT_EQ(s.view->text(), text);
    EXPECT_EQ(s.view->drawnHighlight(), mark);
    EXPECT_EQ(s.view->extraSelections().front().cursor.selectedText(), "key3000");
    EXPECT_FALSE(s.view->document()->isUndoRedoEnabled());

    // Copying gives the text without the view's breaks.
    s.view->setFocus();
    s.view->selectAll();
    s.view->copy();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), text);

    // Typing in a later piece, and taking away a break of the view's own:
    // each edit reports the whole text as the user sees it joined.
    QTextCursor cursor = s.view->textCursor();
    cursor.setPosition(int(s.view->document()->findBlockByNumber(3).position()));
    s.view->setTextCursor(cursor);
    const qsizetype source = s.view->text().size();
    QTest::keyClick(s.view, Qt::Key_Backspace);  // the break before the fourth block
    ASSERT_EQ(s.edits.size(), 1u);
    EXPECT_EQ(s.edits.back(), text);
    QTest::keyClicks(s.view, "X");
    ASSERT_EQ(s.edits.size(), 2u);
    EXPECT_EQ(s.edits.back().size(), source + 1);
    const qsizetype typed = s.edits.back().indexOf(u'X');
    EXPECT_EQ(s.edits.back().left(typed) + s.edits.back().mid(typed + 1), text);
    s.view->moveCursor(QTextCursor::End);
    QTest::keyClick(s.view, Qt::Key_Return);
    QTest::keyClicks(s.view, "end");
    EXPECT_TRUE(s.edits.back().endsWith(QStringLiteral(",\nend")));
    EXPECT_EQ(s.edits.back().size(), source + 1 + 4);
}

// Only a line no paragraph reaches breaks an editable text, which keeps its
// undo history otherwise; read-only text breaks any line past a piece.
TEST(AssistTextSurface, OnlyLinesBeyondAParagraphBreakEditableText) {
    Surface s;
    const QString paragraph = QStringLiteral("A long paragraph of prose. ").repeated(100);
    s.view->apply(s.content("source:a:1", paragraph));
    EXPECT_FALSE(s.view->isPieced());
    EXPECT_EQ(s.view->toPlainText(), paragraph);
    EXPECT_TRUE(s.view->document()->isUndoRedoEnabled());

    AssistTextContent readOnly = s.content("result:1", paragraph + "!");
    readOnly.editable = false;
    readOnly.onEdit = nullptr;
    s.view->apply(readOnly);
    EXPECT_TRUE(s.view->isPieced());
    EXPECT_LE(longestBlock(*s.view), preview::LinePieces::kPieceLength + 1);
    EXPECT_EQ(s.view->text(), paragraph + "!");
}

// The text and the mark in the colours of one appearance.
void expectDrawnIn(const AssistTextSurface& view, bool dark) {
    EXPECT_EQ(view.palette().color(QPalette::Active, QPalette::Text),
              preview::PreviewGlass::labelColor(dark))
        << "dark: " << dark;
    EXPECT_EQ(view.palette().color(QPalette::Inactive, QPalette::Text),
              preview::PreviewGlass::labelColor(dark));
    const QList<QTextEdit::ExtraSelection> marks = view.extraSelections();
    ASSERT_EQ(marks.size(), 1);
    EXPECT_EQ(marks.front().format.background().color(),
              preview::PreviewGlass::systemYellow(dark, 0.45));
}

TEST(AssistTextSurface, TextAndMarkFollowTheAppearance) {
    using platform::ColorScheme;
    QString lines;
    for (int i = 0; i < 30; ++i) lines += QStringLiteral("line %1\n").arg(i);
    for (const ColorScheme start : {ColorScheme::light, ColorScheme::dark}) {
        platform::FakeAppearance appearance;
        appearance.set(start, false);
        panel::Glass::setAppearance(&appearance);
        {
            Surface s;
            s.view->apply(s.content("source:a:1", lines, TextRange{70, 7}));
            expectDrawnIn(*s.view, start == ColorScheme::dark);
            QScrollBar* bar = s.view->verticalScrollBar();
            const int scrolled = bar->value();
            ASSERT_GT(scrolled, 0) << "the mark far down is in sight";
            bar->setValue(0);
            for (const ColorScheme next : {ColorScheme::dark, ColorScheme::light, start}) {
                appearance.set(next, false);
                expectDrawnIn(*s.view, next == ColorScheme::dark);
                EXPECT_EQ(s.view->drawnHighlight(), (TextRange{70, 7}));
                EXPECT_EQ(bar->value(), 0) << "a new colour scrolls nothing";
            }
            EXPECT_EQ(s.view->toPlainText(), lines);
        }
        panel::Glass::setAppearance(nullptr);
    }
}

// Without a desktop preference the application's palette decides.
TEST(AssistTextSurface, TextFollowsTheApplicationPaletteWithoutAPreference) {
    Surface s;
    s.view->apply(s.content("source:a:1", "text", TextRange{0, 4}));
    const QPalette light = QApplication::palette();
    QPalette dark = light;
    dark.setColor(QPalette::Window, QColor(0x1e, 0x1e, 0x1e));
    // The widgets hear of a new application palette through the event loop.
    QApplication::setPalette(dark);
    QCoreApplication::processEvents();
    expectDrawnIn(*s.view, true);
    QApplication::setPalette(light);
    QCoreApplication::processEvents();
    expectDrawnIn(*s.view, panel::Glass::isDark());
}

}  // namespace
}  // namespace tarnix::assist
