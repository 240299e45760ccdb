/*
 * Drives a PanelController through key presses, list updates and sidebar callbacks, then reads
 * back the footer, the session, the settings and what was recorded as opened. The fixture sets the
 * real recents, history and open flow over a temporary folder, with fakes for the opener, the
 * result services and the spoken messages. An open runs from the controller through the flow to
 * the fake opener and, if that accepts, on to the records, which feed the recents, the history and
 * a list of counted paths. Settings changes reach parts of the panel through a queued signal, so
 * some checks must let the event loop run first.
 */
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <filesystem>
#include <fstream>

#include "chrome/history_sidebar_view.h"
#include "core/test_support.h"
#include "panel/action_service.h"
#include "panel/action_service_test_support.h"
#include "panel/history_column.h"
#include "panel/panel_controller.h"
#include "panel/panel_stores.h"
#include "panel/tarnix_panel.h"
#include "platform/apps/opener.h"
#include "results/results_table.h"
#include "settings/settings_store.h"
#include "testing/fake_result_services.h"
#include "testing/panel_test_app.h"
#include "usage/activity_history.h"
#include "usage/open_flow.h"
#include "usage/recents_store.h"

namespace tarnix::panel {
namespace {

using actions::ActivityEntry;
using settings::Settings;

// What the panel says out loud; nothing else of the file actions is used.
class SpeakingActions final : public ActionService {
  public:
    ActionOutcome trash(const std::vector<QUrl>&) override { return {}; }
    bool undo() override { return false; }
    ActionOutcome rename(const QUrl&, const QString&) override { return {}; }
    ActionOutcome addTag(const QString&, const std::vector<QUrl>&) override { return {}; }
    ActionOutcome removeTag(const QString&, const std::vector<QUrl>&) override { return {}; }
    std::optional<std::vector<QString>> tagsOf(const QUrl&) override { return std::nullopt; }
    void copyPaths(const std::vector<QUrl>&) override {}
    void copyNames(const std::vector<QUrl>&) override {}
    void openInTerminal(const QUrl&) override {}
    void duplicate(const std::vector<QUrl>&) override {}
    std::optional<ActionOutcome> renameInteractively(const QUrl&) override { return std::nullopt; }
    std::vector<QUrl> relatedFiles(const QUrl&) override { return {}; }
    QuickLookService& quickLookService() override { return quickLook; }
    // Handed out by reference from quickLookService(), so it is a member and lives as long as the
    // service.
    NullQuickLook quickLook;
    void showNotice(const QString& message) override { notices.push_back(message); }
    void hideNotice() override {}
    void announce(const QString& text) override { spoken.push_back(text); }
    std::vector<QString> notices, spoken;
};

// A panel without an engine: its file list is the recents of the empty query.
class PanelOpenTest : public ::testing::Test {
  protected:
    // Builds from the bottom up: the folders, then the stores, then the records that write to
    // them, then the flow that links these to the opener. The controller comes last because its
    // options point to what was built before.
    PanelOpenTest() {
        panelTestApp();
        paths.home = tmp / "home";
        paths.configHome = tmp / "home/.config";
        paths.appSupportDir = tmp / "support";
        std::filesystem::create_directories(paths.configHome);
        // Both files must really exist, since the history drops entries whose file is gone once
        // the sidebar is shown.
        for (const char* f : {"plan.md", "notes.txt"}) std::ofstream(tmp / f) << "x";
        store = std::make_unique<settings::SettingsStore>(paths.settingsFile(), paths,
                                                          [](std::string_view) {});
        recents = std::make_unique<actions::RecentsStore>(defaults);
        actions::ActivityHistory::Options h;
        h.file = actions::ActivityHistory::defaultFile(paths.appSupportDir);
        h.home = paths.home;
        activity = std::make_unique<actions::ActivityHistory>(std::move(h));
        // The callback collects the path of each recorded open, which lets a test tell an accepted
        // open from a refused one.
        records = std::make_unique<actions::StandardOpenRecords>(
            nullptr, *recents, *activity, [this](const std::string& p) { counted.push_back(p); });
        flow = std::make_unique<actions::OpenFlow>(
            actions::OpenFlow::Links{&opener, activity.get(), records.get()});
        make();
    }

    void make() {
        // The old controller goes before a new one is built, so two never work on the same stores
        // at once.
        controller.reset();
        PanelController::Options c;
        c.store = store.get();
        c.actions = &speech;
        c.opening = flow.get();
        c.results = &results;
        c.recents = recents.get();
        c.defaults = &defaults;
        // The tests call hideForScreenLock() and screenDidUnlock() themselves; a real lock of the
        // desktop must not step in between.
        c.watchScreenLock = false;
        controller = std::make_unique<PanelController>(std::move(c));
        // Replaces the sound with a counter, so a refusal can be checked as a number.
        controller->beep = [this] { ++beeps; };
    }

    // Records before showing, so the recents are there when the panel first fills its list. The
    // path recorded last is listed first: {plan, notes} shows as notes, plan. The events are then
    // processed to let queued work finish.
    void showWithRecents(std::initializer_list<std::string> newestLast) {
        for (const std::string& p : newestLast) recents->record(p);
        controller->show();
        QCoreApplication::processEvents();
    }
    std::vector<std::string> shownPaths() const {
        std::vector<std::string> out;
        for (const Hit& h : controller->resultsTable()->hits()) out.push_back(h.path);
        return out;
    }
    bool sidebarShown() const { return controller->session().chrome().sidebarShown; }
    // Keys go to the search field, as they do for a user who types, so Return and the shortcuts
    // are tested from where the focus normally is.
    void key(int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QTest::keyClick(controller->searchField(), Qt::Key(key), mods);
    }

    enginetest::TempDir tmp;
    settings::UserPaths paths;
    std::unique_ptr<settings::SettingsStore> store;
    // Needs the path of tmp in its initializer, and members are built in the order they are
    // declared, so it has to stay below tmp.
    QSettings defaults{QString::fromStdString(tmp / "defaults.ini"), QSettings::IniFormat};
    platform::FakeOpener opener;
    std::unique_ptr<actions::RecentsStore> recents;
    std::unique_ptr<actions::ActivityHistory> activity;
    std::unique_ptr<actions::StandardOpenRecords> records;
    std::unique_ptr<actions::OpenFlow> flow;
    SpeakingActions speech;
    FakeResultServices results;
    std::vector<std::string> counted;
    int beeps = 0;
    // Declared last and therefore destroyed first, while the stores, the flow and the fakes it
    // points to are still alive.
    std::unique_ptr<PanelController> controller;
};

// Follows one file through three outcomes: a refused open that leaves the panel up, an accepted
// one that hides it, and an accepted one under the pin that keeps it up.
TEST_F(PanelOpenTest, ReturnOpensTheSelectedFileRemembersItAndHidesUnlessPinned) {
    const std::string plan = tmp / "plan.md", notes = tmp / "notes.txt";
    showWithRecents({plan, notes});
    ASSERT_EQ(shownPaths(), (std::vector<std::string>{notes, plan}));
    // Blanks count as the empty query, so the recents stay listed and Return still has a file to
    // open.
    controller->searchField()->setText(QStringLiteral("   "));

    // No application opened it: the panel stays, says so and offers Open
    // With for the file; nothing is recorded.
    opener.accept = false;
    // The top row, notes.txt, is selected without any move, and the refused open must leave it so:
    // the second Return below opens the same file.
    key(Qt::Key_Return);
    EXPECT_TRUE(controller->isVisible());
    EXPECT_TRUE(counted.empty());
    EXPECT_EQ(beeps, 1);
    const QString said = QStringLiteral("No application is set to open \u201Cnotes.txt\u201D");
    EXPECT_EQ(controller->footer()->nameText(), said);
    EXPECT_EQ(speech.spoken.back(), said);
    ASSERT_EQ(results.openWith.size(), 1u);
    EXPECT_EQ(results.openWith.back(), QUrl::fromLocalFile(QString::fromStdString(notes)));

    opener.accept = true;
    key(Qt::Key_Return);
    EXPECT_EQ(opener.paths.back(), notes);
    EXPECT_FALSE(controller->isVisible());
    // Exactly one path, although Return was pressed twice: the refused open was not counted.
    EXPECT_EQ(counted, std::vector<std::string>{notes});
    EXPECT_EQ(recents->paths().front(), notes);
    ASSERT_FALSE(activity->entries().empty());
    EXPECT_EQ(activity->entries().front().target, notes);
    // The sidebar follows the history.
    EXPECT_EQ(std::get<ActivityEntry>(controller->history().view()->rows().at(1)).target, notes);

    store->update([](Settings& s) { s.overlayPinned = true; });
    controller->show();
    EXPECT_TRUE(controller->searchField()
                    ->text()
                    .isEmpty());  // the query is not brought back after an open
    // The recents are again notes.txt, then plan.md, so one step down picks the other file for the
    // second counted open.
    controller->resultsTable()->moveSelection(1, false);
    key(Qt::Key_Return);
    EXPECT_TRUE(controller->isVisible());
    // Under the pin finishAction() returns the focus to the query instead of dismissing the panel.
    EXPECT_EQ(controller->panel()->focusWidget(), controller->searchField());
    EXPECT_EQ(counted.size(), 2u);
}

// No engine runs here, so the hit is put straight into the list. Return must then be refused with
// one beep and a reason in the footer, nothing may reach the opener, and the panel stays.
TEST_F(PanelOpenTest, ADeletedHitIsNeverOpened) {
    controller->show();
    Hit gone;
    gone.fileId = 7;
    gone.path = tmp / "gone.txt";
    gone.basename = "gone.txt";
    gone.kind = 1;
    gone.hitFlags = 0x10;
    ResultsTable::Update update;
    update.hits = std::vector<Hit>{gone};
    // Puts the selection on the only row, so that Return has a hit to act on.
    update.preferTop = true;
    controller->resultsTable()->apply(std::move(update));
    key(Qt::Key_Return);
    EXPECT_TRUE(opener.paths.empty());
    EXPECT_EQ(beeps, 1);
    EXPECT_EQ(controller->footer()->nameText(), QStringLiteral("In the Trash"));
    EXPECT_TRUE(controller->isVisible());
}

// Calls merged() directly with made-up engine hits, which covers the order and the removal of
// duplicates without a search.
TEST_F(PanelOpenTest, RecentsComeFirstForTheEmptyQueryWithoutDuplicates) {
    const std::string plan = tmp / "plan.md", notes = tmp / "notes.txt";
    recents->record(plan);
    recents->record(notes);
    Hit engineHit = actions::RecentsStore::hitFor(plan);
    // RecentsStore::hitFor() builds this hit just like a recent; the score of 500 is what tells
    // the engine's copy of plan.md from the recent's.
    engineHit.score = 500;
    Hit other = actions::RecentsStore::hitFor(tmp / "home");
    const std::vector<Hit> engineHits{other, engineHit};

    // Both texts are blank once trimmed and must give the same list. The recents are notes, plan
    // and the hits home, plan: plan is already among the hits, so only notes is put in front,
    // giving notes, home, plan.
    for (const QString& text : {QString(), QStringLiteral("   ")}) {
        controller->searchField()->setText(text);
        const std::vector<Hit> merged = controller->merged(engineHits);
        ASSERT_EQ(merged.size(), 3u);
        EXPECT_EQ(merged[0].path, notes);  // the recent the engine did not return
        EXPECT_EQ(merged[2].score, 500);   // the engine's own hit, where it put it
    }
    controller->searchField()->setText(QStringLiteral("plan"));
    // With real text the two hits come back as they were; notes.txt is not added.
    EXPECT_EQ(controller->merged(engineHits).size(), 2u);
    controller->searchField()->clear();
    store->update([](Settings& s) { s.showRecents = false; });
    // With recents switched off a blank query lists nothing, not even the hits passed in.
    EXPECT_TRUE(controller->merged(engineHits).empty());
}

// Works the sidebar through the callbacks of its view, onOpen, onPin and onRemove, and checks what
// each does to the stored history.
TEST_F(PanelOpenTest, HistoryEntriesOpenAgainOrSayTheyAreGone) {
    const std::string plan = tmp / "plan.md";
    activity->recordPath(plan, ActivityEntry::Clock::now());
    // This file was never created, so of the two entries only plan.md is left after the panel is
    // shown.
    activity->recordPath(tmp / "gone-before.txt", ActivityEntry::Clock::now());
    controller->show();  // the shown sidebar forgets files that are gone
    ASSERT_EQ(activity->entries().size(), 1u);
    // Recorded after the sidebar has dropped its missing files, so this entry is still there to be
    // opened.
    activity->recordPath(tmp / "vanished.txt", ActivityEntry::Clock::now());

    // The file is gone: the message, a beep, the entry leaves; the panel stays.
    opener.accept = false;
    // A copy, because opening it removes the entry from the history and a reference into the list
    // would not outlive that.
    const ActivityEntry vanished = activity->entries().front();
    controller->history().view()->onOpen(vanished);
    EXPECT_EQ(controller->footer()->nameText(),
              QStringLiteral("\u201Cvanished.txt\u201D is no longer there."));
    EXPECT_EQ(beeps, 1);
    EXPECT_EQ(activity->entries().size(), 1u);
    EXPECT_TRUE(controller->isVisible());

    opener.accept = true;
    // With the vanished entry gone, the front one is plan.md.
    controller->history().view()->onOpen(activity->entries().front());
    EXPECT_EQ(opener.paths.back(), plan);
    // Only the open that succeeded was counted; the vanished file left no trace here.
    EXPECT_EQ(counted, std::vector<std::string>{plan});
    EXPECT_FALSE(controller->isVisible());

    // A window entry does nothing at all.
    controller->show();
    // The entry stands for a window and not a file: its target is no path, and opening it must not
    // hide the panel as a file would.
    ActivityEntry window;
    window.kind = ActivityEntry::Kind::window;
    window.title = "Terminal";
    window.target = "0x42";
    controller->history().view()->onOpen(window);
    EXPECT_TRUE(controller->isVisible());

    // Pin and remove from the sidebar reach the history.
    controller->history().view()->onPin(activity->entries().front());
    EXPECT_TRUE(activity->entries().front().pinned);
    // The entry is still pinned at this point, so a pin does not keep it from being removed by
    // hand.
    controller->history().view()->onRemove(activity->entries().front());
    EXPECT_TRUE(activity->entries().empty());
    // isHidden() asks for the label's own flag, whereas isVisible() would also depend on its
    // parents being shown.
    EXPECT_FALSE(controller->history().view()->emptyLabel()->isHidden());
}

// Takes the pin through its shortcut, then the sidebar through its shortcut, the panel's width,
// its toggle and a change of the settings made elsewhere. Each step starts from the state the one
// before it left, so their order matters.
TEST_F(PanelOpenTest, PinAndSidebarToggles) {
    showWithRecents({tmp / "plan.md"});
    // A selection must exist for the check below: it is the selection, published again, that could
    // replace the confirmation in the footer.
    ASSERT_EQ(controller->resultsTable()->selection().all.size(), 1u);
    key(Qt::Key_P, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(store->settings().overlayPinned);
    // The list publishes its unchanged selection again (the engine does
    // after a settings change): the confirmation stays.
    controller->resultsTable()->apply({});
    QCoreApplication::processEvents();
    EXPECT_EQ(controller->footer()->nameText(),
              QStringLiteral("Pinned: Tarnix stays open until Esc"));
    EXPECT_EQ(speech.spoken.back(), QStringLiteral("Pinned: Tarnix stays open until Esc"));
    EXPECT_TRUE(controller->session().chrome().pinned);
    key(Qt::Key_P, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_FALSE(store->settings().overlayPinned);
    EXPECT_EQ(controller->footer()->nameText(), QStringLiteral("Unpinned"));
    EXPECT_FALSE(controller->session().chrome().pinned);

    // Ctrl+\\ on a narrow panel: the setting on, the panel widened, the list focused.
    store->update([](Settings& s) { s.historySidebar = false; });
    // At 800 the panel is too narrow for the sidebar, so turning the setting on would not be
    // enough; the shortcut has to widen the panel as well.
    controller->panel()->resize(800, 600);
    EXPECT_FALSE(sidebarShown());
    key(Qt::Key_Backslash, Qt::ControlModifier);
    EXPECT_TRUE(store->settings().historySidebar);
    EXPECT_EQ(controller->panel()->width(), TarnixPanel::kDefaultWidth);
    EXPECT_TRUE(sidebarShown());
    EXPECT_FALSE(controller->history().view()->isHidden()) << "the view renders the session";
    EXPECT_EQ(controller->panel()->focusWidget(), controller->history().view()->list());
    EXPECT_EQ(speech.spoken.back(), QStringLiteral("History"));

    // Narrower than 960 hides it; wider shows it again.
    controller->panel()->resize(900, 600);
    EXPECT_FALSE(sidebarShown());
    controller->panel()->resize(1000, 600);
    EXPECT_TRUE(sidebarShown());

    // The toggle: off leaves the width; on from 900 widens.
    controller->history().toggle();
    EXPECT_FALSE(sidebarShown());
    EXPECT_EQ(speech.spoken.back(), QStringLiteral("History hidden"));
    // Hiding the column does not shrink the panel, which keeps the 1000 set above.
    EXPECT_EQ(controller->panel()->width(), 1000);
    controller->panel()->resize(900, 600);
    // The setting is off and 900 is below the limit of 960, so this toggle has to turn on the one
    // and widen the other.
    controller->history().toggle();
    EXPECT_EQ(controller->panel()->width(), TarnixPanel::kDefaultWidth);
    EXPECT_TRUE(sidebarShown());
    EXPECT_EQ(speech.spoken.back(), QStringLiteral("History shown"));

    // Another writer of the settings hides it through the settings' change.
    store->update([](Settings& s) { s.historySidebar = false; });
    // The store's signal is handled through a queued connection, so the session changes only once
    // events run. The wait polls for that and gives up after five seconds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sidebarShown(); }, 5000));
}

// Saves a frame, moves the hidden panel elsewhere, and shows it again to see which of the two
// frames comes back.
TEST_F(PanelOpenTest, FrameSavedWhileShownAndRestoredWhenValid) {
    controller->show();
    controller->panel()->setGeometry(40, 50, 1000, 640);
    // Lets the move and resize events of setGeometry() be delivered before the stored frame is
    // read.
    QCoreApplication::processEvents();
    EXPECT_EQ(PanelFrameStore::loadFrame(defaults), QRectF(40, 50, 1000, 640));

    controller->dismiss(false, false);
    // Differs from the saved frame in position and size, so the check after show() can pass only
    // if the frame was really restored.
    controller->panel()->setGeometry(0, 0, 1140, 600);
    EXPECT_EQ(PanelFrameStore::loadFrame(defaults),
              QRectF(40, 50, 1000, 640));  // hidden: not saved
    controller->show();
    EXPECT_EQ(controller->panel()->geometry(), QRect(40, 50, 1000, 640));

    // A frame too small is not restored: the panel is centred instead.
    controller->dismiss(false, false);
    defaults.setValue(QString::fromLatin1(kPanelFrameKey), QStringLiteral("{{40, 50}, {99, 640}}"));
    controller->show();
    // Only the refused width is ruled out, because a centred position depends on the screen the
    // test runs on.
    EXPECT_NE(controller->panel()->geometry().width(), 99);
}

// Calls the two lock handlers in turn, first on a shown panel and then on a dismissed one, to
// check that the unlock undoes only what the lock did.
TEST_F(PanelOpenTest, ScreenLockHidesAndTheUnlockBringsThePanelBack) {
    controller->show();
    controller->searchField()->setText(QStringLiteral("plan"));
    // Taken before the lock, to compare with after the hidden panel has been moved to 300, 300.
    const QVariant savedFrame = defaults.value(QString::fromLatin1(kPanelFrameKey));
    controller->hideForScreenLock();
    EXPECT_FALSE(controller->isVisible());
    EXPECT_TRUE(controller->hiddenForLock());
    controller->panel()->move(300, 300);  // while locked nothing is saved
    EXPECT_EQ(defaults.value(QString::fromLatin1(kPanelFrameKey)), savedFrame);
    controller->screenDidUnlock();
    EXPECT_TRUE(controller->isVisible());
    EXPECT_FALSE(controller->hiddenForLock());
    EXPECT_EQ(controller->searchField()->text(), QStringLiteral("plan"));  // the query stays

    // Locked while hidden: the unlock leaves it hidden.
    controller->dismiss(false, false);
    controller->hideForScreenLock();
    // hideForScreenLock() returns early for a hidden panel and leaves the lifecycle alone, which
    // is why the unlock below does nothing.
    EXPECT_FALSE(controller->hiddenForLock());
    controller->screenDidUnlock();
    EXPECT_FALSE(controller->isVisible());
}

}  // namespace
}  // namespace tarnix::panel
