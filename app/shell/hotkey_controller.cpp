/*
 * Keeps one chord grabbed and in step with the settings. A settings change or the end of a
 * recording leads to registerChord, which releases the old chord, tries the new one and, if
 * refused, goes back. Each attempt ends in publish, which stores the active chord and emits the
 * result. A press travels from the grabber's socket through dispatchPending to the press handler,
 * which queues the action.
 */
#include "shell/hotkey_controller.h"

#include <QPointer>

#include "settings/system_log.h"

namespace tarnix::shell {

namespace hk = platform::hotkey;

// Without a known modifier the stored key is dropped as well: key 5 with 0x40000 gives Alt+Space,
// not Alt with key 5. Key 49 with 0x10800 keeps its key and becomes 0x800.
Chord startupChord(const settings::Settings::Hotkey& hotkey) {
    const std::uint32_t modifiers = hotkey.modifierMask & hk::kModifierMask;
    if (modifiers == 0) return kDefaultChord;
    return {hotkey.keyCode, modifiers};
}

HotkeyController::HotkeyController(hk::HotkeyGrabber& grabber, settings::SettingsStore& store,
                                   std::function<void(std::uint32_t)> action, QObject* parent)
    : QObject(parent), grabber_(grabber), store_(store), action_(std::move(action)) {
    connect(&store_, &settings::SettingsStore::settingsDidChange, this, [this] {
        // The first flag stops publish's own save from starting another registration; the second
        // leaves changes made during a recording to setRecording(false).
        if (!persistingActiveChord_ && !recordingSuspended_) registerConfigured();
    });
    grabber_.setPressHandler([this](std::uint32_t time) {
        QPointer<HotkeyController> self(this);
        QMetaObject::invokeMethod(
            this,
            [self, time] {
                // The recording flag is read when the queued call runs, not when the press
                // arrives, so a press still in flight is dropped.
                if (self && !self->recordingSuspended_ && self->action_) self->action_(time);
            },
            Qt::QueuedConnection);
    });
}

HotkeyController::~HotkeyController() {
    // The handler captures this, and the grabber is not owned here, so it must not keep the
    // handler.
    grabber_.setPressHandler({});
}

void HotkeyController::registerConfigured() {
    const Chord chord = startupChord(store_.settings().hotkey);
    registerChord(chord.keyCode, chord.modifiers);
}

// Changes the controller's state only on success; the caller has already released and cleared the
// previous chord.
bool HotkeyController::grab(Chord chord, hk::GrabResult* result) {
    *result = grabber_.grab(chord.keyCode, chord.modifiers);
    if (result->status != hk::GrabStatus::ok) return false;
    grabbed_ = true;
    activeChord_ = chord;
    watchPresses();
    return true;
}

void HotkeyController::registerChord(std::uint32_t keyCode, std::uint32_t modifiers) {
    const Chord wanted{keyCode, modifiers};
    // Already held: the grab stays untouched, but publish still corrects stored settings that
    // differ, such as unmasked modifiers.
    if (activeChord_ == wanted && grabbed_) {
        publish({HotkeyRegisterResult::Kind::registered, wanted, 0, {}});
        return;
    }
    // After a recording grabbed_ is false while the chord is still remembered, so it can be
    // restored in that case too.
    const std::optional<Chord> previous = activeChord_;
    if (grabbed_) {
        grabber_.ungrab();
        grabbed_ = false;
    }
    activeChord_.reset();

    hk::GrabResult r;
    if (grab(wanted, &r)) {
        settings::systemLog("Tarnix: registered hotkey " + hk::legend(keyCode, modifiers));
        publish({HotkeyRegisterResult::Kind::registered, wanted, 0, {}});
        return;
    }
    if (r.status == hk::GrabStatus::inUse || r.status == hk::GrabStatus::unknownKey) {
        settings::systemLog("Tarnix: hotkey in use (" + std::to_string(r.errorCode) + ")");
        // Only the default chord has a substitute; a chord the user chose is reported as in use.
        if (wanted == kDefaultChord) {
            hk::GrabResult fallback;
            if (grab(kFallbackChord, &fallback)) {
                settings::systemLog("Tarnix: Alt+Space is already in use; using Ctrl+Alt+Space");
                publish({HotkeyRegisterResult::Kind::fallback, kFallbackChord, 0, {}});
                return;
            }
        }
        // Must come before publish, which writes the active chord to the settings. If 40/0x300 is
        // refused while Alt+Space was held, Alt+Space is stored again, yet the result names
        // 40/0x300.
        restore(previous);
        publish({HotkeyRegisterResult::Kind::inUse, wanted, 0, {}});
        return;
    }
    const std::int32_t status = r.status == hk::GrabStatus::unavailable ? -1 : r.errorCode;
    if (r.message.empty())
        settings::systemLog("Tarnix: failed to register hotkey (" + std::to_string(status) + ")");
    else
        settings::systemLog("Tarnix: failed to register hotkey: " + r.message);
    restore(previous);
    publish({HotkeyRegisterResult::Kind::failed, {0, 0}, status, r.message});
}

// A refusal here is not reported: activeChord_ stays empty, and publish then leaves the settings
// alone.
void HotkeyController::restore(const std::optional<Chord>& previous) {
    if (!previous) return;
    hk::GrabResult r;
    grab(*previous, &r);
}

void HotkeyController::publish(HotkeyRegisterResult result) {
    if (activeChord_) {
        const settings::Settings::Hotkey& stored = store_.settings().hotkey;
        if (stored.keyCode != activeChord_->keyCode ||
            stored.modifierMask != activeChord_->modifiers) {
            const Chord active = *activeChord_;
            store_.update([&](settings::Settings& s) {
                s.hotkey.keyCode = active.keyCode;
                s.hotkey.modifierMask = active.modifiers;
            });
            persistingActiveChord_ = true;
            store_.save();
            persistingActiveChord_ = false;
        }
    }
    // Set before the signal so that receivers calling lastResult see this attempt.
    lastResult_ = result;
    Q_EMIT hotkeyDidRegister(result);
}

void HotkeyController::setRecording(bool recording) {
    if (recording == recordingSuspended_) return;
    recordingSuspended_ = recording;
    if (recording) {
        // The remembered chord stays; it is grabbed again, or replaced, when
        // the recording ends.
        if (grabbed_) grabber_.ungrab();
        grabbed_ = false;
        return;
    }
    // With grabbed_ false, registerChord cannot take its early return, so even an unchanged chord
    // is really grabbed again.
    registerConfigured();
}

void HotkeyController::unregisterAll() {
    if (grabbed_) grabber_.ungrab();
    grabbed_ = false;
    notifier_.reset();
    // Forgetting the chord means the next registration has nothing to restore if it is refused.
    activeChord_.reset();
}

void HotkeyController::watchPresses() {
    const int fd = grabber_.fd();
    // One notifier serves successive grabs until unregisterAll; a negative descriptor gets none.
    if (!notifier_ && fd >= 0) {
        notifier_ = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
        connect(notifier_.get(), &QSocketNotifier::activated, this,
                [this] { grabber_.dispatchPending(); });
    }
    // Events read along with the grab's replies wait in the connection's
    // queue, where the notifier does not see them.
    grabber_.dispatchPending();
}

}  // namespace tarnix::shell

#include "moc_hotkey_controller.cpp"
