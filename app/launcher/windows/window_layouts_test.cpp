/*
 * Checks the layout geometry, the layout commands with their restore, and the window switcher's
 * listing, search, rows and background reads. The free functions get literal windows and screens,
 * while WindowLayouts and WindowSwitcher run against an in-memory window manager whose list the
 * tests change between calls. Moves are written into that list and raises are recorded, so a test
 * can compare what happened. The last test also needs a running Qt event loop, because the
 * switcher's worker hands its list over as a queued call.
 */
#include "launcher/windows/window_layouts.h"

#include <gtest/gtest.h>

#include <map>

#include "launcher/windows/window_switcher.h"
#include "testing/qt_test_app.h"

namespace tarnix::launcher {
namespace {

using platform::ManagedWindow;
using platform::Rect;
using platform::Screen;
using C = WindowCommand;

// A window manager in memory: the windows, the screens, what was asked.
class FakeWindowManager final : public platform::WindowManager {
  public:
    std::optional<std::string> unavailable() const override { return why; }
    std::optional<std::vector<ManagedWindow>> windows() override { return list; }
    std::vector<Screen> screens() override { return screenList; }
    // The first window of the process in the list counts as the focused one.
    std::optional<ManagedWindow> focusedWindow(std::int64_t pid) override {
        for (const ManagedWindow& w : list)
            if (w.pid == pid) return w;
        return std::nullopt;
    }
    // The request is recorded even for an unknown id; the result says whether the id is in the
    // list, which the switcher's failure case below depends on.
    bool raise(std::uint32_t window) override {
        raised.push_back(window);
        return std::any_of(list.begin(), list.end(),
                           [&](const ManagedWindow& w) { return w.id == window; });
    }
    bool setFrame(std::uint32_t window, const Rect& frame) override {
        for (ManagedWindow& w : list)
            if (w.id == window) w.frame = frame;
        return true;
    }

    // Empty means available; a text here makes perform and the switcher answer with that text.
    std::optional<std::string> why;
    std::vector<ManagedWindow> list;
    std::vector<Screen> screenList;
    std::vector<std::uint32_t> raised;
};

// Two screens side by side; the second is offset upwards, and each has a
// panel taken off its work area.
const std::vector<Screen> kScreens{
    {{0, 0, 1200, 800}, {0, 0, 1200, 770}},
    {{1200, 100, 900, 600}, {1240, 100, 860, 600}},
};

TEST(WindowLayoutsTest, EveryLayoutOnTheScreenHoldingTheWindowsCentre) {
    const Rect w{100, 100, 400, 300};
    const Rect wide{0, 0, 1500, 300};
    // The screen index is given instead of being chosen, so w can be laid out on screen 1 although
    // it lies on screen 0. For the next display from screen 0, the second work area's middle is
    // (1670, 400), and half of 400 by 300 taken off gives (1470, 250). For almostMaximize, the
    // margins are 5% of 1200 and of 770, that is 60 and 38.5 on each side.
    struct Case {
        C command;
        Rect window;
        std::size_t screen;
        Rect want;
    } cases[] = {
        {C::leftHalf, w, 0, {0, 0, 600, 770}},
        {C::rightHalf, w, 0, {600, 0, 600, 770}},
        {C::topHalf, w, 0, {0, 385, 1200, 385}},
        {C::bottomHalf, w, 0, {0, 0, 1200, 385}},
        {C::leftThird, w, 0, {0, 0, 400, 770}},
        {C::centerThird, w, 0, {400, 0, 400, 770}},
        {C::rightThird, w, 0, {800, 0, 400, 770}},
        {C::topLeftQuarter, w, 0, {0, 385, 600, 385}},
        {C::topRightQuarter, w, 0, {600, 385, 600, 385}},
        {C::bottomLeftQuarter, w, 0, {0, 0, 600, 385}},
        {C::bottomRightQuarter, w, 0, {600, 0, 600, 385}},
        {C::maximize, w, 0, {0, 0, 1200, 770}},
        {C::center, w, 0, {400, 235, 400, 300}},
        {C::center, wide, 0, {0, 235, 1200, 300}},  // wider than the screen: exactly its width
        {C::almostMaximize, w, 0, {60, 38.5, 1080, 693}},
        {C::leftHalf, w, 1, {1240, 100, 430, 600}},
        {C::nextDisplay, w, 0, {1470, 250, 400, 300}},
        {C::nextDisplay, w, 1, {400, 235, 400, 300}},  // from the last screen to the first
        {C::previousDisplay, w, 0, {1470, 250, 400, 300}},
        {C::restore, w, 0, w},
    };
    for (const Case& c : cases) {
        // Puts the command's number into a failure message, since all cases share one assertion.
        SCOPED_TRACE(static_cast<int>(c.command));
        EXPECT_EQ(targetFrame(c.command, c.window, c.screen, kScreens), c.want);
    }
    // With a single screen there is nowhere to move to, so the window's own frame comes back.
    const std::vector<Screen> one{kScreens[0]};
    EXPECT_EQ(targetFrame(C::nextDisplay, w, 0, one), w);
}

TEST(WindowLayoutsTest, ScreenChoice) {
    EXPECT_EQ(chooseScreen({1000, 100, 400, 300}, kScreens),
              1u);  // centre (1200, 250) on the second
    // The window spans y from -200 to 50 and its centre is (1250, -75). The first screen starts at
    // y 0 and is overlapped; the second starts at y 100 and is not.
    EXPECT_EQ(chooseScreen({1100, -200, 300, 250}, kScreens),
              0u);  // centre off-screen, overlaps the first
    EXPECT_EQ(chooseScreen({5000, 5000, 100, 100}, kScreens), 0u);  // touches none: the primary
    EXPECT_EQ(chooseScreen({0, 0, 10, 10}, {}), std::nullopt);
}

TEST(WindowLayoutsTest, RestoreGoesBackToTheFrameBeforeTheFirstCommand) {
    FakeWindowManager wm;
    wm.screenList = kScreens;
    const Rect start{100, 100, 400, 300};
    // 7 is the window's id and 42 its process: commands are addressed to 42, raises are recorded
    // as 7.
    wm.list = {{7, "notes", "Editor", 42, start}};
    WindowLayouts layouts(wm);
    EXPECT_FALSE(layouts.perform(C::leftHalf, 42).failed);
    EXPECT_EQ(wm.list[0].frame, (Rect{0, 0, 600, 770}));
    // The second layout must not replace the saved frame, or the restore below would return to the
    // left half.
    EXPECT_FALSE(layouts.perform(C::maximize, 42).failed);
    EXPECT_FALSE(layouts.perform(C::restore, 42).failed);
    EXPECT_EQ(wm.list[0].frame, start);
    // One raise for each of the three commands: a restore brings the window forward too.
    EXPECT_EQ(wm.raised, (std::vector<std::uint32_t>{7, 7, 7}));
    // The first restore used up the saved frame, so a second one has nothing to go back to.
    const LauncherOutcome again = layouts.perform(C::restore, 42);
    EXPECT_TRUE(again.failed);
    EXPECT_EQ(again.message, "No earlier frame for this app in this session");
}

TEST(WindowLayoutsTest, FailuresChangeNoWindow) {
    FakeWindowManager wm;
    wm.screenList = kScreens;
    wm.list = {{7, "notes", "Editor", 42, {100, 100, 400, 300}}};
    WindowLayouts layouts(wm);
    // Without a pid no window is looked up at all; pid 99 is looked up but owns no window in the
    // list.
    struct Case {
        std::optional<std::int64_t> pid;
        const char* message;
    } cases[] = {{std::nullopt, "No window to move"}, {99, "That app has no focused window"}};
    for (const Case& c : cases) {
        const LauncherOutcome o = layouts.perform(C::maximize, c.pid);
        EXPECT_TRUE(o.failed);
        EXPECT_EQ(o.message, c.message);
    }
    // Availability is checked before anything else, so this text wins although the restore would
    // also lack a saved frame.
    wm.why = "no windows here";
    EXPECT_EQ(layouts.perform(C::restore, 42).message, "no windows here");
    wm.why.reset();
    // Without screens chooseScreen returns nothing, and perform stops before it saves or moves
    // anything.
    wm.screenList.clear();
    EXPECT_TRUE(layouts.perform(C::maximize, 42).failed);
    EXPECT_EQ(wm.list[0].frame, (Rect{100, 100, 400, 300}));
    EXPECT_TRUE(wm.raised.empty());
}

TEST(WindowSwitcherTest, ListsOtherApplicationsVisibleWindowsLargerFirst) {
    const std::vector<ManagedWindow> list{
        {1, "tiny", "Term", 10, {0, 0, 99, 101}},                // 9,999 px²: left out
        {2, "just", "Term", 10, {0, 0, 100, 100}},               // 10,000 px²: kept
        {3, "panel", "Tarnix", 5, {0, 0, 800, 600}},             // our own
        {4, "min", "Mail", 11, {0, 0, 800, 600}, true},          // hidden
        {5, "far", "Mail", 11, {0, 0, 800, 600}, false, false},  // other desktop
        {6, "", "", 12, {0, 0, 800, 600}},                       // no application name
        {7, "big", "Mail", 11, {0, 0, 900, 700}},
    };
    std::optional<std::int64_t> front;
    const std::vector<WindowInfo> got = switchableWindows(list, 5, front);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].id, 7u);
    EXPECT_EQ(got[1].id, 2u);
    // The front process is taken in list order, before sorting: window 2 of process 10 is the
    // first one kept, although window 7 with 630,000 px² is sorted ahead of it.
    EXPECT_EQ(front, 10);
}

// The running applications see every other window, hidden or far away,
// and ask about each process once.
TEST(WindowSwitcherTest, ApplicationWindowsOfEveryOtherProcess) {
    std::vector<ManagedWindow> list{
        {1, "a", "XTerm", 10, {0, 0, 10, 10}},
        {2, "b", "XTerm", 10, {0, 0, 800, 600}, true, false},  // hidden, other desktop
        {3, "panel", "Tarnix", 5, {0, 0, 800, 600}},           // our own
        {4, "", "", 0, {0, 0, 800, 600}},                      // nothing to tell
        {5, "", "", 12, {0, 0, 800, 600}},                     // its process tells
    };
    // Set on the first window alone, so the two XTerm entries differ in their instance name in the
    // result.
    list[0].appInstance = "xterm";
    std::vector<std::int64_t> asked;
    const std::vector<AppWindow> got =
        applicationWindows(list, 5, [&](std::int64_t pid) -> platform::ProcessFacts {
            asked.push_back(pid);
            if (pid == 12) return {"gimp", ""};
            return {"xterm", ""};
        });
    // Process 10 has two windows but is asked about once; our own process 5 and pid 0 are never
    // asked about.
    EXPECT_EQ(asked, (std::vector<std::int64_t>{10, 12}));
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0], (AppWindow{"XTerm", "xterm", {"xterm", ""}}));
    EXPECT_EQ(got[1], (AppWindow{"XTerm", "", {"xterm", ""}}));
    EXPECT_EQ(got[2], (AppWindow{"", "", {"gimp", ""}}));
}

TEST(WindowSwitcherTest, SearchOrderAndRows) {
    const std::vector<WindowInfo> windows{
        {1, "Inbox", "Mail", 11, 500000},
        {2, "mail merge.txt", "Editor", 12, 400000},
        {3, "gmail - browser", "Browser", 13, 900000},
        {4, "", "Term", 14, 100000},
        {5, "", "Term", 14, 100000},
    };
    // Reduces a result to its ids, so that one comparison checks both the selection and the order.
    auto ids = [](const std::vector<WindowInfo>& w) {
        std::vector<std::uint32_t> out;
        for (const WindowInfo& i : w) out.push_back(i.id);
        return out;
    };
    // The query becomes "mail". Window 1 matches at the start of its application name, window 2 at
    // the start of its title, and window 3 inside its title, so 3 comes last despite having the
    // largest area.
    EXPECT_EQ(ids(searchWindows("  MAIL ", windows, std::nullopt)),
              (std::vector<std::uint32_t>{1, 2, 3}));
    // An empty query keeps every window: process 14 goes first, its two equal areas staying in
    // list order, and the rest follow by area, 900,000, 500,000 and 400,000.
    EXPECT_EQ(ids(searchWindows("", windows, 14)), (std::vector<std::uint32_t>{4, 5, 3, 1, 2}));
    EXPECT_EQ(ids(searchWindows("zzz", windows, std::nullopt)), std::vector<std::uint32_t>{});

    const std::vector<LauncherRow> rows = windowRows(windows);
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[0].id, "win.1");
    EXPECT_EQ(rows[0].title, "Inbox");
    EXPECT_EQ(rows[0].subtitle, "Mail");
    EXPECT_EQ(rows[0].symbol, "macwindow");
    EXPECT_EQ(rows[0].action, LauncherAction(LauncherAction::FocusWindow{1}));
    // Untitled windows of one application: the name as the title, and each
    // still switches to its own window.
    EXPECT_EQ(rows[4].title, "Term");
    EXPECT_EQ(rows[4].subtitle, "");
    EXPECT_EQ(rows[4].action, LauncherAction(LauncherAction::FocusWindow{5}));
}

TEST(WindowSwitcherTest, RowsComeFromTheKeptListAndAreReadAgainInTheBackground) {
    qt_test::qtTestApp();
    FakeWindowManager wm;
    wm.list = {{7, "notes", "Editor", 42, {0, 0, 400, 300}}};
    // The switcher's own pid is 1, so the window of process 42 counts as another application's.
    WindowSwitcher switcher(wm, 1);
    bool changed = false;
    // The signal is emitted while processEvents below runs the queued hand-over, so the flag is
    // set on this thread.
    QObject::connect(&switcher, &WindowSwitcher::windowsChanged, [&] { changed = true; });
    EXPECT_TRUE(switcher.matchingRows("").empty());  // nothing read yet; a read starts
    while (!changed) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    // This row comes from the list kept by the finished read, matched by the start of the title
    // "notes".
    ASSERT_EQ(switcher.matchingRows("not").size(), 1u);
    EXPECT_TRUE(switcher.isOnScreen(7));
    EXPECT_FALSE(switcher.focus(7).failed);
    wm.list.clear();
    // isOnScreen asks the window manager directly, so the emptied list shows without waiting for
    // another read.
    EXPECT_FALSE(switcher.isOnScreen(7));
    EXPECT_EQ(switcher.focus(7).message, "Could not switch to that window");

    wm.why = "Under Wayland, no windows";
    // While windows are unavailable, one row carrying the reason takes the place of any kept rows.
    const std::vector<LauncherRow> rows = switcher.matchingRows("");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].title, "Under Wayland, no windows");
}

}  // namespace
}  // namespace tarnix::launcher
