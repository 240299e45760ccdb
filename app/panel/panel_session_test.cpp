// The panel's session and its search flow on a fake search backend: no
// engine, no index, answers exactly when a test publishes them.
#include "panel/panel_session.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "chrome/footer_bar.h"
#include "chrome/search_chrome.h"
#include "chrome/search_field.h"
#include "core/test_support.h"
#include "engine_client/fake_search_backend.h"
#include "panel/panel_controller.h"
#include "panel/panel_controller_test_peer.h"
#include "panel/panel_stores.h"
#include "panel/panel_test_home.h"
#include "panel/selection_actions.h"
#include "platform/window/fake_window_system.h"
#include "results/results_table.h"
#include "settings/settings_store.h"
#include "testing/fake_result_services.h"
#include "testing/panel_test_app.h"

namespace tarnix::panel {
namespace {

using engine_client::Hit;
using Lifecycle = PanelSession::Lifecycle;

Hit hitAt(const std::string& path, std::uint16_t score = 500) {
    Hit h;
    h.path = path;
    h.basename = path.substr(path.rfind('/') + 1);
    h.score = score;
    h.kind = 1;
    return h;
}

class PanelSessionTest : public ::testing::Test, protected PanelTestHome {
  protected:
    PanelSessionTest() {
        panelTestApp();
        PanelController::Options o;
        o.engine = &backend;
        o.store = store.get();
        o.windows = &windows;
        o.watchScreenLock = false;
        controller = std::make_unique<PanelController>(std::move(o));
    }

    const PanelSession& session() const { return controller->session(); }
    void type(const QString& text) { QTest::keyClicks(controller->searchField(), text); }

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

// Opening a hit records it through the backend, without an engine; a file
// that no longer exists is neither opened nor recorded.
TEST_F(PanelSessionTest, OpensAreRecordedThroughTheBackend) {
    peer(controller).selectionActions().recordOpen(QStringLiteral("/t/plan.md"));
    EXPECT_EQ(backend.opens, std::vector<std::string>{"/t/plan.md"});
    EXPECT_FALSE(controller->open(QString::fromStdString(tmp / "gone.md")));
    EXPECT_EQ(backend.opens, std::vector<std::string>{"/t/plan.md"});
}

// The footer puts what could not be read or saved first; the settings' notice
// of a damaged file is told once: it is gone after the panel was shown.
TEST_F(PanelSessionTest, ADamagedSettingsFileIsToldOnce) {
    std::filesystem::create_directories(paths.appSupportDir);
    std::ofstream(paths.settingsFile()) << R"({"maxResults": "many"})";
    settings::SettingsStore damaged(paths.settingsFile(), paths, [](std::string_view) {});
    ASSERT_EQ(damaged.notices().size(), 1u);
    PanelController::Options o;
    o.engine = &backend;
    o.store = &damaged;
    o.windows = &windows;
    o.watchScreenLock = false;
    PanelController panel(std::move(o));
    engine_client::TarnixStatus status;
    status.state = engine_client::TarnixIndexState::ready;
    status.notices = damaged.notices();
    backend.setStatus(status);
    panel.show();
    EXPECT_TRUE(peer(panel).footer()->statusLineText().startsWith(
        QString::fromStdString(damaged.notices()[0])));
    panel.dismiss(false, false);
    EXPECT_TRUE(damaged.notices().empty());
}

// What the list shows around the answer: the notice row for a query the
// index cannot answer (Return on it opens the settings), the caption for a
// query that found nothing, neither for a query with hits. (With the
// suggestions on, a query that found nothing offers the fallback rows under
// a header that says so instead of the caption.)
TEST_F(PanelSessionTest, AnswersSetTheListNoticeOrCaption) {
    store->update([](settings::Settings& s) { s.suggestions = false; });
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
        // The session holds what the list renders.
        EXPECT_EQ(session().notice(), content.listNotice);
        EXPECT_EQ(session().emptyCaption(), content.emptyCaption);
        const std::vector<Row>& rows = controller->resultsTable()->rows();
        ASSERT_FALSE(rows.empty());
        if (c.notice) {
            EXPECT_EQ(rows.front().kind, Row::Kind::notice);
            EXPECT_EQ(content.listNotice->id, "tarnix.list-notice");
            // The switches it asks for are on the settings window's Index tab.
            using Open = launcher::LauncherAction::OpenSettings;
            EXPECT_EQ(content.listNotice->action, launcher::LauncherAction(Open{Open::Tab::index}));
        }
        if (c.caption) {
            EXPECT_EQ(rows.back(), Row::header(*c.caption));
        }
    }
}

// The list's order and selection live in the session: a new sort re-orders
// the list and keeps the selected hit; an answer to the same query again
// (the index changed) keeps the order and the selection; a new query starts
// at its best hit. The stored hits keep the engine's order throughout.
TEST_F(PanelSessionTest, SortAndRepublishedAnswersKeepTheSelection) {
    store->update([](settings::Settings& s) { s.suggestions = false; });
    const auto paths = [](const std::vector<Hit>& hits) {
        std::vector<std::string> out;
        for (const Hit& h : hits) out.push_back(h.path);
        return out;
    };
    const auto select = [&](const std::string& path) {
        const std::vector<Row>& rows = controller->resultsTable()->rows();
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (rows[i].kind == Row::Kind::hit &&
                controller->resultsTable()->hits()[std::size_t(rows[i].index)].path == path)
                controller->resultsTable()->select(int(i));
    };
    const auto selected = [&] { return paths(session().selection().all); };
    controller->show();
    type(QStringLiteral("pl"));
    const std::vector<Hit> answer = {hitAt("/t/c-plan.md", 900), hitAt("/t/a-plan.md", 800),
                                     hitAt("/t/b-plan.md", 700)};
    ASSERT_TRUE(backend.publish(answer));
    EXPECT_EQ(selected(), std::vector<std::string>{"/t/c-plan.md"});  // the best hit
    select("/t/b-plan.md");
    EXPECT_EQ(selected(), std::vector<std::string>{"/t/b-plan.md"});

    QSignalSpy sorts(&session(), &PanelSession::sortChanged);
    ResultHeaderView* header = peer(controller).resultHeader();
    header->popup()->setCurrentIndex(1);
    Q_EMIT header->popup()->activated(1);
    EXPECT_EQ(sorts.count(), 1);
    EXPECT_EQ(session().sort(), ResultSort::name);
    const std::vector<std::string> byName = {"/t/a-plan.md", "/t/b-plan.md", "/t/c-plan.md"};
    EXPECT_EQ(paths(controller->resultsTable()->hits()), byName);
    EXPECT_EQ(paths(session().hits()), paths(answer));
    EXPECT_EQ(selected(), std::vector<std::string>{"/t/b-plan.md"});

    // The same query answered again, with one more hit.
    backend.search("pl");
    std::vector<Hit> again = answer;
    again.insert(again.begin(), hitAt("/t/0-plan.md"));
    ASSERT_TRUE(backend.publish(again));
    EXPECT_EQ(
        paths(controller->resultsTable()->hits()),
        (std::vector<std::string>{"/t/0-plan.md", "/t/a-plan.md", "/t/b-plan.md", "/t/c-plan.md"}));
    EXPECT_EQ(selected(), std::vector<std::string>{"/t/b-plan.md"});

    // A selected hit that left the answer gives way to the first row.
    backend.search("pl");
    ASSERT_TRUE(backend.publish({hitAt("/t/c-plan.md"), hitAt("/t/a-plan.md")}));
    EXPECT_EQ(selected(), std::vector<std::string>{"/t/a-plan.md"});

    select("/t/c-plan.md");
    type(QStringLiteral("a"));
    ASSERT_TRUE(backend.publish(answer));
    EXPECT_EQ(selected(),
              std::vector<std::string>{"/t/a-plan.md"});  // a new query starts at the top
    EXPECT_EQ(session().sort(), ResultSort::name);
}

class PanelFlowTest : public PanelSessionTest {
  protected:
    PanelFlowTest() {
        PanelController::Options o;
        o.engine = &backend;
        o.store = store.get();
        o.windows = &windows;
        o.watchScreenLock = false;
        o.results = &results;
        results.folder = "/t/work";
        o.feedback = &beepCounter;
        controller = std::make_unique<PanelController>(std::move(o));
    }
    // The controller goes before the beep counter it was handed.
    ~PanelFlowTest() override { controller.reset(); }
    // Shows the panel with a live hit and a deleted one; selects `which`.
    void showHits(const std::string& which) {
        controller->show();
        type(QStringLiteral("plan"));
        Hit gone = hitAt("/t/old-plan.md");
        gone.hitFlags = 0x10;
        ASSERT_TRUE(backend.publish({hitAt("/t/plan.md"), gone}));
        const std::vector<Hit>& hits = controller->resultsTable()->hits();
        for (std::size_t i = 0; i < controller->resultsTable()->rows().size(); ++i) {
            const Row& row = controller->resultsTable()->rows()[i];
            if (row.kind == Row::Kind::hit && hits[std::size_t(row.index)].path == which)
                controller->resultsTable()->select(int(i));
        }
        ASSERT_EQ(controller->resultsTable()->selection().all.front().path, which);
    }
    FakeResultServices results;
    int beeps = 0;
    CountedBeeps beepCounter{beeps};
};

// Showing the panel stores the working folder, shows it in the places chip,
// hands it to the engine and remembers it as a place.
TEST_F(PanelFlowTest, TheContextFolderIsShownAndRemembered) {
    controller->show();
    EXPECT_EQ(peer(controller).currentContextPath(), QStringLiteral("/t/work"));
    ASSERT_FALSE(backend.contexts.empty());
    EXPECT_EQ(backend.contexts.back(), std::optional<std::string>("/t/work"));
    const std::vector<TarnixPlace>& places = peer(controller).places().places();
    ASSERT_FALSE(places.empty());
    EXPECT_EQ(places.front().path, QStringLiteral("/t/work"));
}

// Ctrl+Shift+Return and Ctrl+Return refuse a deleted hit in the footer with
// the beep; on a live hit the reveal names that hit alone, the editor open
// is recorded, and both leave the unpinned panel; an editor that cannot be
// found is told in the footer with the beep.
TEST_F(PanelFlowTest, RevealAndEditorFollowTheirSteps) {
    struct Case {
        std::string selected;
        bool editor;  // Ctrl+Return, else Ctrl+Shift+Return
        bool editorFound;
        QString footer;  // the transient message; empty: the panel hides
    };
    const std::vector<Case> cases = {
        {"/t/old-plan.md", false, true, QStringLiteral("In the Trash")},
        {"/t/old-plan.md", true, true, QStringLiteral("In the Trash")},
        {"/t/plan.md", true, false, QStringLiteral("No project editor found")},
        {"/t/plan.md", false, true, QString()},
        {"/t/plan.md", true, true, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.selected + (c.editor ? " editor" : " reveal"));
        results = FakeResultServices{};
        results.editorFound = c.editorFound;
        backend.opens.clear();
        beeps = 0;
        showHits(c.selected);
        QTest::keyClick(controller->searchField(), Qt::Key_Return,
                        c.editor ? Qt::ControlModifier : Qt::ControlModifier | Qt::ShiftModifier);
        if (!c.footer.isEmpty()) {
            EXPECT_EQ(peer(controller).footer()->nameText(), c.footer);
            EXPECT_EQ(beeps, 1);
            EXPECT_TRUE(results.reveals.empty());
            EXPECT_TRUE(backend.opens.empty());
            EXPECT_TRUE(controller->isVisible());
            controller->dismiss(false, false);
            continue;
        }
        EXPECT_EQ(beeps, 0);
        EXPECT_FALSE(controller->isVisible());
        if (c.editor) {
            EXPECT_EQ(results.edited, std::vector<std::string>{c.selected});
            EXPECT_EQ(backend.opens, std::vector<std::string>{c.selected});
        } else {
            ASSERT_EQ(results.reveals.size(), 1u);
            EXPECT_EQ(results.reveals[0],
                      std::vector<QUrl>{QUrl::fromLocalFile(QString::fromStdString(c.selected))});
            EXPECT_TRUE(backend.opens.empty());
        }
    }
}

}  // namespace
}  // namespace tarnix::panel
