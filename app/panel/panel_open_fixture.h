// The panel without an engine that the tests of its parts drive: a file
// list of the recents, the real open flow over a fake opener, the real
// activity history, and the file actions saying out loud what they say.
#pragma once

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
#include "panel/panel_controller_test_peer.h"
#include "panel/panel_stores.h"
#include "panel/panel_test_home.h"
#include "panel/tarnix_panel.h"
#include "platform/apps/opener.h"
#include "results/results_table.h"
#include "settings/settings_store.h"
#include "testing/fake_result_services.h"
#include "testing/panel_test_app.h"
#include "usage/activity_history.h"
#include "usage/open_flow.h"
#include "usage/recents_store.h"

namespace tarnix::panel::opentest {

using actions::ActivityEntry;
using settings::Settings;

// What the panel says out loud; nothing else of the file actions is used.
class SpeakingActions final : public ActionService {
  public:
    // The file operations do nothing and report a default outcome, false or an empty value. They
    // keep no record either, so a test cannot learn from this class that one was called.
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
    NullQuickLook quickLook;
    // Notices and spoken texts go into separate lists, each in call order, so a test can tell a
    // shown message from an announced one. hideNotice() leaves the list as it is.
    void showNotice(const QString& message) override { notices.push_back(message); }
    void hideNotice() override {}
    void announce(const QString& text) override { spoken.push_back(text); }
    std::vector<QString> notices, spoken;
};

// A panel without an engine: its file list is the recents of the empty query.
class PanelOpenTest : public ::testing::Test, protected PanelTestHome {
  protected:
    // The order matters: records refers to recents and activity, flow takes the raw pointers of
    // activity and records, and make() takes those of flow and recents. A step moved ahead of what
    // it uses would dereference or pass on a null pointer.
    PanelOpenTest() {
        panelTestApp();
        // Each stream is a temporary that closes at the end of its statement, so both one-byte
        // files are complete on disk before the panel exists.
        for (const char* f : {"plan.md", "notes.txt"}) std::ofstream(tmp / f) << "x";
        recents = std::make_unique<actions::RecentsStore>(defaults);
        actions::ActivityHistory::Options h;
        h.file = actions::ActivityHistory::defaultFile(paths.appSupportDir);
        h.home = paths.home;
        activity = std::make_unique<actions::ActivityHistory>(std::move(h));
        records = std::make_unique<actions::StandardOpenRecords>(
            nullptr, *recents, *activity, [this](const std::string& p) { counted.push_back(p); });
        flow = std::make_unique<actions::OpenFlow>(
            actions::OpenFlow::Links{&opener, activity.get(), records.get()});
        make();
    }

    // May be called again for a second controller over the same stores, so recents recorded
    // earlier are still there. The reset comes first because otherwise the old controller would
    // live until the new one was built, and both would share the stores.
    void make() {
        controller.reset();
        PanelController::Options c;
        c.store = store.get();
        c.actions = &speech;
        c.opening = flow.get();
        c.results = &results;
        c.recents = recents.get();
        c.defaults = &defaults;
        c.watchScreenLock = false;
        c.feedback = &beepCounter;
        controller = std::make_unique<PanelController>(std::move(c));
    }

    // Records in list order, so for {"a", "b"} the path b is recorded last and is the newest.
    // Recording comes before show(), and one round of events then handles what showing has queued.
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
    // Sends the key straight to the search field, whichever widget has the focus.
    void key(int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QTest::keyClick(controller->searchField(), Qt::Key(key), mods);
    }

    QSettings defaults{QString::fromStdString(tmp / "defaults.ini"), QSettings::IniFormat};
    platform::FakeOpener opener;
    // Members are destroyed in reverse order, so the controller goes first while everything it was
    // given still exists, then flow, records, activity and recents. Keep users declared after what
    // they use.
    std::unique_ptr<actions::RecentsStore> recents;
    std::unique_ptr<actions::ActivityHistory> activity;
    std::unique_ptr<actions::StandardOpenRecords> records;
    std::unique_ptr<actions::OpenFlow> flow;
    SpeakingActions speech;
    FakeResultServices results;
    std::vector<std::string> counted;
    int beeps = 0;
    CountedBeeps beepCounter{beeps};
    std::unique_ptr<PanelController> controller;
};

}  // namespace tarnix::panel::opentest
