/*
 * Checks the path from a key press to a stored chord at two levels: first capture() alone against
 * a table of presses, then the whole tab with a settings store and a controller over a fake
 * grabber. The fixture starts with Alt+Space in force; its tests drive the recorder or the tab's
 * buttons and read results such as the status line, the saved settings and the grabbed chord right
 * after, so the chain from event to status has to run within the call. The last two tests need no
 * widget and cover the desktop hint and the search for its entry.
 */
#include "settings_window/hotkey_tab.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QKeyEvent>
#include <QMouseEvent>

#include <X11/keysym.h>

#include <QLabel>

#include <fstream>

#include "core/test_support.h"
#include "platform/hotkey/fake_hotkey.h"
#include "platform/hotkey/xcb_hotkey.h"
#include "settings/settings_store_test_util.h"
#include "shell/hotkey_controller.h"
#include "testing/widget_test_app.h"

namespace tarnix::settings_window {
namespace {

using Kind = Capture::Kind;
using platform::hotkey::FakeHotkeyGrabber;
using platform::hotkey::GrabResult;
using platform::hotkey::GrabStatus;

// A press here leaves out what a case does not need, and the missing numbers are 0. Only
// Alt+Shift+1 carries a keycode, so it alone goes through base; the other recorded chords are
// looked up by the event's keysym, or by Qt's key where that is 0 too.
TEST(HotkeyRecorderTest, KeyPressesBecomeStoredChordsWithLinuxLegends) {
    // X11 keycode 10 carries "1" without modifiers, as on a US keyboard.
    const BaseKeysym base = [](std::uint32_t keycode) -> std::optional<std::uint32_t> {
        if (keycode == 10) return XK_1;
        return std::nullopt;
    };
    struct Case {
        const char* what;
        KeyPress press;
        Capture want;
        const char* legend;
    };
    // Ctrl is 0x1000, Alt 0x800 and Shift 0x200 in the expected masks, so Alt+Shift is 0xA00. The
    // A key's code is 0, so a code of 0 is a real key and cannot stand for a missing one;
    // storedKey() returns an optional for that.
    const Case cases[] = {
        {"Alt+Space",
         {Qt::Key_Space, Qt::AltModifier, XK_space},
         {Kind::record, 49, 0x800},
         "Alt+Space"},
        {"Ctrl+Alt+Space",
         {Qt::Key_Space, Qt::ControlModifier | Qt::AltModifier, XK_space},
         {Kind::record, 49, 0x1800},
         "Ctrl+Alt+Space"},
        {"Ctrl+Shift+A records shift",
         {Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier, XK_A},
         {Kind::record, 0, 0x1200},
         "Ctrl+Shift+A"},
        {"Shift+K alone would take the capital K",
         {Qt::Key_K, Qt::ShiftModifier, XK_K},
         {Kind::shiftOnly},
         ""},
        {"Shift+F5 alone", {Qt::Key_F5, Qt::ShiftModifier, XK_F5}, {Kind::shiftOnly}, ""},
        {"Ctrl+Q is recorded, not a quit",
         {Qt::Key_Q, Qt::ControlModifier, XK_q},
         {Kind::record, 12, 0x1000},
         "Ctrl+Q"},
        {"Ctrl+F5",
         {Qt::Key_F5, Qt::ControlModifier, XK_F5},
         {Kind::record, 96, 0x1000},
         "Ctrl+F5"},
        {"Alt+Shift+1 is the 1 key",
         {Qt::Key_Exclam, Qt::AltModifier | Qt::ShiftModifier, XK_exclam, 10},
         {Kind::record, 18, 0xA00},
         "Alt+Shift+1"},
        {"Ctrl+Tab",
         {Qt::Key_Tab, Qt::ControlModifier, XK_Tab},
         {Kind::record, 48, 0x1000},
         "Ctrl+Tab"},
        {"no keysym: Qt's key", {Qt::Key_K, Qt::AltModifier}, {Kind::record, 40, 0x800}, "Alt+K"},
        {"Super is no stored modifier",
         {Qt::Key_K, Qt::MetaModifier | Qt::AltModifier, XK_k},
         {Kind::record, 40, 0x800},
         "Alt+K"},
        {"Escape cancels, whatever is held",
         {Qt::Key_Escape, Qt::ControlModifier, XK_Escape},
         {Kind::cancel},
         ""},
        {"Shift alone", {Qt::Key_Shift, Qt::ShiftModifier, XK_Shift_L}, {Kind::ignore}, ""},
        {"Super alone", {Qt::Key_Super_L, Qt::MetaModifier, XK_Super_L}, {Kind::ignore}, ""},
        {"no modifier", {Qt::Key_K, Qt::NoModifier, XK_k}, {Kind::noModifier}, ""},
        {"Super+K has no stored modifier",
         {Qt::Key_K, Qt::MetaModifier, XK_k},
         {Kind::noModifier},
         ""},
        {"a keypad key the table lacks",
         {Qt::Key_1, Qt::AltModifier | Qt::KeypadModifier, XK_KP_1},
         {Kind::unknownKey},
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Capture got = capture(c.press, base);
        // Compares all three members, so a refused or cancelled press must also leave keyCode and
        // modifiers at 0.
        EXPECT_EQ(got, c.want);
        if (got.kind == Kind::record) {
            EXPECT_EQ(hotkeyLegend(got.keyCode, got.modifiers).toStdString(), c.legend);
        }
    }
}

// Sends the two events Qt makes of a key press: first the ShortcutOverride, which lets the widget
// claim the key, then the press. They go to the widget directly, so it needs no focus. The scan
// code is 0, so storedKey() goes by the keysym and does not ask for a base one.
void sendKey(QWidget* w, int key, Qt::KeyboardModifiers mods, std::uint32_t keysym,
             bool* overrideAccepted = nullptr) {
    QKeyEvent shortcut(QEvent::ShortcutOverride, key, mods, 0, keysym, 0);
    // Begins as ignored, so an accepted override is the widget's doing.
    shortcut.ignore();
    QApplication::sendEvent(w, &shortcut);
    if (overrideAccepted) *overrideAccepted = shortcut.isAccepted();
    QKeyEvent press(QEvent::KeyPress, key, mods, 0, keysym, 0);
    QApplication::sendEvent(w, &press);
}

class HotkeyTabTest : public settings::testing::StoreFixture {
  protected:
    // The application object must exist before the first widget. Alt+Space, key 49 with 0x800, is
    // registered before the tab is built, so the tab does not receive that result and starts with
    // an empty status.
    HotkeyTabTest() {
        qt_test::widgetTestApp();
        store = open();
        controller =
            std::make_unique<shell::HotkeyController>(grabber, *store, [](std::uint32_t) {});
        controller->registerChord(49, 0x800);
        HotkeyTab::Links links;
        links.store = store.get();
        links.hotkey = controller.get();
        tab = std::make_unique<HotkeyTab>(links);
        tab->show();
    }
    void click() {
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(10, 10), QPointF(10, 10),
                          Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(tab->recorder(), &press);
    }
    settings::Settings::Hotkey saved() const { return store->settings().hotkey; }

    // Members are destroyed from the last to the first: the tab holds plain pointers to the
    // controller and the store, and the controller is built on the store and the grabber, so each
    // goes before what it uses.
    FakeHotkeyGrabber grabber;
    std::unique_ptr<settings::SettingsStore> store;
    std::unique_ptr<shell::HotkeyController> controller;
    std::unique_ptr<HotkeyTab> tab;
};

TEST_F(HotkeyTabTest, ARecordedChordIsSavedGrabbedAndReported) {
    HotkeyRecorder* r = tab->recorder();
    EXPECT_EQ(r->chordText(), "Alt+Space");
    click();
    ASSERT_TRUE(r->isRecording());
    EXPECT_EQ(r->chordText(), "Type shortcut\u2026");
    // The old shortcut steps aside, so pressing it reaches the recorder.
    EXPECT_FALSE(grabber.grabbed.has_value());
    bool overrideAccepted = false;
    sendKey(r, Qt::Key_Shift, Qt::ShiftModifier, XK_Shift_L);  // on its own: nothing yet
    EXPECT_TRUE(r->isRecording());
    // Ctrl 0x1000 and Shift 0x200 make 0x1200, and XK_K maps to key code 40. By the time sendKey()
    // returns, the chord has been stored, grabbed and reported.
    sendKey(r, Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier, XK_K, &overrideAccepted);
    EXPECT_TRUE(overrideAccepted) << "the window's shortcuts never see the chord";
    EXPECT_FALSE(r->isRecording());
    EXPECT_EQ(saved(), (settings::Settings::Hotkey{40, 0x1200}));
    EXPECT_EQ(grabber.grabbed, (FakeHotkeyGrabber::Chord{40, 0x1200}));
    EXPECT_EQ(tab->statusText(), "Saved. The new shortcut is active.");
    EXPECT_EQ(r->chordText(), "Ctrl+Shift+K");
}

TEST_F(HotkeyTabTest, TheRecorderIsReachedAndStartedFromTheKeyboard) {
    HotkeyRecorder* r = tab->recorder();
    EXPECT_TRUE(r->focusPolicy() & Qt::TabFocus);
    for (const int key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space}) {
        SCOPED_TRACE(key);
        // Keysym 0 will do, since keyPressEvent() compares Qt's key. The recording starts on the
        // press; the override before it still finds the recorder idle.
        sendKey(r, key, Qt::NoModifier, 0);
        EXPECT_TRUE(r->isRecording());
        sendKey(r, Qt::Key_Escape, Qt::NoModifier, XK_Escape);
        EXPECT_FALSE(r->isRecording());
    }
    sendKey(r, Qt::Key_K, Qt::NoModifier, XK_k);  // other keys do not start it
    EXPECT_FALSE(r->isRecording());

    // A screen reader's Press starts it as a click does: the old shortcut
    // steps aside and the next chord is recorded and saved.
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(r);
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(face->role(), QAccessible::Button);
    ASSERT_NE(face->actionInterface(), nullptr);
    EXPECT_TRUE(
        face->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
    face->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    ASSERT_TRUE(r->isRecording());
    EXPECT_FALSE(grabber.grabbed.has_value());
    sendKey(r, Qt::Key_J, Qt::AltModifier, XK_j);
    EXPECT_FALSE(r->isRecording());
    EXPECT_EQ(r->chordText(), "Alt+J");
    EXPECT_EQ(face->text(QAccessible::Name), "Hotkey recorder, current shortcut Alt+J");
}

TEST_F(HotkeyTabTest, RefusedAndCancelledRecordingsKeepTheShortcut) {
    HotkeyRecorder* r = tab->recorder();
    click();
    sendKey(r, Qt::Key_K, Qt::NoModifier, XK_k);
    EXPECT_TRUE(r->isRecording());
    EXPECT_EQ(tab->statusText(), "Add at least one modifier key.");
    sendKey(r, Qt::Key_K, Qt::ShiftModifier, XK_K);
    EXPECT_TRUE(r->isRecording());
    EXPECT_EQ(tab->statusText(),
              "Add Ctrl or Alt \u2014 Shift alone would take that key from every application.");
    // With Ctrl held this would pass the modifier check, so it shows that Escape is looked at
    // first.
    sendKey(r, Qt::Key_Escape, Qt::ControlModifier, XK_Escape);
    EXPECT_FALSE(r->isRecording());
    EXPECT_EQ(tab->statusText(), "Shortcut unchanged.");
    EXPECT_EQ(r->chordText(), "Alt+Space");
    EXPECT_EQ(saved(), (settings::Settings::Hotkey{49, 0x800}));
    // The grab was given up when the recording began, so this also shows that
    // recordingChanged(false) reached the controller.
    EXPECT_EQ(grabber.grabbed, (FakeHotkeyGrabber::Chord{49, 0x800})) << "the old shortcut is back";
    // Leaving the tab while recording cancels too.
    click();
    tab->hide();
    EXPECT_FALSE(r->isRecording());
    EXPECT_EQ(grabber.grabbed, (FakeHotkeyGrabber::Chord{49, 0x800}));
}

TEST_F(HotkeyTabTest, TheControllersAnswersShowInTheTab) {
    // arrange sets what the grabber will answer, act asks for a chord the way a user would, and
    // after is the chord that must then be both stored and shown.
    struct Case {
        const char* what;
        std::function<void()> arrange;
        std::function<void()> act;
        std::string status;
        settings::Settings::Hotkey after;
    };
    const Case cases[] = {
        {"Alt+Space taken: the fallback",
         [this] {
             // Moves the chord in force to Ctrl+K first, so that the reset asks for a different
             // one. With Alt+Space taken the grab ends at Ctrl+Alt+Space, 0x1000 | 0x800 = 0x1800,
             // and that is what the settings hold.
             controller->registerChord(40, 0x1000);
             grabber.taken.insert({49, 0x800});
         },
         [this] { tab->resetShortcut(); },
         "That shortcut is in use. Ctrl+Alt+Space is active instead.",
         {49, 0x1800}},
        {"Ctrl+Space",
         [] {},
         [this] { tab->useControlSpace(); },
         "Saved. If the desktop's search opens instead, turn its shortcut off in Settings.",
         {49, 0x100}},
        {"a chord another program holds",
         [this] {
             grabber.taken.insert({40, 0x1000});
         },
         [this] {
             click();
             sendKey(tab->recorder(), Qt::Key_K, Qt::ControlModifier, XK_k);
         },
         "That shortcut is already in use. Pick another.",
         {49, 0x800}},
        {"a Wayland session",
         [this] {
             // A scripted answer for the next grab. Its message is not empty, so registerMessage()
             // shows it word for word.
             grabber.nextResults.push_back(GrabResult{
                 GrabStatus::unavailable, 0, platform::hotkey::XcbHotkeyGrabber::kWaylandMessage});
         },
         [this] {
             click();
             sendKey(tab->recorder(), Qt::Key_J, Qt::AltModifier, XK_j);
         },
         platform::hotkey::XcbHotkeyGrabber::kWaylandMessage,
         {49, 0x800}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        grabber.taken.clear();
        // Puts Alt+Space back in force for each case. arrange comes after it, or this registration
        // would use up the scripted answer or meet the taken chord.
        controller->registerChord(49, 0x800);
        c.arrange();
        c.act();
        EXPECT_EQ(tab->statusText().toStdString(), c.status);
        EXPECT_EQ(saved(), c.after) << "the settings hold the chord in force";
        EXPECT_EQ(tab->recorder()->chordText().toStdString(),
                  hotkeyLegend(c.after.keyCode, c.after.modifierMask).toStdString());
    }
}

// The hint names the place of the desktop that runs, and on Xfce also what
// its window manager keeps (Alt+Space, the default shortcut).
TEST(ShortcutSettingsTest, TheHintNamesTheRunningDesktopsPlace) {
    struct Case {
        const char* desktop;
        const char* place;  // in the hint
        bool xfwmNote;
    };
    // ubuntu:GNOME is decided by its first name. openbox is in no row of the table, so it gets the
    // general wording.
    const Case cases[] = {
        {"GNOME", "Settings \u2192 Keyboard \u2192 Keyboard Shortcuts", false},
        {"ubuntu:GNOME", "Settings \u2192 Keyboard \u2192 Keyboard Shortcuts", false},
        {"XFCE", "Settings \u2192 Keyboard \u2192 Application Shortcuts", true},
        {"LXQt", "LXQt Configuration Center \u2192 Shortcut Keys", false},
        {"KDE", "System Settings \u2192 Shortcuts", false},
        {"", "your desktop's keyboard shortcut settings", false},
        {"openbox", "your desktop's keyboard shortcut settings", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.desktop);
        const std::string hint = shortcutHint(shortcutSettingsFor(c.desktop));
        EXPECT_NE(hint.find(std::string("open ") + c.place + " and turn off"), std::string::npos)
            << hint;
        // This text occurs in the Xfce note and in none of the places, so finding it means the
        // note was appended.
        EXPECT_EQ(hint.find("Window Manager \u2192 Keyboard") != std::string::npos, c.xfwmNote);
    }
}

TEST(ShortcutSettingsTest, TheFirstEntryFoundOpensThePlace) {
    enginetest::TempDir tmp;
    std::filesystem::create_directories(tmp / "local");
    std::filesystem::create_directories(tmp / "system");
    std::ofstream(tmp / "system/org.gnome.Settings.desktop") << "[Desktop Entry]\n";
    const std::vector<std::string> dirs = {tmp / "local", tmp / "system"};
    // The preferred gnome-keyboard-panel.desktop is in neither folder yet, so the search moves on
    // to the second name and finds it in the second folder.
    EXPECT_EQ(keyboardSettingsEntry(dirs, shortcutSettingsFor("GNOME").entries),
              tmp / "system/org.gnome.Settings.desktop");
    std::ofstream(tmp / "local/gnome-keyboard-panel.desktop") << "[Desktop Entry]\n";
    EXPECT_EQ(keyboardSettingsEntry(dirs, shortcutSettingsFor("GNOME").entries),
              tmp / "local/gnome-keyboard-panel.desktop");
    // XFCE has an entry, but no such file was made here; openbox has no entries at all, so the
    // search loop does not run.
    EXPECT_FALSE(keyboardSettingsEntry(dirs, shortcutSettingsFor("XFCE").entries));
    EXPECT_FALSE(keyboardSettingsEntry(dirs, shortcutSettingsFor("openbox").entries));
}

}  // namespace
}  // namespace tarnix::settings_window
