/*
 * Drives the controller with a fake grabber and a real settings store, and watches the chord held,
 * the stored hotkey and the published results. Refusals are set up through the fake's taken chords
 * or its queued results. Registration starts either directly or by saving the store, and queued
 * presses reach the action only once the test processes events.
 */
#include "shell/hotkey_controller.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSignalSpy>

#include "platform/hotkey/fake_hotkey.h"
#include "settings/settings_store_test_util.h"
#include "testing/qt_test_app.h"

namespace tarnix::shell {
namespace {

using Kind = HotkeyRegisterResult::Kind;
using platform::hotkey::FakeHotkeyGrabber;
using platform::hotkey::GrabStatus;

class HotkeyControllerTest : public settings::testing::StoreFixture {
  protected:
    HotkeyControllerTest() {
        qt_test::qtTestApp();
        store = open();
        controller = std::make_unique<HotkeyController>(grabber, *store,
                                                        [this](std::uint32_t) { ++presses; });
        spy = std::make_unique<QSignalSpy>(controller.get(), &HotkeyController::hotkeyDidRegister);
    }
    // The save is what makes the controller register; the tests that follow rely on that happening
    // before this returns.
    void storeChord(std::uint32_t key, std::uint32_t mods) {
        store->update([&](settings::Settings& s) { s.hotkey = {key, mods}; });
        store->save();
    }
    // With nothing published this gives a default result whose kind is registered, so a check of
    // the kind alone needs a check of the count beside it.
    HotkeyRegisterResult lastPosted() const {
        return spy->isEmpty() ? HotkeyRegisterResult{}
                              : spy->last().at(0).value<HotkeyRegisterResult>();
    }
    // Follows the same steps as the controller's private method of this name, so a test can
    // register without a save.
    void registerConfigured() {
        const Chord c = startupChord(store->settings().hotkey);
        controller->registerChord(c.keyCode, c.modifiers);
    }

    // Members are destroyed in reverse order, so the controller goes before the grabber and the
    // store it refers to. Its destructor still calls the grabber.
    FakeHotkeyGrabber grabber;
    std::unique_ptr<settings::SettingsStore> store;
    std::unique_ptr<HotkeyController> controller;
    std::unique_ptr<QSignalSpy> spy;
    int presses = 0;
};

TEST_F(HotkeyControllerTest, ATakenAltSpaceFallsBackAndTheSettingsFollow) {
    grabber.taken.insert({49, 0x800});
    registerConfigured();
    EXPECT_EQ(lastPosted(), (HotkeyRegisterResult{Kind::fallback, kFallbackChord, 0, {}}));
    // The fallback adds control to the default's option: 0x1000 | 0x800 = 0x1800.
    EXPECT_EQ(grabber.grabbed, (FakeHotkeyGrabber::Chord{49, 0x1800}));
    EXPECT_EQ(store->settings().hotkey, (settings::Settings::Hotkey{49, 0x1800}));
    ASSERT_FALSE(posted.empty()) << "the fallback was saved";
    // Its own save did not start another registration.
    EXPECT_EQ(grabber.grabCalls.size(), 2u);
    EXPECT_EQ(spy->count(), 1);
}

TEST_F(HotkeyControllerTest, ATakenChordKeepsThePreviousOne) {
    registerConfigured();  // Alt+Space
    grabber.taken.insert({40, 0x300});
    storeChord(40, 0x300);  // the settings window saves Ctrl+Shift+K
    // The result names the chord that was refused, while the checks below find the earlier one
    // active, grabbed and stored.
    EXPECT_EQ(lastPosted(), (HotkeyRegisterResult{Kind::inUse, Chord{40, 0x300}, 0, {}}));
    EXPECT_EQ(controller->activeChord(), kDefaultChord);
    EXPECT_EQ(grabber.grabbed, (FakeHotkeyGrabber::Chord{49, 0x800}));
    EXPECT_EQ(store->settings().hotkey, (settings::Settings::Hotkey{49, 0x800})) << "written back";
}

TEST_F(HotkeyControllerTest, StoredModifiersAreMaskedAndWrittenBack) {
    struct Case {
        std::uint32_t key, mods;
        Chord want;
    };
    // The first case loses a bit outside the mask and keeps 0x800. The next two have no modifier
    // left and become the default, whatever their key. The last shows that key 0 is a valid key
    // when modifiers remain.
    const Case cases[] = {
        {49, 0x800 | 0x10000, {49, 0x800}},
        {0, 0, kDefaultChord},
        {5, 0x40000, kDefaultChord},
        {0, 0x1100, {0, 0x1100}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.key) + " " + std::to_string(c.mods));
        // Updated without a save, so the explicit call below does the registering. The second and
        // third cases find the default already grabbed and so test the write-back on the early
        // return.
        store->update([&](settings::Settings& s) { s.hotkey = {c.key, c.mods}; });
        registerConfigured();
        EXPECT_EQ(lastPosted(), (HotkeyRegisterResult{Kind::registered, c.want, 0, {}}));
        EXPECT_EQ(store->settings().hotkey,
                  (settings::Settings::Hotkey{c.want.keyCode, c.want.modifiers}));
    }
}

TEST_F(HotkeyControllerTest, UnrelatedSavesRepublishWithoutTouchingTheGrab) {
    registerConfigured();
    const std::size_t grabs = grabber.grabCalls.size();
    store->update([](settings::Settings& s) { s.showFolders = !s.showFolders; });
    store->save();
    // One signal from the explicit registration and one from the save.
    EXPECT_EQ(spy->count(), 2);
    EXPECT_EQ(lastPosted().kind, Kind::registered);
    EXPECT_EQ(grabber.grabCalls.size(), grabs);
    EXPECT_EQ(grabber.ungrabCalls, 0);
}

TEST_F(HotkeyControllerTest, RecordingStepsAsideAndDropsPressesInFlight) {
    registerConfigured();
    ASSERT_TRUE(grabber.press());
    QCoreApplication::processEvents();
    EXPECT_EQ(presses, 1);

    // A press that arrives just before the recording starts is dropped when
    // its turn comes.
    ASSERT_TRUE(grabber.press());
    // Releases the grab at once, but the press above is already queued and finds the flag set when
    // it runs.
    controller->setRecording(true);
    QCoreApplication::processEvents();
    EXPECT_EQ(presses, 1);
    EXPECT_FALSE(grabber.grabbed.has_value());
    EXPECT_EQ(controller->activeChord(), kDefaultChord) << "remembered while recording";

    // Settings saved while recording are not registered until it ends.
    const int published = spy->count();
    storeChord(0, 0x1100);
    EXPECT_EQ(spy->count(), published);
    // The chord saved meanwhile replaces the remembered default, which was only kept in case of a
    // refusal.
    controller->setRecording(false);
    EXPECT_EQ(grabber.grabbed, (FakeHotkeyGrabber::Chord{0, 0x1100}));
    ASSERT_TRUE(grabber.press());
    QCoreApplication::processEvents();
    EXPECT_EQ(presses, 2);
}

TEST_F(HotkeyControllerTest, NoPossibleGrabFailsWithItsMessage) {
    // Status unavailable is published as -1 whatever its error code, and the message passes
    // through unchanged. No chord was held before, so none is restored.
    grabber.nextResults.push_back({GrabStatus::unavailable, 0, "bind tarnix --toggle"});
    registerConfigured();
    EXPECT_EQ(lastPosted(),
              (HotkeyRegisterResult{Kind::failed, {0, 0}, -1, "bind tarnix --toggle"}));
    EXPECT_FALSE(controller->activeChord());

    // Another refusal of a new chord keeps the one grabbed before.
    registerConfigured();
    // A plain failure keeps its own error code, here 2. Only one refusal is queued, so the
    // restoring grab that follows it succeeds.
    grabber.nextResults.push_back({GrabStatus::failed, 2, {}});
    storeChord(0, 0x100);
    EXPECT_EQ(lastPosted(), (HotkeyRegisterResult{Kind::failed, {0, 0}, 2, {}}));
    EXPECT_EQ(controller->activeChord(), kDefaultChord);
}

TEST_F(HotkeyControllerTest, UnregisteringReleasesEverything) {
    registerConfigured();
    controller->unregisterAll();
    EXPECT_FALSE(grabber.grabbed.has_value());
    EXPECT_FALSE(controller->activeChord());
    // With no chord grabbed the fake has no press to deliver.
    EXPECT_FALSE(grabber.press());
}

}  // namespace
}  // namespace tarnix::shell
