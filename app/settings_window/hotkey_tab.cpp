/*
 * Lays out the tab and connects the recorder, the settings store and the hotkey controller. A
 * chord from the recorder or from a button ends in record(), which writes it to the store; the
 * answer comes back through hotkeyDidRegister, which sets the status line and then shows the chord
 * the store holds. What the recorder displays is therefore brought back to the store's value by
 * showSavedChord(). The free functions at the end need no widget: they pick a desktop's shortcut
 * settings, word the hint and find the desktop entry to open.
 */
#include "settings_window/hotkey_tab.h"

#include <algorithm>

#include <QVBoxLayout>

#include <filesystem>

#include "forms/settings_form.h"
#include "platform/hotkey/key_table.h"
#include "settings/settings_store.h"
#include "shell/hotkey_controller.h"
#include "style/tarnix_typography.h"

namespace tarnix::settings_window {

namespace hk = platform::hotkey;
using namespace forms;

QString HotkeyTab::registerMessage(const shell::HotkeyRegisterResult& result) {
    using Kind = shell::HotkeyRegisterResult::Kind;
    switch (result.kind) {
        // The test below masks out command (0x100) and control (0x1000): either bit or both leave
        // 0 and give the Ctrl+Space advice, while Ctrl+Alt+Space, 0x1800, leaves 0x800 and gets
        // the plain message.
        case Kind::registered:
            // Ctrl+Space, however it is stored, is the one chord the desktop
            // often keeps for itself.
            if (result.chord.keyCode == hk::kSpaceKey && result.chord.modifiers != 0 &&
                (result.chord.modifiers & ~(hk::kCommand | hk::kControl)) == 0)
                return QStringLiteral(
                    "Saved. If the desktop's search opens instead, turn its shortcut off in "
                    "Settings.");
            return QStringLiteral("Saved. The new shortcut is active.");
        // This text is fixed and does not read result.chord, so it must change along with the
        // chord the controller falls back to.
        case Kind::fallback:
            return QStringLiteral("That shortcut is in use. Ctrl+Alt+Space is active instead.");
        case Kind::inUse:
            return QStringLiteral("That shortcut is already in use. Pick another.");
        case Kind::failed:
            // No grab is possible here (a Wayland session, no display): say
            // what to do instead.
            if (!result.message.empty()) return QString::fromStdString(result.message);
            return QStringLiteral("Couldn't register that shortcut. Pick another.");
    }
    return {};
}

// recorder_ is built from links_, not from the parameter, which has been moved from by then. This
// relies on links_ being declared before recorder_ in the class.
HotkeyTab::HotkeyTab(Links links, QWidget* parent)
    : QWidget(parent),
      links_(std::move(links)),
      recorder_(new HotkeyRecorder(links_.baseKeysym)),
      statusLabel_(makeHint({})) {
    SettingsForm form(14, QMargins(26, 24, 26, 24));
    QLabel* title = makeLabel(QStringLiteral("Global search shortcut"), false);
    title->setFont(panel::TarnixTypography::font(18, QFont::DemiBold));
    title->setMinimumHeight(title->fontMetrics().height());
    form.add(title);
    form.add(makeHint(
        QStringLiteral("Click the recorder or press Return on it, then press a key together with "
                       "Ctrl or Alt (Shift may join them).")));
    form.add(recorder_);
    makeStatusLine(statusLabel_, QStringLiteral("Shortcut status"));
    // One line kept even while empty, so the form does not jump when it fills.
    statusLabel_->setMinimumHeight(statusLabel_->fontMetrics().height());
    form.add(statusLabel_);
    form.add(makeHint(QStringLiteral("Press Escape to cancel and keep your current shortcut.")));
    QLabel* instead =
        makeLabel(QStringLiteral("Use Tarnix instead of the desktop's search"), false);
    instead->setFont(panel::TarnixTypography::font(15, QFont::Normal));
    instead->setMinimumHeight(instead->fontMetrics().height());
    form.add(instead);
    form.add(makeHint(QString::fromStdString(shortcutHint(links_.shortcuts))));
    QPushButton* keyboard = makeButton(QStringLiteral("Open Keyboard Settings"), [this] {
        if (links_.openKeyboardSettings) links_.openKeyboardSettings();
    });
    // Only hidden here: shown while it has no parent yet, the button would be
    // a window of its own for a moment, and take the focus from the settings.
    if (!links_.openKeyboardSettings) keyboard->hide();
    form.add(makeRow(
        {keyboard, makeButton(QStringLiteral("Use Ctrl+Space"), [this] { useControlSpace(); }),
         makeButton(QStringLiteral("Reset to Alt+Space"), [this] { resetShortcut(); })}));

    connect(recorder_, &HotkeyRecorder::recorded, this, &HotkeyTab::record);
    connect(recorder_, &HotkeyRecorder::recordingChanged, this, [this](bool recording) {
        if (links_.hotkey) links_.hotkey->setRecording(recording);
    });
    connect(recorder_, &HotkeyRecorder::cancelled, this,
            [this] { statusLabel_->setText(QStringLiteral("Shortcut unchanged.")); });
    // The recorder emits this for noModifier and shiftOnly alone, so the second text stands for
    // noModifier; an unknown key just beeps.
    connect(recorder_, &HotkeyRecorder::invalidChord, this, [this](Capture::Kind why) {
        statusLabel_->setText(why == Capture::Kind::shiftOnly
                                  ? QStringLiteral("Add Ctrl or Alt \u2014 Shift alone would take "
                                                   "that key from every application.")
                                  : QStringLiteral("Add at least one modifier key."));
    });
    // When Ctrl+K is refused, the recorder already shows it from captureKey(); the store is back
    // at the old chord by then, and showSavedChord() puts that on screen.
    if (links_.hotkey)
        connect(links_.hotkey, &shell::HotkeyController::hotkeyDidRegister, this,
                [this](const shell::HotkeyRegisterResult& result) {
                    statusLabel_->setText(registerMessage(result));
                    // The controller may have put another chord in force.
                    showSavedChord();
                });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(form.finish(640));
    showSavedChord();
}

QString HotkeyTab::statusText() const {
    return statusLabel_->text();
}

void HotkeyTab::showSavedChord() {
    const settings::Settings::Hotkey& saved = links_.store->settings().hotkey;
    recorder_->setChord(saved.keyCode, saved.modifierMask);
}

void HotkeyTab::record(std::uint32_t keyCode, std::uint32_t modifiers) {
    // Set before the store is touched: an answer that arrives during update() or save() must not
    // be overwritten by this text.
    statusLabel_->setText(QStringLiteral("Saving\u2026"));
    // The lambda captures the parameters by reference, so it counts on update() running it before
    // record() returns.
    links_.store->update([&](settings::Settings& s) {
        s.hotkey.keyCode = keyCode;
        s.hotkey.modifierMask = modifiers;
    });
    links_.store->save();
}

void HotkeyTab::setButtonChord(std::uint32_t modifiers) {
    // The cancel comes first because it restores the old text and, through cancelled, writes
    // "Shortcut unchanged."; setChord() and record() then replace both.
    recorder_->cancelRecording();
    recorder_->setChord(hk::kSpaceKey, modifiers);
    record(hk::kSpaceKey, modifiers);
}

void HotkeyTab::useControlSpace() {
    // Stores the command bit, 0x100, where a Ctrl+Space typed into the recorder is stored with the
    // control bit, 0x1000; registerMessage() accepts either.
    setButtonChord(hk::kCommand);
}

void HotkeyTab::resetShortcut() {
    setButtonChord(hk::kOption);
}

void HotkeyTab::showEvent(QShowEvent* event) {
    // The settings may have changed while the tab was hidden, and the last visit's status no
    // longer applies.
    showSavedChord();
    statusLabel_->clear();
    QWidget::showEvent(event);
}

void HotkeyTab::hideEvent(QHideEvent* event) {
    recorder_->cancelRecording();
    QWidget::hideEvent(event);
}

ShortcutSettings shortcutSettingsFor(std::string_view currentDesktop) {
    struct Known {
        std::vector<std::string_view> names;
        ShortcutSettings settings;
    };
    // Within a row the entries go by preference, since keyboardSettingsEntry() takes the first
    // name it finds. Desktop names are compared whole and with their case, so "gnome" matches no
    // row.
    static const std::vector<Known> kDesktops = {
        {{"GNOME", "ubuntu", "Unity", "Budgie"},
         {"Settings \u2192 Keyboard \u2192 Keyboard Shortcuts",
          {"gnome-keyboard-panel.desktop", "org.gnome.Settings.desktop"},
          {}}},
        {{"KDE"}, {"System Settings \u2192 Shortcuts", {"kcm_keys.desktop"}, {}}},
        {{"XFCE"},
         {"Settings \u2192 Keyboard \u2192 Application Shortcuts",
          {"xfce-keyboard-settings.desktop"},
          "Xfce's window manager keeps Alt+Space for its window menu: to use Alt+Space, clear "
          "it under Settings \u2192 Window Manager \u2192 Keyboard."}},
        {{"LXQt"},
         {"LXQt Configuration Center \u2192 Shortcut Keys",
          {"lxqt-config-globalkeyshortcuts.desktop"},
          {}}},
        {{"MATE"}, {"Control Center \u2192 Keyboard Shortcuts", {"mate-keybinding.desktop"}, {}}},
        {{"X-Cinnamon", "Cinnamon"},
         {"System Settings \u2192 Keyboard \u2192 Shortcuts",
          {"cinnamon-settings-keyboard.desktop"},
          {}}},
    };
    std::string_view rest = currentDesktop;
    // For "foo:GNOME" the first pass finds the colon at 3 and no match for "foo", drops 4
    // characters and compares "GNOME" next. Without a colon the name is the whole rest and the
    // loop ends after it; an empty name between two colons matches no row.
    while (!rest.empty()) {
        const std::size_t colon = rest.find(':');
        const std::string_view name = rest.substr(0, colon);
        for (const Known& known : kDesktops)
            if (std::find(known.names.begin(), known.names.end(), name) != known.names.end())
                return known.settings;
        if (colon == std::string_view::npos) break;
        rest.remove_prefix(colon + 1);
    }
    return {};
}

std::string shortcutHint(const ShortcutSettings& shortcuts) {
    const std::string place =
        shortcuts.place.empty() ? "your desktop's keyboard shortcut settings" : shortcuts.place;
    // The last sentence quotes the label of the tab's Ctrl+Space button, so the two must change
    // together.
    std::string hint = "To use Ctrl+Space, open " + place +
                       " and turn off the shortcut that uses Ctrl+Space. Then choose Use "
                       "Ctrl+Space below.";
    if (!shortcuts.note.empty()) hint += " " + shortcuts.note;
    return hint;
}

std::optional<std::string> keyboardSettingsEntry(const std::vector<std::string>& applicationDirs,
                                                 const std::vector<std::string>& entries) {
    // The names are the outer loop, so a preferred entry in the last folder beats a lesser one in
    // the first.
    for (const std::string& name : entries) {
        for (const std::string& dir : applicationDirs) {
            const std::filesystem::path path = std::filesystem::path(dir) / name;
            // With ec, an error such as a folder that may not be read counts as not found and the
            // search goes on, where the other overload would throw.
            std::error_code ec;
            if (std::filesystem::is_regular_file(path, ec)) return path.string();
        }
    }
    return std::nullopt;
}

}  // namespace tarnix::settings_window
