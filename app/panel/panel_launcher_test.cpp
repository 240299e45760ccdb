// The launcher where it meets the panel: keys into the real controller with
// the real clipboard history, pasting, snippets and timer store, on a fake
// search backend, a fake X layer and a clipboard in memory.
#include <gtest/gtest.h>

#include <QTest>

#include "chrome/footer_bar.h"
#include "chrome/search_field.h"
#include "engine_client/fake_search_backend.h"
#include "launcher/clipboard/clipboard_history.h"
#include "launcher/clipboard/fake_pasteboard.h"
#include "launcher/clipboard/snippet_store.h"
#include "launcher/clipboard/text_pasting.h"
#include "launcher/quiet_launcher_desktop.h"
#include "launcher/timers/timer_store.h"
#include "panel/panel_controller.h"
#include "panel/panel_controller_test_peer.h"
#include "panel/panel_launcher.h"
#include "panel/panel_test_home.h"
#include "platform/window/fake_window_system.h"
#include "results/results_table.h"
#include "testing/panel_test_app.h"

namespace tarnix::panel {
namespace {

using engine_client::Hit;
constexpr std::uint32_t kEditor = 0x4200007;

Hit fileHit(const std::string& path) {
    Hit h;
    h.path = path;
    h.basename = path.substr(path.rfind('/') + 1);
    h.score = 500;
    h.kind = 1;
    return h;
}

class PanelLauncherTest : public ::testing::Test, protected PanelTestHome {
  protected:
    PanelLauncherTest() {
        panelTestApp();
        store->update([](settings::Settings& s) { s.clipboardHistory = true; });
        windows.active = platform::ForeignWindow{kEditor, 4242};
        windows.listed =
            std::vector<platform::ListedWindow>{{{kEditor, 4242}, "notes.txt — Editor"}};
        launcher::TimerStore::resetShared(
            std::make_unique<launcher::TimerStore>(tmp / "timers.json", nullptr));

        launcher::ClipboardHistory::Options h;
        h.folder = paths.appSupportDir;
        h.pasteboard = &board;
        history = std::make_unique<launcher::ClipboardHistory>(h);
        snippets = std::make_unique<launcher::SnippetStore>(*store);
        pasting = std::make_unique<launcher::TextPasting>(launcher::TextPasting::Links{
            history.get(), snippets.get(), &board, [this](const std::string& text) {
                if (controller) controller->launcher().insertIntoPreviousApplication(text);
            }});

        PanelController::Options o;
        o.engine = &backend;
        o.store = store.get();
        o.windows = &windows;
        o.watchScreenLock = false;
        o.launcherDesktop = &desktop;
        o.launcherSources.clipboard = history.get();
        o.launcherSources.snippets = snippets.get();
        o.launcherModules.clipboard = pasting.get();
        o.launcherModules.snippets = pasting.get();
        o.launcherModules.clipboardEdits = history.get();
        o.launcherModules.timers = &timers;
        o.feedback = &beepCounter;
        controller = std::make_unique<PanelController>(std::move(o));
    }
    ~PanelLauncherTest() override {
        controller.reset();
        launcher::TimerStore::resetShared();
    }

    void type(const QString& text) { QTest::keyClicks(controller->searchField(), text); }
    void key(Qt::Key k) { QTest::keyClick(controller->searchField(), k); }
    const PanelSession& session() const { return controller->session(); }
    std::optional<std::string> selectedRowId() const {
        const auto& row = session().selectedLauncherRow();
        return row ? std::optional(row->id) : std::nullopt;
    }
    // The list's captions from top to bottom.
    std::vector<std::string> listHeaders() const {
        std::vector<std::string> out;
        for (const Row& r : controller->resultsTable()->rows())
            if (r.kind == Row::Kind::header) out.push_back(r.text);
        return out;
    }

    engine_client::FakeSearchBackend backend;
    platform::FakeWindowSystem windows;
    launcher::FakePasteboard board;
    std::unique_ptr<launcher::ClipboardHistory> history;
    std::unique_ptr<launcher::SnippetStore> snippets;
    std::unique_ptr<launcher::TextPasting> pasting;
    launcher::SharedTimerControl timers;
    launcher::QuietLauncherDesktop desktop;
    int beeps = 0;
    CountedBeeps beepCounter{beeps};
    std::unique_ptr<PanelController> controller;
};

// A pasted clip or an inserted snippet leaves with the panel: shown again,
// the empty field lists nothing of it and Return inserts nothing.
TEST_F(PanelLauncherTest, ReturnAfterAPasteAndAReopenInsertsNothing) {
    history->record("the copied text", std::nullopt, launcher::ClipboardHistory::Clock::now());
    snippets->add("sig", "Kind regards");
    struct Case {
        const char* query;
        const char* inserted;
    };
    for (const Case& c : {Case{"clip", "the copied text"}, Case{"snip", "Kind regards"}}) {
        board.ownWrites = 0;
        controller->show();
        type(QString::fromLatin1(c.query));
        ASSERT_EQ(peer(controller).launcherRows().size(), 1u) << c.query;
        key(Qt::Key_Return);
        EXPECT_EQ(board.ownWrites, 1) << c.query;
        EXPECT_EQ(board.content, c.inserted);
        EXPECT_FALSE(controller->isVisible()) << c.query;

        controller->show();
        EXPECT_TRUE(controller->searchField()->text().isEmpty());
        EXPECT_TRUE(peer(controller).launcherRows().empty()) << c.query;
        EXPECT_EQ(selectedRowId(), std::nullopt) << c.query;
        EXPECT_TRUE(controller->resultsTable()->rows().empty()) << c.query;
        key(Qt::Key_Return);
        EXPECT_EQ(board.ownWrites, 1) << c.query << ": Return inserted the old text again";
        EXPECT_TRUE(controller->isVisible());
        controller->dismiss(false, false);
    }
}

// Return on a listed timer cancels it and the row leaves the list at once,
// so a second Return cannot cancel it again.
TEST_F(PanelLauncherTest, ACancelledTimerLeavesTheList) {
    launcher::TimerStore& timerStore = launcher::TimerStore::shared();
    ASSERT_TRUE(timerStore.start(300, launcher::TimerStore::Clock::now()));
    ASSERT_TRUE(timerStore.start(900, launcher::TimerStore::Clock::now()));
    const std::string first = "timer." + timerStore.timers()[0].id;
    const std::string second = "timer." + timerStore.timers()[1].id;
    controller->show();
    type(QStringLiteral("timer"));
    ASSERT_EQ(selectedRowId(), first);
    key(Qt::Key_Return);
    EXPECT_EQ(timerStore.timers().size(), 1u);
    EXPECT_EQ(selectedRowId(), second) << "the cancelled timer stayed selected";
    key(Qt::Key_Return);
    EXPECT_TRUE(timerStore.timers().empty());
    EXPECT_EQ(selectedRowId(), "timer.empty");
    EXPECT_TRUE(controller->isVisible());
}

// "timer 1.5h" mentions an extension the index leaves out: the notice
// explains it above the timer's row, but the row keeps the selection.
TEST_F(PanelLauncherTest, ANoticeTheUserDidNotAskForNeverTakesTheSelection) {
    store->update([](settings::Settings& s) { s.includeExtensions = {"txt", "md"}; });
    controller->show();
    type(QStringLiteral("timer 1.5h"));
    ASSERT_TRUE(backend.publish({}));
    ASSERT_TRUE(session().notice().has_value()) << "the extension notice is listed";
    EXPECT_EQ(selectedRowId(), "timer.rejected");
    // Return on the timer's refusal beeps; it never opens the settings.
    beeps = 0;
    key(Qt::Key_Return);
    EXPECT_EQ(beeps, 1);
}

// One caption for each state of the list.
TEST_F(PanelLauncherTest, EachStateOfTheListHasOneCaption) {
    struct Case {
        const char* what;
        const char* query;
        bool suggestions;  // the setting
        std::vector<Hit> hits;
        std::optional<QString> countHeader;
        std::vector<std::string> listHeaders;
    };
    const Case cases[] = {
        {"file hits",
         "plan",
         false,
         {fileHit("/t/plan.md"), fileHit("/t/plan-b.txt")},
         QStringLiteral("2 results"),
         {}},
        {"no file, nothing else", "zqxv", false, {}, std::nullopt, {"No files match"}},
        {"no file, a calculator answer", "1/3", true, {}, std::nullopt, {"Results"}},
        {"a launcher mode", "calc 1/3", true, {}, std::nullopt, {}},
    };
    for (const Case& c : cases) {
        store->update([&](settings::Settings& s) { s.suggestions = c.suggestions; });
        controller->show();
        type(QString::fromLatin1(c.query));
        backend.publish(c.hits);
        const auto& header = session().resultHeader();
        EXPECT_EQ(header ? std::optional(header->title) : std::nullopt, c.countHeader) << c.what;
        EXPECT_EQ(listHeaders(), c.listHeaders) << c.what;
        controller->dismiss(false, false);
    }
}

// With nothing selected the footer offers no Return key: a photo question
// without a photo library lists nothing.
TEST_F(PanelLauncherTest, NothingSelectedOffersNoReturnKey) {
    controller->show();
    type(QStringLiteral("photos beach last summer"));
    ASSERT_TRUE(controller->resultsTable()->rows().empty());
    EXPECT_TRUE(peer(controller).footer()->returnHints().empty());
    EXPECT_TRUE(peer(controller).footer()->hintsView()->hints().empty());
}

// The list may cut an answer at its width; the row's tooltip and its
// accessible name hold it whole.
TEST_F(PanelLauncherTest, TheWholeAnswerIsInTheTooltipAndTheAccessibleName) {
    controller->show();
    type(QStringLiteral("calc 1/3"));
    ASSERT_EQ(peer(controller).launcherRows().size(), 1u);
    const LauncherRow& answer = peer(controller).launcherRows()[0];
    ASSERT_GT(answer.title.size(), 15u) << answer.title;
    const ResultsModel& model = controller->resultsTable()->model();
    const QString title = QString::fromStdString(answer.title);
    EXPECT_TRUE(model.data(model.index(0), Qt::ToolTipRole).toString().startsWith(title));
    EXPECT_TRUE(model.data(model.index(0), Qt::AccessibleTextRole).toString().startsWith(title));
}

}  // namespace
}  // namespace tarnix::panel
