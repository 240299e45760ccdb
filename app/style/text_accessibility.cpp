/*
 * Supplies the accessibility interface for text browsers. A factory, installed once, wraps the
 * widget in a ReadOnlyTextAccessible, and assistive tools reach its text methods through
 * interface_cast(). The methods keep no copy of the text: they read the widget's document and
 * cursor at each call, and changes go back through setTextCursor(). Offsets are document positions
 * from 0 to characterCount(), with the end of a range exclusive.
 */
#include "style/text_accessibility.h"

#include <QAccessible>
#include <QFontMetrics>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>

namespace tarnix::panel {

namespace {

// Asked for the classes of an object from the most derived up: it answers
// at QTextBrowser, before the widgets' own factory would.
QAccessibleInterface* textBrowserFactory(const QString& className, QObject* object) {
    // Null passes the object on to the other factories, or to the next class up. The type check
    // comes before the static_cast below, which does none itself.
    if (className != QLatin1String("QTextBrowser") || !object->isWidgetType()) return nullptr;
    return new ReadOnlyTextAccessible(static_cast<QTextEdit*>(object));
}

}  // namespace

void readTextBrowsersAsText() {
    // The initialiser of a static local runs once, so repeated calls install nothing more.
    static const bool installed = [] {
        QAccessible::installFactory(textBrowserFactory);
        return true;
    }();
    (void)installed;
}

// The role says editable text even for a read-only view; state() carries the read-only part.
ReadOnlyTextAccessible::ReadOnlyTextAccessible(QTextEdit* edit)
    : QAccessibleWidget(edit, QAccessible::EditableText) {}

QTextEdit* ReadOnlyTextAccessible::edit() const {
    return static_cast<QTextEdit*>(widget());
}

QAccessible::State ReadOnlyTextAccessible::state() const {
    QAccessible::State s = QAccessibleWidget::state();
    // Read from the widget at each query, so a later setReadOnly() shows without any update here.
    s.readOnly = edit()->isReadOnly();
    s.editable = !edit()->isReadOnly();
    s.multiLine = true;
    s.selectableText = true;
    return s;
}

// The explicit cast matters: with two base classes the text interface lies at another address than
// the object, and a void* made straight from `this` would point at the wrong base.
void* ReadOnlyTextAccessible::interface_cast(QAccessible::InterfaceType t) {
    if (t == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
    return QAccessibleWidget::interface_cast(t);
}

QString ReadOnlyTextAccessible::text(QAccessible::Text t) const {
    // The value is the text itself, as Qt's text views give it.
    if (t == QAccessible::Value) return edit()->toPlainText();
    return QAccessibleWidget::text(t);
}

// A text view has at most one selection, so only index 0 can exist; any other index, or no
// selection, gives 0 and 0. The start is the smaller offset even when the user selected backwards.
void ReadOnlyTextAccessible::selection(int selectionIndex, int* startOffset, int* endOffset) const {
    *startOffset = *endOffset = 0;
    const QTextCursor cursor = edit()->textCursor();
    if (selectionIndex != 0 || !cursor.hasSelection()) return;
    *startOffset = cursor.selectionStart();
    *endOffset = cursor.selectionEnd();
}

int ReadOnlyTextAccessible::selectionCount() const {
    return edit()->textCursor().hasSelection() ? 1 : 0;
}

// With a single selection to hold, adding one replaces the one before.
void ReadOnlyTextAccessible::addSelection(int startOffset, int endOffset) {
    setSelection(0, startOffset, endOffset);
}

void ReadOnlyTextAccessible::removeSelection(int selectionIndex) {
    if (selectionIndex != 0) return;
    // textCursor() returns a copy, so the change takes effect only once it is set back. The caret
    // stays where it was.
    QTextCursor cursor = edit()->textCursor();
    cursor.clearSelection();
    edit()->setTextCursor(cursor);
}

// The first setPosition() places the anchor and the second moves the caret away from it. Offsets
// 16 and 11 thus select the same characters as 11 and 16, but leave the caret at 11.
void ReadOnlyTextAccessible::setSelection(int selectionIndex, int startOffset, int endOffset) {
    if (selectionIndex != 0) return;
    const int count = characterCount();
    QTextCursor cursor = edit()->textCursor();
    cursor.setPosition(std::clamp(startOffset, 0, count));
    cursor.setPosition(std::clamp(endOffset, 0, count), QTextCursor::KeepAnchor);
    edit()->setTextCursor(cursor);
}

int ReadOnlyTextAccessible::cursorPosition() const {
    return edit()->textCursor().position();
}

void ReadOnlyTextAccessible::setCursorPosition(int position) {
    QTextCursor cursor = edit()->textCursor();
    cursor.setPosition(std::clamp(position, 0, characterCount()));
    edit()->setTextCursor(cursor);
}

QString ReadOnlyTextAccessible::text(int startOffset, int endOffset) const {
    const int count = characterCount();
    startOffset = std::clamp(startOffset, 0, count);
    endOffset = std::clamp(endOffset, 0, count);
    if (endOffset <= startOffset) return {};
    // A cursor of its own on the document, so reading leaves the user's caret and selection alone.
    QTextCursor cursor(edit()->document());
    cursor.setPosition(startOffset);
    cursor.setPosition(endOffset, QTextCursor::KeepAnchor);
    // Paragraph ends as line breaks, as the plain text has them.
    return cursor.selectedText().replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
}

// QTextDocument also counts its final paragraph separator, so an empty document reports 1, and 0
// is given here.
int ReadOnlyTextAccessible::characterCount() const {
    return std::max(0, edit()->document()->characterCount() - 1);
}

// The rectangle of one character in screen coordinates, empty for an offset outside the text.
// cursorRect() gives only the caret's position and height, so the width comes from the character's
// advance in its own font, at least 1 so that a line break still has an area.
QRect ReadOnlyTextAccessible::characterRect(int offset) const {
    if (offset < 0 || offset >= characterCount()) return {};
    QTextCursor cursor(edit()->document());
    cursor.setPosition(offset);
    QRect r = edit()->cursorRect(cursor);
    cursor.setPosition(offset + 1, QTextCursor::KeepAnchor);
    const QString ch = cursor.selectedText();
    r.setWidth(std::max(1, QFontMetrics(cursor.charFormat().font()).horizontalAdvance(ch)));
    return QRect(edit()->viewport()->mapToGlobal(r.topLeft()), r.size());
}

// Takes a screen position and gives -1 when it lies outside the visible part of the text.
int ReadOnlyTextAccessible::offsetAtPoint(const QPoint& point) const {
    const QPoint local = edit()->viewport()->mapFromGlobal(point);
    if (!edit()->viewport()->rect().contains(local)) return -1;
    return edit()->cursorForPosition(local).position();
}

void ReadOnlyTextAccessible::scrollToSubstring(int startIndex, int endIndex) {
    QTextCursor cursor(edit()->document());
    cursor.setPosition(std::clamp(endIndex, 0, characterCount()));
    const QRect end = edit()->cursorRect(cursor);
    cursor.setPosition(std::clamp(startIndex, 0, characterCount()));
    const QRect start = edit()->cursorRect(cursor);
    QScrollBar* bar = edit()->verticalScrollBar();
    // The rectangles are relative to the viewport, so a negative top lies above the visible part.
    // Adding start.top() brings the first line to the top edge: with the bar at 100 and a top of
    // -30 it moves to 70. A range already in view moves nothing.
    if (start.top() < 0 || end.bottom() > edit()->viewport()->height())
        bar->setValue(bar->value() + start.top());
}

QString ReadOnlyTextAccessible::attributes(int offset, int* startOffset, int* endOffset) const {
    // No attributes are told: the whole text is one run.
    *startOffset = 0;
    *endOffset = characterCount();
    (void)offset;
    return {};
}

}  // namespace tarnix::panel
