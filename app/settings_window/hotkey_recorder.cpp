/*
 * Turns key presses into a stored chord and draws the field that shows it. While recording_ is
 * set, event() takes key events ahead of the normal handlers and hands the press to captureKey(),
 * which asks the stateless capture() for a verdict and acts on it. chord_ is the text on screen,
 * so beginRecording() puts the old text aside in savedChord_ and cancelRecording() brings it back.
 * Code that ends a recording must clear recording_ before it gives up the focus, because losing
 * the focus cancels a running one.
 */
#include "settings_window/hotkey_recorder.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>

#include "platform/hotkey/key_table.h"
#include "style/glass.h"
#include "style/tarnix_typography.h"

namespace tarnix::settings_window {

namespace hk = platform::hotkey;

QString hotkeyLegend(std::uint32_t keyCode, std::uint32_t modifiers) {
    return QString::fromStdString(hk::legend(keyCode, modifiers));
}

// The bits add up: Ctrl is 0x1000, Alt 0x800 and Shift 0x200, so Ctrl+Alt gives 0x1800. Super
// alone gives 0, which capture() treats as no modifier at all.
std::uint32_t storedModifiers(Qt::KeyboardModifiers modifiers) {
    std::uint32_t mask = 0;
    if (modifiers & Qt::ControlModifier) mask |= hk::kControl;
    if (modifiers & Qt::AltModifier) mask |= hk::kOption;
    if (modifiers & Qt::ShiftModifier) mask |= hk::kShift;
    return mask;
}

namespace {

// Qt sends a press for the modifier itself before the chord's last key arrives, so these keys must
// be told apart, or Ctrl on its way to Ctrl+K would already be judged as a chord.
bool isModifierKey(int key) {
    switch (key) {
        case Qt::Key_Shift:
        case Qt::Key_Control:
        case Qt::Key_Meta:
        case Qt::Key_Alt:
        case Qt::Key_AltGr:
        case Qt::Key_Super_L:
        case Qt::Key_Super_R:
        case Qt::Key_Hyper_L:
        case Qt::Key_Hyper_R:
        case Qt::Key_CapsLock:
        case Qt::Key_NumLock:
        case Qt::Key_ScrollLock:
        case Qt::Key_Mode_switch:
            return true;
        default:
            return false;
    }
}

// The first source that has a keysym decides, even when the table then lacks the key: a keypad 1
// with its own keysym ends as nothing and is not retried as Qt's Key_1. Alt+Shift+1 looks up the
// "1" that baseKeysym gives for its keycode, not the "!" of the event.
std::optional<std::uint32_t> storedKey(const KeyPress& press, const BaseKeysym& baseKeysym) {
    if (baseKeysym && press.x11Keycode != 0) {
        if (const std::optional<std::uint32_t> base = baseKeysym(press.x11Keycode))
            return hk::keyCodeForKeysym(*base);
    }
    if (press.keysym != 0) return hk::keyCodeForKeysym(press.keysym);
    // Printable Latin-1 keys: Qt's key is the upper-case character, the
    // keysym its own code.
    if (press.key >= 0x20 && press.key <= 0x7E)
        return hk::keyCodeForKeysym(static_cast<std::uint32_t>(press.key));
    return std::nullopt;
}

// What a screen reader sees of the recorder: a button whose Press starts
// recording, as a click or Return does.
class RecorderAccessible final : public QAccessibleWidget {
  public:
    explicit RecorderAccessible(HotkeyRecorder* recorder)
        : QAccessibleWidget(recorder, QAccessible::Button) {}

    QStringList actionNames() const override {
        if (!widget()->isEnabled()) return QAccessibleWidget::actionNames();
        return QStringList{pressAction()} + QAccessibleWidget::actionNames();
    }
    void doAction(const QString& name) override {
        // The same enabled check as in actionNames(), so Press works exactly when it is offered.
        if (name == pressAction() && widget()->isEnabled())
            static_cast<HotkeyRecorder*>(widget())->beginRecording();
        else
            QAccessibleWidget::doAction(name);
    }
};

// The recorder declares no meta-object of its own: it is asked for as a
// QWidget and told apart by its type.
QAccessibleInterface* recorderAccessible(const QString& className, QObject* object) {
    // Qt asks once for each class up the object's inheritance chain, so the recorder is picked up
    // when the chain reaches QWidget. Returning nullptr leaves other widgets to the other
    // factories.
    if (className != QLatin1String("QWidget")) return nullptr;
    auto* recorder = dynamic_cast<HotkeyRecorder*>(object);
    return recorder ? new RecorderAccessible(recorder) : nullptr;
}

}  // namespace

Capture capture(const KeyPress& press, const BaseKeysym& baseKeysym) {
    if (press.key == Qt::Key_Escape) return {Capture::Kind::cancel};
    // Checked before the mask, since a press of Shift can carry ShiftModifier and would otherwise
    // be refused as shiftOnly.
    if (isModifierKey(press.key)) return {Capture::Kind::ignore};
    const std::uint32_t mask = storedModifiers(press.modifiers);
    if (mask == 0) return {Capture::Kind::noModifier};
    if (mask == hk::kShift) return {Capture::Kind::shiftOnly};
    const std::optional<std::uint32_t> key = storedKey(press, baseKeysym);
    if (!key) return {Capture::Kind::unknownKey};
    return {Capture::Kind::record, *key, mask};
}

HotkeyRecorder::HotkeyRecorder(BaseKeysym baseKeysym, QWidget* parent)
    : QWidget(parent), baseKeysym_(std::move(baseKeysym)) {
    setFocusPolicy(Qt::StrongFocus);
    setFixedSize(210, 42);
    setCursor(Qt::PointingHandCursor);
    static const bool accessible = [] {
        QAccessible::installFactory(recorderAccessible);
        return true;
    }();
    (void)accessible;
    setAccessibleDescription(
        QStringLiteral("Click or press Return, then press a key with Ctrl or Alt"));
    updateAccessibility();
}

void HotkeyRecorder::setChord(std::uint32_t keyCode, std::uint32_t modifiers) {
    chord_ = hotkeyLegend(keyCode, modifiers);
    updateAccessibility();
    update();
}

// beginRecording() does not call this, so the accessible name keeps the current shortcut and does
// not take on the prompt.
void HotkeyRecorder::updateAccessibility() {
    setAccessibleName(QStringLiteral("Hotkey recorder, current shortcut ") + chord_);
}

void HotkeyRecorder::beginRecording() {
    // A second click must stop here, or the prompt would be saved over the old text and a cancel
    // would restore the prompt.
    if (recording_) return;
    savedChord_ = chord_;
    recording_ = true;
    chord_ = QStringLiteral("Type shortcut\u2026");
    // Key events go to the focused widget, and focusOutEvent() can end the recording only if the
    // field had the focus.
    setFocus(Qt::MouseFocusReason);
    Q_EMIT recordingChanged(true);
    update();
}

void HotkeyRecorder::cancelRecording() {
    if (!recording_) return;
    chord_ = savedChord_;
    recording_ = false;
    update();
    // cancelled comes last, so a listener's text for it replaces whatever was written in answer to
    // recordingChanged.
    Q_EMIT recordingChanged(false);
    Q_EMIT cancelled();
}

void HotkeyRecorder::finishRecording() {
    // Giving the focus away afterwards must not count as a cancel.
    if (hasFocus()) clearFocus();
}

void HotkeyRecorder::captureKey(const KeyPress& press) {
    const Capture c = capture(press, baseKeysym_);
    switch (c.kind) {
        case Capture::Kind::cancel:
            cancelRecording();
            finishRecording();
            return;
        case Capture::Kind::ignore:
            return;
        case Capture::Kind::record:
            setChord(c.keyCode, c.modifiers);
            // recorded goes out before recordingChanged(false), so the tab has stored the new
            // chord by the time the controller hears that the recording is over. In the other
            // order the settings would still hold the old one.
            Q_EMIT recorded(c.keyCode, c.modifiers);
            recording_ = false;
            update();
            Q_EMIT recordingChanged(false);
            finishRecording();
            return;
        case Capture::Kind::noModifier:
        case Capture::Kind::shiftOnly:
            QApplication::beep();
            Q_EMIT invalidChord(c.kind);
            return;
        case Capture::Kind::unknownKey:
            QApplication::beep();
            return;
    }
}

bool HotkeyRecorder::event(QEvent* event) {
    if (recording_ &&
        (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress)) {
        // Accepting the override keeps the window's shortcuts from taking
        // the chord; the key press that follows is the recorder's.
        auto* key = static_cast<QKeyEvent*>(event);
        event->accept();
        // Repeats are swallowed: the Return that started the recording, held a little longer,
        // would otherwise be refused with a beep.
        if (event->type() == QEvent::KeyPress && !key->isAutoRepeat())
            captureKey(
                {key->key(), key->modifiers(), key->nativeVirtualKey(), key->nativeScanCode()});
        return true;
    }
    return QWidget::event(event);
}

bool HotkeyRecorder::focusNextPrevChild(bool next) {
    if (recording_) return false;  // Tab is a key to record, not a move
    return QWidget::focusNextPrevChild(next);
}

void HotkeyRecorder::mousePressEvent(QMouseEvent* event) {
    event->accept();
    beginRecording();
}

void HotkeyRecorder::keyPressEvent(QKeyEvent* event) {
    // Not recording (event() takes every key while it records).
    const int key = event->key();
    if (event->modifiers() == Qt::NoModifier &&
        (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space)) {
        event->accept();
        beginRecording();
        return;
    }
    QWidget::keyPressEvent(event);
}

void HotkeyRecorder::focusOutEvent(QFocusEvent* event) {
    // A click elsewhere, another window or the window closing.
    cancelRecording();
    QWidget::focusOutEvent(event);
}

void HotkeyRecorder::hideEvent(QHideEvent* event) {
    cancelRecording();
    QWidget::hideEvent(event);
}

void HotkeyRecorder::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // A pen 2 wide reaches 1 to each side of the path, so the inset keeps the stroke inside: 210
    // by 42 becomes a box from 1,1 to 209,41, and its outline ends at the edge of the widget.
    const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
    QPainterPath path;
    path.addRoundedRect(box, 7, 7);
    const QColor accent = panel::Glass::accent.color();
    if (recording_) {
        QColor fill = accent;
        fill.setAlphaF(0.12);
        p.fillPath(path, fill);
        p.setPen(QPen(accent, 2));
    } else {
        p.fillPath(path, palette().color(QPalette::Base));
        p.setPen(QPen(panel::Glass::separator.color(), 1));
    }
    p.drawPath(path);
    p.setFont(panel::TarnixTypography::font(15, QFont::Medium));
    p.setPen(palette().color(QPalette::Text));
    p.drawText(rect(), Qt::AlignCenter, chord_);
}

}  // namespace tarnix::settings_window

#include "moc_hotkey_recorder.cpp"
