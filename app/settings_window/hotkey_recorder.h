// The shortcut recorder of the Hotkey tab: a clickable field that records
// one key chord, and the translation of a key press into the stored form
// (key code and modifier mask, through the hotkey layer's one key table).
//
// Only Ctrl, Alt and Shift count as modifiers (Ctrl is stored as control;
// the stored command bit also reads as Ctrl on Linux), and Shift only beside
// Ctrl or Alt. Super, Caps Lock, NumLock and AltGr are not part of a stored
// chord. Recording starts with a click, with Return or Space while the
// field has the keyboard focus, or with a screen reader's Press. While recording, the
// field takes every key before the window's shortcuts and focus chain do,
// so no chord (Tab, Ctrl+Q, Alt+Space) is eaten on its way. Main thread only.
#pragma once

#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>

namespace tarnix::settings_window {

// The display text of a stored chord, the Linux way: "Ctrl+Alt+Space".
QString hotkeyLegend(std::uint32_t keyCode, std::uint32_t modifiers);
// The stored mask of Qt's modifiers: Ctrl → control, Alt → option, Shift →
// shift; every other modifier is dropped.
std::uint32_t storedModifiers(Qt::KeyboardModifiers modifiers);

// The keysym an X11 keycode carries without modifiers; nothing when unknown.
using BaseKeysym = std::function<std::optional<std::uint32_t>(std::uint32_t x11Keycode)>;

// One key press as the recorder reads it.
struct KeyPress {
    int key = 0;  // Qt::Key
    Qt::KeyboardModifiers modifiers;
    std::uint32_t keysym = 0;      // the event's own keysym (shifted), 0 when unknown
    std::uint32_t x11Keycode = 0;  // 0 when unknown
};

struct Capture {
    enum class Kind {
        cancel,      // Escape, whatever the modifiers
        ignore,      // a modifier key on its own: recording goes on
        record,      // an acceptable chord
        noModifier,  // no Ctrl, Alt or Shift: refused, recording goes on
        shiftOnly,   // Shift the one modifier: refused (the chord would take a
                     // capital letter or symbol from every application)
        unknownKey,  // a key the table cannot store: refused, recording goes on
    };
    Kind kind = Kind::ignore;
    std::uint32_t keyCode = 0;
    std::uint32_t modifiers = 0;
    bool operator==(const Capture&) const = default;
};

// What a press does while recording. The key is looked up by the keysym its
// keycode has without modifiers (so Shift+1 is the "1" key), else by the
// event's keysym, else by Qt's key.
Capture capture(const KeyPress& press, const BaseKeysym& baseKeysym = {});

class HotkeyRecorder final : public QWidget {
    Q_OBJECT
  public:
    explicit HotkeyRecorder(BaseKeysym baseKeysym = {}, QWidget* parent = nullptr);

    // Shows the chord; says nothing.
    void setChord(std::uint32_t keyCode, std::uint32_t modifiers);
    void beginRecording();
    void cancelRecording();
    bool isRecording() const { return recording_; }
    const QString& chordText() const { return chord_; }

    QSize sizeHint() const override { return {210, 42}; }

  Q_SIGNALS:
    void recorded(std::uint32_t keyCode, std::uint32_t modifiers);
    // A refused chord: noModifier or shiftOnly.
    void invalidChord(tarnix::settings_window::Capture::Kind why);
    void recordingChanged(bool recording);
    void cancelled();

  protected:
    bool event(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    void captureKey(const KeyPress& press);
    void finishRecording();
    void updateAccessibility();

    BaseKeysym baseKeysym_;
    QString chord_ = QStringLiteral("Click to record");
    QString savedChord_ = QStringLiteral("Click to record");
    bool recording_ = false;
};

}  // namespace tarnix::settings_window
