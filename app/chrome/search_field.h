// SearchField: the panel's single-line query field. It turns the keys that
// drive the panel (arrows, Enter, Escape, Tab, Space, Page and Home/End, the
// Ctrl shortcuts, the Menu key) into SearchCommands for one handler, so the
// controller runs every command in one place whatever view has the focus,
// and it styles its own text after each search: term colours and the red
// underline under a filter the engine rejected.
//
// Linux key map: Ctrl stands where the design has Command and Alt where it
// has Option; the context menu is the Menu key and Shift+F10; Ctrl+Backspace
// stays the word delete of every text field and Ctrl+Delete moves to the
// Trash; Ctrl+C with text selected in the field copies that text.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>

#include <QLineEdit>

#include "chrome/search_command.h"
#include "results/query_presentation.h"

class QInputMethodEvent;
class QKeyEvent;

namespace tarnix::panel {

class SearchField : public QLineEdit {
    Q_OBJECT
  public:
    explicit SearchField(QWidget* parent = nullptr);

    // Receives every routed command; the controller sets it once.
    std::function<void(const SearchCommand&)> commandHandler;
    // False while the assistant view shows: the field then is a plain field.
    bool routesSearchCommands = true;
    // Tab moves the focus instead of completing. Linux desktops have no
    // system-wide switch for this, so it stays off unless a caller sets it.
    bool fullKeyboardAccess = false;

    // Maps one key press; true when it was taken (a command was sent, or the
    // focus moved). An absent handler still takes the routed keys.
    bool route(QKeyEvent* event);

    // Re-styles the current text; the text and the caret stay as they are.
    void applyPresentation(std::uint32_t filterError);
    // Takes the styles off the text (the assistant's question is plain).
    void clearPresentation();
    // The magnifier and the styled query (or the plain question) in the
    // colours of the moment, after a change of appearance.
    void followAppearance();
    // The filter error of the last presentation (0: none).
    std::uint32_t presentedFilterError() const { return filterError_; }
    const StyledText& presentation() const { return presentation_; }

    // Whether the field owns the typing focus: it has the focus, or nothing has.
    bool ownsTypingFocus() const;

    QSize sizeHint() const override;

  protected:
    bool event(QEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;

  private:
    bool send(SearchCommand command);
    void moveKeyView(bool backwards);
    void showFormats(const QList<QTextLayout::FormatRange>& formats);
    void drawMagnifier();

    QAction* magnifier_ = nullptr;
    std::uint32_t filterError_ = 0;
    bool composing_ = false;  // an input method is composing text in the field
    StyledText presentation_;
};

// The design's "characters ignoring modifiers" of a key press, lower case:
// "a" for Ctrl+Shift+A, "," for Ctrl+comma; empty for keys without one.
QString charactersIgnoringModifiers(const QKeyEvent& event);

// The colours and fonts of the field's styled text, from the panel's palette.
PresentationStyle fieldPresentationStyle(const QFont& fieldFont);

}  // namespace tarnix::panel
