// Read-only text views read as text, not as a label.
//
// Qt gives every QTextBrowser the role of static text, which the Linux
// accessibility bridge calls a label: a screen reader then reads a whole
// conversation, comparison or checklist as one label and offers no caret
// to read it by line or word. Every QTextBrowser of the program reads
// instead as a read-only multi-line text, as a read-only QTextEdit does.
//
// Main thread only.
#pragma once

#include <QAccessibleWidget>

class QTextEdit;

namespace tarnix::panel {

// Installs the interface for every QTextBrowser asked for from now on;
// once per process, before the first such view is shown.
void readTextBrowsersAsText();

class ReadOnlyTextAccessible final : public QAccessibleWidget, public QAccessibleTextInterface {
  public:
    explicit ReadOnlyTextAccessible(QTextEdit* edit);

    QAccessible::State state() const override;
    void* interface_cast(QAccessible::InterfaceType t) override;
    QString text(QAccessible::Text t) const override;

    // QAccessibleTextInterface
    void selection(int selectionIndex, int* startOffset, int* endOffset) const override;
    int selectionCount() const override;
    void addSelection(int startOffset, int endOffset) override;
    void removeSelection(int selectionIndex) override;
    void setSelection(int selectionIndex, int startOffset, int endOffset) override;
    int cursorPosition() const override;
    void setCursorPosition(int position) override;
    QString text(int startOffset, int endOffset) const override;
    int characterCount() const override;
    QRect characterRect(int offset) const override;
    int offsetAtPoint(const QPoint& point) const override;
    void scrollToSubstring(int startIndex, int endIndex) override;
    QString attributes(int offset, int* startOffset, int* endOffset) const override;

  private:
    QTextEdit* edit() const;
};

}  // namespace tarnix::panel
