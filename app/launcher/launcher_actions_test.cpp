/*
 * Runs actions through LauncherActions against fakes and compares what was asked, in order, with
 * an expected list of strings. Recorder plays both panel and desktop, and Modules plays four of
 * the optional modules and writes to the same log, so the order of calls across all of them is
 * checked too. Plug-in answers are held back until a test releases them, which lets one arrive
 * after the LauncherActions object has been destroyed.
 */
#include "launcher/launcher_actions.h"

#include <gtest/gtest.h>

namespace tarnix::launcher {
namespace {

using A = LauncherAction;

// Records what an action asked of the panel and the desktop, in order.
struct Recorder : LauncherPanel, LauncherDesktop {
    // The tests compare the whole list, so an extra, missing or reordered call fails as well as a
    // wrong text.
    std::vector<std::string> log;
    // The two errors are empty by default, meaning success; a test sets them to drive the failure
    // branches.
    std::optional<std::string> launchError;
    std::optional<std::string> openUrlError;
    bool openAtLineWorks = true;

    void finishAction() override { log.push_back("finish"); }
    void replaceQuery(const std::string& t) override { log.push_back("query " + t); }
    void showFooterMessage(const std::string& t) override { log.push_back("footer " + t); }
    void announce(const std::string& t) override { log.push_back("say " + t); }
    void beep() override { log.push_back("beep"); }
    void openSettings(LauncherAction::OpenSettings::Tab tab) override {
        log.push_back(tab == LauncherAction::OpenSettings::Tab::index ? "settings index"
                                                                      : "settings");
    }
    void rebuildRows() override { log.push_back("rebuild"); }
    // A fixed process id that shows up again in the expected "pid 42" and "Moved 42", proving it
    // was passed on.
    std::optional<std::int64_t> previousApplicationPid() const override { return 42; }
    // Two paths, which the plug-in fake reports as "on 2".
    std::vector<std::string> launcherSelectionPaths() const override { return {"/a", "/b"}; }
    void offerOpenWith(const std::string& p) override { log.push_back("open with " + p); }

    void copyText(const std::string& t) override { log.push_back("copy " + t); }
    std::optional<std::string> launchApplication(const std::string& url) override {
        log.push_back("launch " + url);
        return launchError;
    }
    std::optional<std::string> openUrl(const std::string& url, const std::string& title,
                                       const std::string& detail) override {
        // All three arguments go into the entry, so the choice between subtitle and badge as the
        // detail becomes visible.
        log.push_back("url " + url + " " + title + " " + detail);
        return openUrlError;
    }
    bool openAtLine(const std::string& path, std::int64_t line,
                    std::optional<std::int64_t> pid) override {
        log.push_back("line " + path + ":" + std::to_string(line) + " pid " +
                      std::to_string(pid.value_or(0)));
        return openAtLineWorks;
    }
    void showHud(const std::string& t) override { log.push_back("hud " + t); }
    void reindex() override { log.push_back("reindex"); }
    void quit() override { log.push_back("quit"); }
};

// One object stands in for four interfaces, so a test can pass the same address for several
// modules and leave the others null.
struct Modules : TimerControl, PluginRuns, RowUses, WindowControl {
    // A reference to the recorder's log, not a copy: the recorder must be declared first and
    // outlive this object.
    std::vector<std::string>& log;
    // The answer of the latest run, kept for the test to call when it chooses.
    std::function<void(LauncherOutcome)> pendingRun;
    explicit Modules(std::vector<std::string>& l) : log(l) {}

    std::optional<std::string> start(std::int64_t seconds) override {
        // Applies the range the timer interface promises: 1 and 86,400 are accepted, 0 and 86,401
        // are refused.
        if (seconds < 1 || seconds > 86400) return std::nullopt;
        return std::to_string(seconds) + " seconds";
    }
    void cancel(const std::string& id) override { log.push_back("cancel " + id); }
    std::optional<std::string> pluginName(const std::string& prefix) const override {
        // Only "gh" is known; another prefix stands for a plug-in that is no longer enabled.
        return prefix == "gh" ? std::optional<std::string>("GitHub") : std::nullopt;
    }
    void run(const std::string&, const std::string& query, const std::vector<std::string>& paths,
             std::function<void(LauncherOutcome)> done) override {
        log.push_back("run " + query + " on " + std::to_string(paths.size()));
        // Stored and not called, so the action returns while the run is still pending, as with a
        // real run off the main thread.
        pendingRun = std::move(done);
    }
    void record(const std::string& rowId) override { log.push_back("use " + rowId); }
    // Window 7 is the only one on screen; 8 serves as the one that has gone.
    bool isOnScreen(std::uint32_t window) const override { return window == 7; }
    // Writes nothing to the log itself: the call shows through the "say Focused" that its message
    // causes.
    LauncherOutcome focus(std::uint32_t) override { return {"Focused", false}; }
    LauncherOutcome apply(WindowCommand, std::optional<std::int64_t> pid) override {
        // Repeats the process id in the message, so the log shows which application the layout was
        // aimed at.
        return {"Moved " + std::to_string(pid.value_or(0)), false};
    }
};

// Builds a row with the fixed title "T", leaving the subtitle and badge empty unless a test needs
// them for the history's detail.
LauncherRow row(std::string id, LauncherAction action, std::string subtitle = {},
                std::string badge = {}) {
    LauncherRow r;
    r.id = std::move(id);
    r.title = "T";
    r.subtitle = std::move(subtitle);
    r.badge = std::move(badge);
    r.action = std::move(action);
    return r;
}

// Table of rows and the full log each must leave. An empty list means Return had no visible effect
// at all, not even a beep.
TEST(LauncherActionsTest, EachActionDoesItsDuty) {
    struct Case {
        LauncherRow row;
        std::vector<std::string> log;
    };
    const Case cases[] = {
        {row("calc.result", A::Copy{"4"}), {"copy 4", "footer Copied", "say Copied", "finish"}},
        {row("app:x", A::LaunchApp{"file:///a.desktop"}),
         {"use app:x", "finish", "launch file:///a.desktop"}},
        // The history's detail is the subtitle, or the badge when there is none.
        {row("pane:w", A::OpenUrl{"settings:wifi"}, "", "Setting"),
         {"url settings:wifi T Setting", "finish"}},
        {row("q", A::SetQuery{"clip"}), {"use q", "query clip"}},
        {row("x", A::None{}), {"beep"}},
        {row("x", A::OpenSettings{}), {"settings"}},
        {row("x", A::OpenSettings{A::OpenSettings::Tab::index}), {"settings index"}},
        {row("x", A::Reindex{}), {"reindex", "footer Rebuilding index…", "say Rebuilding index"}},
        {row("x", A::QuitTarnix{}), {"quit"}},
        // The program's own commands, like panes and layouts, are not counted.
        {row("tarnix:assist", A::OpenAssist{}), {}},
        {row("x", A::OpenAtLine{"/f.c", 12}), {"line /f.c:12 pid 42", "finish"}},
        {row("t", A::StartTimer{300}),
         {"footer Timer set for 300 seconds. A sleeping computer may deliver it late.",
          "say Timer set for 300 seconds. A sleeping computer may deliver it late.", "finish"}},
        // Outside 1 to 86,400 seconds: a beep, the panel stays.
        {row("t", A::StartTimer{0}), {"beep"}},
        {row("t", A::StartTimer{86401}), {"beep"}},
        {row("t", A::CancelTimer{"t1"}),
         {"cancel t1", "footer Timer cancelled", "say Timer cancelled", "rebuild"}},
        {row("win.1", A::FocusWindow{7}), {"finish", "say Focused"}},
        {row("win.2", A::FocusWindow{8}), {}},  // gone from the screen
        {row("window:left", A::RunWindowCommand{WindowCommand::leftHalf}),
         {"finish", "hud Moved 42", "say Moved 42"}},
        {row("plugin./p", A::RunPlugin{"npm", "q"}), {}},  // no such plug-in any more
    };
    for (const Case& c : cases) {
        // New fakes for each case, so no log entries or pending answers carry over to the next.
        Recorder r;
        Modules m(r.log);
        // The designated initializers must follow the order of the fields in LauncherModules. The
        // assistant is left out, which is why the OpenAssist case expects an empty log.
        LauncherActions actions(r, r, {.windows = &m, .plugins = &m, .timers = &m, .uses = &m});
        actions.perform(c.row);
        EXPECT_EQ(r.log, c.log) << c.row.id << " " << c.row.action.footerVerb();
    }
}

// Opening a photo: "Opening…" at once, then the action finishes, or the
// panel says why it did not open; a file no application opened is offered
// to Open With.
TEST(LauncherActionsTest, APhotoThatDidNotOpenSaysWhyOrOffersOpenWith) {
    // Answers inside open itself, so this also covers a callback that runs before the action has
    // returned.
    struct Photos final : PhotoOpening {
        void open(const PhotoItem&, std::function<void(PhotoOpenOutcome)> done) override {
            done(outcome);
        }
        void requestAccess() override {}
        PhotoOpenOutcome outcome;
    };
    auto photo = std::make_shared<PhotoItem>();
    photo->origin.value = PhotoOrigin::File{"/p/IMG_1.heic"};
    struct Case {
        const char* name;
        PhotoOpenOutcome outcome;
        std::vector<std::string> log;
    };
    // One case for each branch of the callback. In the last the reason is written to the footer
    // but not announced, hence no "say" entry.
    const Case cases[] = {
        {"opened", {true, std::nullopt, std::nullopt}, {"footer Opening…", "finish"}},
        {"no application",
         {false, std::nullopt, "/p/IMG_1.heic"},
         {"footer Opening…", "open with /p/IMG_1.heic"}},
        {"not here",
         {false, "Not here.", std::nullopt},
         {"footer Opening…", "footer Not here.", "beep"}},
    };
    for (const Case& c : cases) {
        Recorder r;
        Photos photos;
        photos.outcome = c.outcome;
        LauncherActions actions(r, r, {.photos = &photos});
        actions.perform(row("photo.1", A::OpenPhoto{photo}));
        EXPECT_EQ(r.log, c.log) << c.name;
    }
}

TEST(LauncherActionsTest, MissingModulesOnlyTakeTheKey) {
    Recorder r;
    // No modules are passed, so all the pointers stay null.
    LauncherActions actions(r, r);
    for (const LauncherAction& a :
         {LauncherAction(A::PasteClipboard{}), LauncherAction(A::InsertSnippet{}),
          LauncherAction(A::FocusWindow{7}), LauncherAction(A::RunPlugin{"gh", ""}),
          LauncherAction(A::RunSystemAction{SystemAction::mute}), LauncherAction(A::StartTimer{5}),
          LauncherAction(A::OpenPhoto{}), LauncherAction(A::RequestPhotosAccess{})})
        actions.perform(row("x", a));
    // Each of these actions must stop before its first call to the panel: a footer text such as
    // "Opening…" with nobody to finish the work would stay there.
    EXPECT_TRUE(r.log.empty());
}

// Drives the failure branches first, then a plug-in answer that comes in time, then one that comes
// too late.
TEST(LauncherActionsTest, LaunchErrorsAndPluginAnswers) {
    Recorder r;
    r.launchError = "No such program";
    r.openAtLineWorks = false;
    r.openUrlError = "No calendar application is installed";
    Modules m(r.log);
    {
        // The inner scope ends the life of the LauncherActions object while the fake modules, and
        // the callback they hold, live on.
        LauncherActions actions(r, r, {.plugins = &m, .uses = &m});
        // Nothing opened: the panel stays, says why and beeps; no use counted.
        actions.perform(row("eventkit.event.a", A::OpenUrl{"calshow:1"}, "9:00"));
        // There is no "use" entry although a counter is set, since opening a URL is not counted.
        EXPECT_EQ(r.log, (std::vector<std::string>{
                             "url calshow:1 T 9:00", "footer No calendar application is installed",
                             "say No calendar application is installed", "beep"}));
        r.log.clear();
        actions.perform(row("app:x", A::LaunchApp{"file:///x.desktop"}));
        actions.perform(row("x", A::OpenAtLine{"/gone.c", 1}));
        actions.perform(row("plugin./p/gh", A::RunPlugin{"gh", "issues"}));
        // Stops the test if the run was never started: calling an empty std::function on the next
        // line would throw.
        ASSERT_TRUE(m.pendingRun);
        // A failed answer with a text gives four entries: footer, speech, beep and the rebuilt
        // rows.
        m.pendingRun({"GitHub failed", true});
        // The launch error appears as "hud" after "finish", while the file that could not be
        // opened gives only a beep and no "finish".
        EXPECT_EQ(r.log,
                  (std::vector<std::string>{
                      "use app:x", "finish", "launch file:///x.desktop", "hud No such program",
                      "line /gone.c:1 pid 42", "beep", "footer Running GitHub…", "run issues on 2",
                      "footer GitHub failed", "say GitHub failed", "beep", "rebuild"}));
        // Clears the answered callback, so the one called at the end can only come from the run
        // below.
        m.pendingRun = nullptr;
        // Left unanswered on purpose; its callback is still stored when the scope closes.
        actions.perform(row("plugin./p/gh", A::RunPlugin{"gh", "late"}));
    }
    // The panel is gone by the time the run ends: nothing is touched.
    r.log.clear();
    // The callback still holds a pointer to the destroyed object. It must see that the weak
    // pointer has expired and return before using it, so not even the rebuild is logged.
    m.pendingRun({"GitHub done", false});
    EXPECT_TRUE(r.log.empty());
}

}  // namespace
}  // namespace tarnix::launcher
