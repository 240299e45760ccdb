/*
 * Turns key presses in the panel's line edit into search commands and styles the query text. A key
 * press enters event(), where route() either hands a SearchCommand to commandHandler or returns
 * false and leaves the key to QLineEdit. For the styling, applyPresentation() computes format
 * ranges for the current text and showFormats() sends them to the field as an input-method event.
 * That event passes through inputMethodEvent() as well and clears composing_, so styling is held
 * back while an input method is composing.
 */
#include "chrome/search_field.h"

#include <QApplication>
#include <QIcon>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QPixmap>
#include <QTextCharFormat>
#include <QToolButton>

#include "style/accessibility_hidden.h"
#include "style/glass.h"
#include "style/symbol_images.h"

namespace tarnix::panel {

namespace {

using Kind = SearchCommand::Kind;

}  // namespace

// Works from the key code, because with Ctrl held the event's text can be a control character:
// Ctrl+Shift+C gives "c" here. Named keys such as F5 give an empty string, which route() leaves to
// the line edit.
QString charactersIgnoringModifiers(const QKeyEvent& event) {
    const int key = event.key();
    if (key >= Qt::Key_A && key <= Qt::Key_Z) return QString(QChar(u'a' + (key - Qt::Key_A)));
    if (key >= Qt::Key_Space && key <= Qt::Key_AsciiTilde)
        return QString(QChar(char16_t(key))).toLower();
    // Keys outside Latin-1 (other layouts) keep their own text.
    if (key > 0xff && key < Qt::Key_Escape) return QString(QChar(char16_t(key))).toLower();
    return {};
}

// Built afresh for each presentation, so the colours are those of the current appearance.
PresentationStyle fieldPresentationStyle(const QFont& fieldFont) {
    PresentationStyle style;
    style.fieldFont = fieldFont;
    style.fieldFilterFont = fieldFont;
    style.fieldFilterFont.setWeight(QFont::Medium);
    style.label = Glass::labelColor();
    style.secondaryLabel = Glass::secondaryLabelColor();
    style.accent = Glass::accent.color();
    style.accentInk = Glass::accentInk.color();
    style.errorUnderline = Glass::systemRed.color();
    return style;
}

SearchField::SearchField(QWidget* parent) : QLineEdit(parent) {
    setClearButtonEnabled(true);
    // The toolkit's clear button comes without a name, and a screen reader
    // would read it as an unnamed button; it is the only button so far.
    for (QToolButton* button : findChildren<QToolButton*>(Qt::FindDirectChildrenOnly))
        button->setAccessibleName(QStringLiteral("Clear text"));
    setAccessibleName(QStringLiteral("Search files"));
    // The magnifier in front of the text, as in the desktop's search fields.
    // The toolkit shows it on a button, which does nothing: it reads as a
    // picture.
    magnifier_ = addAction(QIcon(), QLineEdit::LeadingPosition);
    // The associated objects can include the line edit itself besides its button, hence the cast.
    for (QObject* shown : magnifier_->associatedObjects())
        if (auto* button = qobject_cast<QToolButton*>(shown))
            readAsPicture(button, QStringLiteral("Search"));
    drawMagnifier();
}

// The colour is part of the drawn image, so a change of appearance needs a new one. A null image
// hides the action instead of leaving an empty button.
void SearchField::drawMagnifier() {
    const QImage magnifier =
        symbolImage("magnifyingglass", QSizeF(15, 15), Glass::tertiaryLabelColor(), 2.0);
    magnifier_->setIcon(QIcon(QPixmap::fromImage(magnifier)));
    magnifier_->setVisible(!magnifier.isNull());
}

// The text formats carry fixed colours and have to be rebuilt too. filterError_ still holds the
// value of the last applyPresentation(), so the error state survives the switch.
void SearchField::followAppearance() {
    drawMagnifier();
    if (routesSearchCommands)
        applyPresentation(filterError_);
    else
        clearPresentation();
}

void SearchField::clearPresentation() {
    filterError_ = 0;
    presentation_ = {};
    // Sending an empty preedit now would throw away the text being composed.
    if (!composing_) showFormats({});
}

QSize SearchField::sizeHint() const {
    return {QLineEdit::sizeHint().width(), 26};
}

// Having no focused widget counts as typing in the field, so Space is then still left to the line
// edit.
bool SearchField::ownsTypingFocus() const {
    const QWidget* focus = QApplication::focusWidget();
    return focus == this || focus == nullptr;
}

// Returns true even without a handler, so a key that maps to a command does not fall through to
// the line edit.
bool SearchField::send(SearchCommand command) {
    if (commandHandler) commandHandler(command);
    return true;
}

// Walks the circular focus chain from the focused widget, or from the field when the focus is in
// another window, to the next widget that is visible, enabled, takes Tab and belongs to this
// window. Coming back to the start ends the loop and leaves the focus where it was.
void SearchField::moveKeyView(bool backwards) {
    QWidget* reference = QApplication::focusWidget();
    if (!reference || reference->window() != window()) reference = this;
    QWidget* next = reference;
    do {
        next = backwards ? next->previousInFocusChain() : next->nextInFocusChain();
    } while (next != reference &&
             !(next->isVisible() && next->isEnabled() && (next->focusPolicy() & Qt::TabFocus) &&
               next->window() == window()));
    if (next != reference) next->setFocus(backwards ? Qt::BacktabFocusReason : Qt::TabFocusReason);
}

// Returns true when the key is used up. Named keys are matched first; characters count only with
// Ctrl, so ordinary typing reaches the line edit.
bool SearchField::route(QKeyEvent* event) {
    if (!routesSearchCommands) return false;
    const Qt::KeyboardModifiers mods = event->modifiers();
    const bool ctrl = mods & Qt::ControlModifier;
    const bool shift = mods & Qt::ShiftModifier;
    switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // Both modifiers are tested first, as the test for Ctrl alone would also match
            // Ctrl+Shift+Return.
            if (ctrl && shift) return send(SearchCommand::plain(Kind::reveal));
            if (ctrl) return send(SearchCommand::plain(Kind::openInEditor));
            return send(SearchCommand::plain(Kind::open));
        case Qt::Key_Menu:
            return send(SearchCommand::plain(Kind::contextMenu));
        case Qt::Key_F10:
            if (shift && !ctrl) return send(SearchCommand::plain(Kind::contextMenu));
            return false;
        case Qt::Key_Tab:
        case Qt::Key_Backtab: {
            // Qt usually reports Shift+Tab as Key_Backtab, so both forms count as backwards.
            const bool backwards = shift || event->key() == Qt::Key_Backtab;
            if (fullKeyboardAccess) {
                moveKeyView(backwards);
                return true;
            }
            if (backwards) return false;
            return send(SearchCommand::plain(Kind::complete));
        }
        case Qt::Key_Space:
            if (ownsTypingFocus()) return false;
            return send(SearchCommand::plain(Kind::quickLook));
        case Qt::Key_Delete:
            if (ctrl) return send(SearchCommand::plain(Kind::trash));
            return false;
        case Qt::Key_Backspace:
            return false;  // Ctrl+Backspace deletes a word
        case Qt::Key_Escape:
            return send(SearchCommand::plain(Kind::dismiss));
        // Home and End become commands with any modifier, so they do not move the caret.
        case Qt::Key_Home:
            return send(SearchCommand::plain(Kind::first));
        case Qt::Key_End:
            return send(SearchCommand::plain(Kind::last));
        case Qt::Key_PageUp:
            return send(SearchCommand::pageBy(-1));
        case Qt::Key_PageDown:
            return send(SearchCommand::pageBy(1));
        case Qt::Key_Down:
            return send(SearchCommand::moveBy(1, shift));
        case Qt::Key_Up:
            return send(SearchCommand::moveBy(-1, shift));
        default:
            break;
    }
    if (!ctrl) return false;
    const QString chars = charactersIgnoringModifiers(*event);
    if (chars.size() != 1) return false;
    // Characters not listed, such as Ctrl+A or Ctrl+V, keep their editing meaning in the line
    // edit. Ctrl+Z is taken, so the field's own undo does not see it.
    switch (chars[0].unicode()) {
        case u'c':
            // Selected text in the field is copied as text.
            if (!shift && ownsTypingFocus() && hasSelectedText()) return false;
            return send(SearchCommand::plain(shift ? Kind::copySnippet : Kind::copyPath));
        case u'g':
            return send(SearchCommand::plain(shift ? Kind::findPrevious : Kind::findNext));
        case u'o':
            return send(SearchCommand::plain(Kind::openWith));
        case u'i':
            return send(SearchCommand::plain(Kind::info));
        case u'z':
            return send(SearchCommand::plain(Kind::undo));
        case u'r':
            return send(SearchCommand::plain(Kind::related));
        case u't':
            return send(SearchCommand::plain(Kind::tags));
        case u'e':
            return send(SearchCommand::plain(Kind::toggleEdit));
        case u's':
            return send(SearchCommand::plain(Kind::save));
        case u'p':
            return send(SearchCommand::plain(Kind::pinClipboard));
        case u',':
            return send(SearchCommand::plain(Kind::settings));
        case u'j':
            return send(SearchCommand::plain(shift ? Kind::assistWithSelection : Kind::assist));
        case u'1':
        case u'2':
        case u'3':
            if (shift) return false;
            // The digits map to places 0 to 2: "3" gives u'3' - u'1' = 2.
            return send(SearchCommand::placeAt(chars[0].unicode() - u'1'));
        default:
            return false;
    }
}

bool SearchField::event(QEvent* event) {
    // Tab reaches a widget's event() before its key handler, so keys are
    // routed here rather than in keyPressEvent.
    if (event->type() == QEvent::KeyPress && route(static_cast<QKeyEvent*>(event))) {
        event->accept();
        return true;
    }
    return QLineEdit::event(event);
}

void SearchField::inputMethodEvent(QInputMethodEvent* event) {
    // Set before the base class runs, since a commit can emit textChanged there and a slot that
    // calls applyPresentation() must see the new state.
    composing_ = !event->preeditString().isEmpty();
    QLineEdit::inputMethodEvent(event);
}

void SearchField::applyPresentation(std::uint32_t filterError) {
    filterError_ = filterError;
    presentation_ =
        QueryPresentation::attributedField(text(), filterError, fieldPresentationStyle(font()));
    // Text an input method is still composing keeps the method's own
    // formats; the next presentation after it commits styles the query.
    if (composing_) return;
    showFormats(presentation_.formats);
}

// A line edit styles ranges of its text only through the formats of an
// input-method event; their starts count from the caret. The text and the
// caret stay as they are; no formats take every style off.
void SearchField::showFormats(const QList<QTextLayout::FormatRange>& formats) {
    // With the caret at 14, a range that starts at 7 is sent with start -7.
    QList<QInputMethodEvent::Attribute> attributes;
    const int caret = cursorPosition();
    for (const QTextLayout::FormatRange& range : formats)
        attributes.append(
            {QInputMethodEvent::TextFormat, range.start - caret, range.length, range.format});
    QInputMethodEvent styled(QString(), attributes);
    QCoreApplication::sendEvent(this, &styled);
}

}  // namespace tarnix::panel

#include "moc_search_field.cpp"
