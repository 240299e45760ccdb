// The panel's session and its search flow on a fake search backend: no
// engine, no index, answers exactly when a test publishes them.
#include "panel/panel_session.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <filesystem>

#include "chrome/search_field.h"
#include "core/test_support.h"
#include "engine_client/fake_search_backend.h"
#include "panel/panel_controller.h"
#include "platform/window/fake_window_system.h"
#include "results/results_table.h"
#include "settings/settings_store.h"
#include "testing/panel_test_app.h"

namespace tarnix::panel {
namespace {

using engine_client::Hit;
using Lifecycle = PanelSession::Lifecycle;

Hit hitAt(const std::string& path) {
    Hit h;
    h.path = path;
    h.basename = path.substr(path.rfind('/') + 1);
    h.score = 500;
    h.kind = 1;
    return h;
}

class PanelSessionTest : public ::testing::Test {
  protected:
    PanelSessionTest() {
        panelTestApp();
        paths.home = tmp / "home";
        paths.configHome = tmp / "home/.config";
        paths.appSupportDir = tmp / "support";
        std::filesystem::create_directories(paths.configHome);
        store = std::make_unique<settings::SettingsStore>(paths.settingsFile(), paths,
                                                          [](std::string_view) {});
        PanelController::Options o;
        o.engine = &backend;
        o.store = store.get();
        o.windows = &windows;
        o.watchScreenLock = false;
        controller = std::make_unique<PanelController>(std::move(o));
    }

    const PanelSession& session() const { return controller->session(); }
    void type(const QString& text) { QTest::keyClicks(controller->searchField(), text); }

    enginetest::TempDir tmp;
    settings::UserPaths paths;
    std::unique_ptr<settings::SettingsStore> store;
    engine_client::FakeSearchBackend backend;
    platform::FakeWindowSystem windows;
    std::unique_ptr<PanelController> controller;
};

TEST(PanelSession, ATornDownSessionStaysTornDown) {
    PanelSession s;
    QSignalSpy changes(&s, &PanelSession::lifecycleChanged);
    s.setLifecycle(Lifecycle::shown);
    s.setLifecycle(Lifecycle::shown);  // no change, no signal
    s.setLifecycle(Lifecycle::tornDown);
    s.setLifecycle(Lifecycle::shown);
    EXPECT_EQ(s.lifecycle(), Lifecycle::tornDown);
    EXPECT_EQ(changes.count(), 2);
}

// Each keystroke asks the backend; the answer reaches the session and the
// list; a dismissal cancels, so a late answer is never shown.
TEST_F(PanelSessionTest, KeystrokesSearchAndAnswersReachTheList) {
    EXPECT_EQ(session().lifecycle(), Lifecycle::hidden);
    controller->show();
    EXPECT_EQ(session().lifecycle(), Lifecycle::shown);
    type(QStringLiteral("pl"));
    EXPECT_EQ(session().query(), QStringLiteral("pl"));
    EXPECT_TRUE(session().mode().isFiles());
    ASSERT_GE(backend.queries.size(), 2u);
    EXPECT_EQ(backend.queries.back(), "pl");

    ASSERT_TRUE(backend.publish({hitAt("/t/plan.md"), hitAt("/t/plan-b.txt")}));
    EXPECT_EQ(session().shownQuery(), "pl");
    ASSERT_EQ(session().hits().size(), 2u);
    std::vector<std::string> listed;
    for (const Hit& h : controller->resultsTable()->hits()) listed.push_back(h.path);
    std::sort(listed.begin(), listed.end());  // the list has its own sort
    EXPECT_EQ(listed, (std::vector<std::string>{"/t/plan-b.txt", "/t/plan.md"}));

    type(QStringLiteral("a"));
    controller->dismiss(false, true);
    EXPECT_EQ(session().lifecycle(), Lifecycle::hidden);
    EXPECT_EQ(session().queryToRestore(), QStringLiteral("pla"));
    EXPECT_GE(backend.cancels, 1);
    EXPECT_FALSE(backend.publish({hitAt("/t/late.md")}));  // the cancelled query has no answer
    EXPECT_EQ(session().shownQuery(), "pl");

    controller->tearDown();
    EXPECT_EQ(session().lifecycle(), Lifecycle::tornDown);
    controller->show();
    EXPECT_EQ(session().lifecycle(), Lifecycle::tornDown);
    EXPECT_FALSE(controller->isVisible());
}

// Opening a hit records it through the backend, without an engine.
TEST_F(PanelSessionTest, OpensAreRecordedThroughTheBackend) {
    controller->recordOpen(QStringLiteral("/t/plan.md"));
    EXPECT_EQ(backend.opens, std::vector<std::string>{"/t/plan.md"});
}

// What the list shows around the answer: the notice row for a query the
// index cannot answer (Return on it opens the settings), the caption for a
// query that found nothing, neither for a query with hits.
TEST_F(PanelSessionTest, AnswersSetTheListNoticeOrCaption) {
    struct Case {
        QString query;
        std::vector<Hit> hits;
        std::optional<std::string> notice;   // the notice row's title
        std::optional<std::string> caption;  // the empty caption
    };
    const std::vector<Case> cases = {
        {QStringLiteral("content:lease"),
         {hitAt("/t/lease.txt")},
         "Content search is off",
         std::nullopt},
        {QStringLiteral("sem:rent"), {}, "Semantic search is off", std::nullopt},
        {QStringLiteral("zzzq"), {}, std::nullopt, "No files match"},
        {QStringLiteral("plan"), {hitAt("/t/plan.md")}, std::nullopt, std::nullopt},
    };
    controller->show();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query.toStdString());
        controller->searchField()->clear();
        type(c.query);
        ASSERT_TRUE(backend.publish(c.hits));
        const ListContent& content = controller->resultsTable()->model().content();
        EXPECT_EQ(content.listNotice ? std::optional(content.listNotice->title) : std::nullopt,
                  c.notice);
        EXPECT_EQ(content.emptyCaption, c.caption);
        const std::vector<Row>& rows = controller->resultsTable()->rows();
        ASSERT_FALSE(rows.empty());
        if (c.notice) {
            EXPECT_EQ(rows.front().kind, Row::Kind::notice);
            EXPECT_EQ(content.listNotice->id, "tarnix.list-notice");
        }
        if (c.caption) {
            EXPECT_EQ(rows.back(), Row::header(*c.caption));
        }
    }
}

}  // namespace
}  // namespace tarnix::panel
