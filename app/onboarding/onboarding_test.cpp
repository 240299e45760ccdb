/*
 * Runs the real Onboarding controller and its real window against in-memory fakes for folder
 * grants, login item and desktop. A test builds a controller, opens the window with
 * showIfNeeded(), moves on with goForward(), perform() or key presses, then reads the outcome from
 * the visible labels and buttons, the fakes' records and the saved flags. Those flags live in one
 * INI file per fixture, so a second controller on the same file behaves like a later start of the
 * program. The controller keeps raw pointers to the store and the fakes, so these must outlive it.
 */
#include "onboarding/onboarding.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <filesystem>

#include "core/test_support.h"
#include "onboarding/onboarding_window.h"
#include "platform/appearance/fake_appearance.h"
#include "style/glass.h"
#include "testing/drawn_glyphs.h"
#include "testing/widget_test_app.h"

namespace tarnix::shell {
namespace {

using enginetest::slurp;
using enginetest::TempDir;
using Step = Onboarding::Step;

struct NoFolders final : IndexFolders {
    bool covers(const std::string&) override { return false; }
    bool addIndexed(const std::string&) override { return true; }
    bool addFolder() override { return false; }
};

// Keeps both the current state and the ordered list of requests, so a test can tell a single
// registration from a repeated one.
struct FakeLoginItem final : LoginItem {
    bool on = false;
    std::vector<bool> calls;
    bool enabled() const override { return on; }
    std::optional<std::string> setEnabled(bool v) override {
        calls.push_back(v);
        on = v;
        // An empty result means success in LoginItem's contract, so these tests run only the path
        // where the system accepts the change.
        return std::nullopt;
    }
    std::string statusDescription() const override { return on ? "Starts at login." : "Off."; }
};

// Roots the test names stay unreachable until the user grants the first.
struct FakeGrants final : FolderGrants {
    std::vector<std::string> unreachable;
    std::vector<std::string> asked;
    std::string lastMessage;
    // The settings are ignored: a test that wants unreadable roots must fill this list as well as
    // the store.
    std::vector<std::string> activate(const settings::Settings&) override { return unreachable; }
    void requestAccess(const std::string& folder, const std::string& message) override {
        asked.push_back(folder);
        lastMessage = message;
        // Drops the front entry whatever `folder` names, so it fits a controller that asks for the
        // first unreachable root. The list must not be empty here, since erasing from an empty
        // vector is undefined.
        unreachable.erase(unreachable.begin());  // the user granted it
    }
};

// A desktop with a tray and the default shortcut; alerts are recorded.
struct FakeDesktop final : OnboardingDesktop {
    std::string shortcutText() const override { return shortcut; }
    bool trayAvailable() const override { return tray; }
    // Returns at once, where a modal alert would block the test, and keeps only the message.
    void alert(AlertStyle, const std::string& message, const std::string&) override {
        alerts.push_back(message);
    }
    std::string shortcut = "Alt+Space";
    bool tray = true;
    std::vector<std::string> alerts;
};

class OnboardingTest : public ::testing::Test {
  protected:
    OnboardingTest() {
        // Qt needs its application object before the first widget is constructed, so this comes
        // ahead of everything else.
        qt_test::widgetTestApp();
        paths.home = tmp / "home";
        paths.configHome = tmp / "config";
        paths.appSupportDir = tmp / "support";
        store = std::make_unique<settings::SettingsStore>(tmp / "settings.json", paths,
                                                          [](std::string_view) {});
        // Tests start with no roots at all; one that needs roots sets its own.
        store->update([](settings::Settings& s) { s.roots.clear(); });
    }

    // Each call opens the same defaults file, so calling it twice in a test plays two starts in a
    // row.
    std::unique_ptr<Onboarding> make() {
        OnboardingLinks l;
        l.store = store.get();
        l.grants = &grants;
        l.folders = &folders;
        l.loginItem = &login;
        l.desktop = &desktop;
        l.home = paths.home;
        auto made = std::make_unique<Onboarding>(
            std::move(l), std::make_unique<QSettings>(QString::fromStdString(defaultsFile()),
                                                      QSettings::IniFormat));
        // Counts finished() over all controllers a test makes. The connection has no context
        // object and lasts until the controller dies, so the fixture must still exist then.
        QObject::connect(made.get(), &Onboarding::finished, [this] { ++whatsNewRuns; });
        return made;
    }

    std::string defaultsFile() const { return tmp / "defaults.ini"; }

    // Every text the window shows.
    static std::vector<std::string> texts(QWidget* w) {
        std::vector<std::string> out;
        // A replaced page stays a child of the window until its deferred deletion, but it is
        // hidden first, so the visibility test leaves its labels out. isVisibleTo() also works
        // when the window itself is hidden. Checkboxes are neither labels nor push buttons and are
        // not listed.
        for (QLabel* l : w->findChildren<QLabel*>())
            if (l->isVisibleTo(w) && !l->text().isEmpty()) out.push_back(l->text().toStdString());
        for (QPushButton* b : w->findChildren<QPushButton*>())
            if (b->isVisibleTo(w)) out.push_back("[" + b->text().toStdString() + "]");
        return out;
    }
    // Matches whole texts only: a button titled Back is found as "[Back]", not as "Back".
    static bool shows(QWidget* w, const std::string& text) {
        for (const std::string& t : texts(w))
            if (t == text) return true;
        return false;
    }

    // Declared first and so destroyed last, after the store whose file lies in it.
    TempDir tmp;
    settings::UserPaths paths;
    std::unique_ptr<settings::SettingsStore> store;
    FakeGrants grants;
    FakeDesktop desktop;
    // Another name for the fake desktop's list; it follows `desktop` so that it binds to a
    // constructed member.
    std::vector<std::string>& alerts = desktop.alerts;
    NoFolders folders;
    FakeLoginItem login;
    int whatsNewRuns = 0;
};

// Two steps on Linux: what to index and start at login. There is no
// system-wide access to grant, so no step names one.
TEST_F(OnboardingTest, AFirstStartWalksTwoStepsAndFinishes) {
    auto o = make();
    ASSERT_TRUE(o->showIfNeeded([] { return std::uint64_t{42}; }));
    QWidget* w = o->window();
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->windowTitle(), "Welcome to Tarnix");
    EXPECT_EQ(o->flow(), (std::vector<Step>{Step::indexing, Step::launchAtLogin}));
    EXPECT_TRUE(shows(w, "Step 1 of 2"));
    EXPECT_TRUE(shows(w, "What Tarnix indexes"));
    EXPECT_TRUE(shows(w, "~42 files so far"));
    EXPECT_TRUE(shows(w, "[Try sample files]"));
    EXPECT_TRUE(shows(w, "[Continue]"));
    EXPECT_FALSE(shows(w, "[Back]"));
    {
        QSettings d(QString::fromStdString(defaultsFile()), QSettings::IniFormat);
        // Showing the window sets this flag even when the flow has no access step, while the
        // onboarded flag waits for the last step.
        EXPECT_TRUE(d.value("tarnix.fullDiskAccessPromptShown").toBool());
        EXPECT_FALSE(d.value("tarnix.onboarded", false).toBool());
    }

    // Reaching the login step registers the login item (the setting is on).
    o->goForward();
    EXPECT_TRUE(shows(w, "Step 2 of 2"));
    EXPECT_TRUE(shows(w, "[Back]"));
    for (const std::string& text : texts(w))
        EXPECT_EQ(text.find("Full Disk Access"), std::string::npos) << text;
    EXPECT_TRUE(shows(w, "Start at login"));
    EXPECT_TRUE(shows(w,
                      "Tarnix lives in the system tray. Open it with Alt+Space. You can change the "
                      "shortcut later "
                      "in Settings."));
    EXPECT_TRUE(shows(w, "[Finish]"));
    // The whole list is compared, so a second registration would fail the test just as a missing
    // one would.
    EXPECT_EQ(login.calls, std::vector<bool>{true});

    // Return on the last step finishes.
    QTest::keyClick(w, Qt::Key_Return);
    // `w` is still used after the flow has finished, so finishing may hide the window but must not
    // delete it on the spot.
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(whatsNewRuns, 1);
    EXPECT_TRUE(QSettings(QString::fromStdString(defaultsFile()), QSettings::IniFormat)
                    .value("tarnix.onboarded")
                    .toBool());
    // QSettings objects on one file share their values within a process, so the read above could
    // be answered from memory; the raw text shows that the flag reached the disk.
    EXPECT_NE(slurp(defaultsFile()).find("tarnix.onboarded=true"), std::string::npos);

    // A later start does not show it again.
    EXPECT_FALSE(make()->showIfNeeded({}));
}

// The login step names the shortcut actually registered, and without a tray
// or a shortcut says how Tarnix opens instead.
TEST_F(OnboardingTest, TheLoginStepSaysHowTarnixOpensHere) {
    struct Case {
        std::string shortcut;
        bool tray;
        std::string body;
    };
    const std::vector<Case> cases = {
        {"Ctrl+Alt+Space", true,
         "Tarnix lives in the system tray. Open it with Ctrl+Alt+Space. You can change the "
         "shortcut later in "
         "Settings."},
        {"Ctrl+Alt+Space", false,
         "This desktop shows no tray icons, so Tarnix runs in the background. Open it with "
         "Ctrl+Alt+Space or the "
         "command tarnix --toggle. You can change the shortcut later in Settings."},
        {"", true,
         "Tarnix lives in the system tray. Open it with the command tarnix --toggle: bind it to a "
         "shortcut in your "
         "desktop's keyboard settings."},
    };
    // The cases share one defaults file. Each pass closes the window without finishing, which
    // leaves the program not onboarded, so the next pass can show it again.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        OnboardingLinks l;
        l.store = store.get();
        l.grants = &grants;
        l.folders = &folders;
        l.loginItem = &login;
        // Declared before the controller that points to it, so the controller is destroyed first.
        FakeDesktop here;
        here.shortcut = c.shortcut;
        here.tray = c.tray;
        l.desktop = &here;
        Onboarding o(std::move(l),
                     std::make_unique<QSettings>(QString::fromStdString(defaultsFile()),
                                                 QSettings::IniFormat));
        // An empty count function is accepted, and the window opens all the same.
        ASSERT_TRUE(o.showIfNeeded({}));
        o.goForward();
        EXPECT_TRUE(shows(o.window(), c.body));
        // The command reads as it is typed: "--" is not drawn as one dash.
        for (QLabel* label : o.window()->findChildren<QLabel*>()) {
            if (label->text().toStdString() != c.body) continue;
            EXPECT_EQ(qt_test::drawnGlyphs(label->font(), label->text()),
                      qt_test::characterGlyphs(label->font(), label->text()));
        }
        // Watches from here on, so it counts just the close below, which runs through closeEvent()
        // and windowClosed().
        QSignalSpy closed(&o, &Onboarding::closed);
        o.window()->close();
        EXPECT_EQ(closed.count(), 1);
    }
}

TEST_F(OnboardingTest, ClosingWithoutFinishingShowsItAgainNextTime) {
    {
        // The inner scope destroys the controller, and the settings object it owns, before the
        // file is read again.
        auto o = make();
        ASSERT_TRUE(o->showIfNeeded({}));
        o->goForward();
        o->window()->close();
        EXPECT_EQ(whatsNewRuns, 0);
    }
    EXPECT_FALSE(QSettings(QString::fromStdString(defaultsFile()), QSettings::IniFormat)
                     .value("tarnix.onboarded", false)
                     .toBool());
    EXPECT_TRUE(make()->showIfNeeded({}));
}

TEST_F(OnboardingTest, UnreadableRootsComeFirst) {
    store->update([&](settings::Settings& s) {
        s.roots = {{"a", tmp / "Projects", true, false, std::nullopt},
                   {"b", tmp / "Notes", true, false, std::nullopt}};
    });
    // Both folders are also enabled roots in the store, because the fake does not derive this list
    // from it.
    grants.unreachable = {tmp / "Projects", tmp / "Notes"};
    auto o = make();
    ASSERT_TRUE(o->showIfNeeded({}));
    QWidget* w = o->window();
    EXPECT_EQ(o->flow().size(), 3u);
    EXPECT_EQ(o->stepIndex(), 0u);
    EXPECT_TRUE(shows(w, "Step 1 of 3"));
    EXPECT_TRUE(shows(w, "Folder access"));
    EXPECT_TRUE(shows(w, "[Grant Access\u2026]"));

    // One press asks for the first folder only; the step stays for the other.
    o->perform(Onboarding::Action::grantFolderAccess);
    EXPECT_EQ(grants.asked, std::vector<std::string>{tmp / "Projects"});
    // The request carries the full path, but the message names only its last part: ".../Projects"
    // becomes "Projects".
    EXPECT_EQ(grants.lastMessage,
              "Tarnix needs permission to read Projects so it can index it. Choose that folder.");
    // With two roots unreadable the button named neither; with one left it names that one.
    EXPECT_TRUE(shows(w, "[Grant Access to Notes\u2026]"));

    // Once every folder is readable the step is gone and indexing shows.
    o->perform(Onboarding::Action::grantFolderAccess);
    // Dropping the access step turns three steps into two, and the position stays at the first, so
    // the label reads "Step 1 of 2" and not "Step 2 of 3".
    EXPECT_EQ(o->flow().size(), 2u);
    EXPECT_TRUE(shows(w, "What Tarnix indexes"));
    EXPECT_TRUE(shows(w, "Step 1 of 2"));
}

TEST_F(OnboardingTest, APageChangesOnlyWhatChangedWhileShown) {
    // Captured by reference below, so assigning to it changes what the controller reads next; it
    // must outlive the controller.
    std::uint64_t files = 42;
    auto o = make();
    ASSERT_TRUE(o->showIfNeeded([&files] { return files; }));
    QWidget* w = o->window();
    auto* count = w->findChild<QLabel*>("fileCount");
    ASSERT_NE(count, nullptr);
    // A rebuilt page consists of new widgets, so comparing these pointers later reveals any
    // rebuild.
    const QList<QWidget*> before = w->findChildren<QWidget*>();
    QPushButton* sample = nullptr;
    for (QPushButton* b : w->findChildren<QPushButton*>())
        if (b->text() == "Try sample files") sample = b;
    ASSERT_NE(sample, nullptr);
    sample->setFocus();

    // The file count ticks, unchanged and then grown: the page stays, with
    // its labels (a screen reader reads a new or renamed label again) and
    // the focus.
    Q_EMIT o->pageChanged();
    // The first signal found an equal page, where redraw() returns early. At 43 the page differs
    // only in its count, so updateContent() sets that one label.
    files = 43;
    Q_EMIT o->pageChanged();
    // deleteLater() takes effect only when such events are delivered. Delivering them here makes a
    // wrongly replaced page really disappear before the comparison.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // Asserted, not just expected: if the widgets had been replaced, `count` and `sample` would
    // dangle in the lines below.
    ASSERT_EQ(w->findChildren<QWidget*>(), before);
    EXPECT_EQ(count->text(), "~43 files so far");
    EXPECT_EQ(w->focusWidget(), sample);

    // The login checkbox toggled from the keyboard keeps the focus.
    o->goForward();
    // The step change built a new page, so `count` and `sample` must not be used from here on.
    auto* box = w->findChild<QCheckBox*>();
    ASSERT_NE(box, nullptr);
    box->setFocus();
    // Arriving at this step has already registered the login item, so the test compares with the
    // state it finds instead of assuming unchecked.
    const bool wasOn = box->isChecked();
    QTest::keyClick(box, Qt::Key_Space);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_EQ(w->findChild<QCheckBox*>(), box);
    EXPECT_NE(box->isChecked(), wasOn);
    EXPECT_EQ(login.on, box->isChecked());
    EXPECT_EQ(w->focusWidget(), box);
    EXPECT_TRUE(shows(w, login.statusDescription()));
}

// The window is light or dark as the desktop prefers, and follows a change.
TEST_F(OnboardingTest, TheWindowFollowsTheAppearance) {
    platform::FakeAppearance appearance;
    appearance.set(platform::ColorScheme::dark, false);
    // Must precede showing the window: its constructor connects to the appearance installed at
    // that time. The setting is global, not tied to one window.
    panel::Glass::setAppearance(&appearance);
    auto o = make();
    ASSERT_TRUE(o->showIfNeeded({}));
    QWidget* w = o->window();
    // Reads the palette on each call, so the same lambdas measure before and after the change.
    // Lightness runs from 0 to 255, and the wide bounds avoid pinning exact colours.
    const auto windowLightness = [w] { return w->palette().color(QPalette::Window).lightness(); };
    const auto textLightness = [w] { return w->palette().color(QPalette::WindowText).lightness(); };
    EXPECT_LT(windowLightness(), 80);
    EXPECT_GT(textLightness(), 180);
    appearance.set(platform::ColorScheme::light, false);
    EXPECT_GT(windowLightness(), 180);
    EXPECT_LT(textLightness(), 80);
    // `appearance` is a local object, so the global pointer is cleared before it goes out of
    // scope.
    panel::Glass::setAppearance(nullptr);
}

TEST_F(OnboardingTest, IndexSourceCodeAddsTheSourceTypes) {
    // One known extension beforehand lets the checks tell adding to the list from replacing it.
    store->update([](settings::Settings& s) { s.includeExtensions = {"txt"}; });
    auto o = make();
    ASSERT_TRUE(o->showIfNeeded({}));
    o->perform(Onboarding::Action::indexSourceCode);
    const auto& exts = store->settings().includeExtensions;
    EXPECT_NE(std::find(exts.begin(), exts.end(), "txt"), exts.end());
    EXPECT_NE(std::find(exts.begin(), exts.end(), "cpp"), exts.end());
    EXPECT_TRUE(store->settings().sourceExtensionsMigrated);
    // Exactly one alert, and its message alone, since the fake drops the style and the further
    // text.
    EXPECT_EQ(alerts, std::vector<std::string>{"Source code will be indexed"});
}

}  // namespace
}  // namespace tarnix::shell
