// HotkeyController: the system-wide shortcut that toggles the search panel.
//
// It grabs one chord (Alt+Space unless the user chose another); when Alt+
// Space is taken it falls back to Ctrl+Alt+Space. It follows saved settings,
// steps aside while the settings window records a new shortcut, writes the
// chord that is really grabbed back into the settings, and announces every
// attempt through hotkeyDidRegister. After a refused chord the previous one
// is grabbed again.
//
// Main thread only. A press only schedules the action on the event loop;
// the action runs unless a recording began in between.
#pragma once

#include <QObject>
#include <QSocketNotifier>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/hotkey/hotkey_grabber.h"
#include "platform/hotkey/key_table.h"
#include "settings/settings_store.h"
#include "shell/shell_parts.h"

namespace tarnix::shell {

struct Chord {
    std::uint32_t keyCode;
    std::uint32_t modifiers;
    bool operator==(const Chord&) const = default;
};

inline constexpr Chord kDefaultChord{platform::hotkey::kSpaceKey,
                                     platform::hotkey::kOption};  // Alt+Space
inline constexpr Chord kFallbackChord{
    platform::hotkey::kSpaceKey,
    platform::hotkey::kControl | platform::hotkey::kOption};  // Ctrl+Alt+Space

// The configured chord: the stored key with its modifiers masked to control,
// option, shift and command; the default chord when none is left.
Chord startupChord(const settings::Settings::Hotkey& hotkey);

struct HotkeyRegisterResult {
    enum class Kind {
        registered,  // the chord is grabbed (also when it already was)
        fallback,    // Alt+Space was taken; Ctrl+Alt+Space is grabbed instead
        inUse,       // the chord is taken by another program or refused
        failed,      // no grab is possible here, or another refusal
    };
    Kind kind = Kind::registered;
    Chord chord{0, 0};        // registered, fallback, inUse
    std::int32_t status = 0;  // failed: the X11 error code, or -1 when no grab is possible
    std::string message;      // failed: what the user can do instead, when known

    bool operator==(const HotkeyRegisterResult&) const = default;
};

class HotkeyController final : public QObject, public HotkeyPart {
    Q_OBJECT
  public:
    // `action` runs on the main thread for each press, with the press's
    // X server time.
    HotkeyController(platform::hotkey::HotkeyGrabber& grabber, settings::SettingsStore& store,
                     std::function<void(std::uint32_t time)> action, QObject* parent = nullptr);
    ~HotkeyController() override;

    // HotkeyPart
    bool recordingSuspended() const override { return recordingSuspended_; }
    void registerChord(std::uint32_t keyCode, std::uint32_t modifiers) override;
    void unregisterAll() override;

    // The settings window starts (true) or ends (false) recording a shortcut.
    void setRecording(bool recording);

    const std::optional<Chord>& activeChord() const { return activeChord_; }
    const std::optional<HotkeyRegisterResult>& lastResult() const { return lastResult_; }

  Q_SIGNALS:
    void hotkeyDidRegister(const tarnix::shell::HotkeyRegisterResult& result);

  private:
    bool grab(Chord chord, platform::hotkey::GrabResult* result);
    void restore(const std::optional<Chord>& previous);
    void publish(HotkeyRegisterResult result);
    void registerConfigured();
    void watchPresses();

    platform::hotkey::HotkeyGrabber& grabber_;
    settings::SettingsStore& store_;
    std::function<void(std::uint32_t)> action_;
    std::unique_ptr<QSocketNotifier> notifier_;
    bool grabbed_ = false;
    bool recordingSuspended_ = false;
    bool persistingActiveChord_ = false;
    std::optional<Chord> activeChord_;
    std::optional<HotkeyRegisterResult> lastResult_;
};

}  // namespace tarnix::shell
