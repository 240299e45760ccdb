// A read-only text view (every QTextBrowser, subclasses too) reads as a
// read-only multi-line text with a caret, not as a label.
#include "style/text_accessibility.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QTextBrowser>

#include "testing/panel_test_app.h"

namespace tarnix::panel {
namespace {

// Without Q_OBJECT its meta-object is that of QTextBrowser, so the factory is asked under that
// name.
class Conversation final : public QTextBrowser {};

TEST(ReadOnlyTextAccessible, ATextBrowserReadsAsTextWithACaretAndSelection) {
    panelTestApp();
    // Must come before the view's interface is first asked for, since Qt keeps the interface it
    // made for an object.
    readTextBrowsersAsText();
    Conversation view;
    view.setPlainText(QStringLiteral("The fee is 12.50 [P1].\nIt is due monthly."));
    // The geometry checks at the end need a viewport that holds the text, as offsetAtPoint() gives
    // -1 outside it.
    view.resize(400, 200);
    view.show();
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(&view);
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(face->role(), QAccessible::EditableText);
    EXPECT_TRUE(face->state().readOnly);
    EXPECT_TRUE(face->state().multiLine);
    QAccessibleTextInterface* text = face->textInterface();
    ASSERT_NE(text, nullptr);
    // 22 characters in the first line, 1 for the line break and 18 in the second.
    EXPECT_EQ(text->characterCount(), 41);
    EXPECT_EQ(text->text(0, 10), QStringLiteral("The fee is"));
    EXPECT_EQ(text->text(17, 27), QStringLiteral("[P1].\nIt i"));
    EXPECT_EQ(text->text(-5, 3), QStringLiteral("The")) << "clamped";
    // Offset 40 is the last character; the end of 99 is clamped to 41.
    EXPECT_EQ(text->text(40, 99), QStringLiteral("."));

    text->setSelection(0, 11, 16);
    EXPECT_EQ(view.textCursor().selectedText(), QStringLiteral("12.50"));
    EXPECT_EQ(text->selectionCount(), 1);
    int start = 0, end = 0;
    text->selection(0, &start, &end);
    EXPECT_EQ(std::make_pair(start, end), std::make_pair(11, 16));
    text->removeSelection(0);
    EXPECT_EQ(text->selectionCount(), 0);
    // Position 23 is the start of the second line, just after the break at 22.
    text->setCursorPosition(23);
    EXPECT_EQ(text->cursorPosition(), 23);
    EXPECT_EQ(view.textCursor().position(), 23);
    EXPECT_FALSE(text->characterRect(0).isEmpty());
    // Goes from offset to screen and back, so both methods must agree on coordinates.
    EXPECT_EQ(text->offsetAtPoint(text->characterRect(4).center()), 4);
}

}  // namespace
}  // namespace tarnix::panel
