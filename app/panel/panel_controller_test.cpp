#include "panel/panel_controller.h"
#include "panel/history_column.h"
#include "panel/panel_controller_test_peer.h"
#include "panel/selection_actions.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QDesktopServices>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <filesystem>
#include <fstream>
#include <map>

#include "chrome/search_chrome.h"
#include "chrome/search_field.h"
#include "core/test_support.h"
#include "engine_client/engine_client.h"
#include "engine_client/stored_roots.h"
#include "launcher/quiet_launcher_desktop.h"
#include "panel/action_service.h"
#include "panel/panel_geometry.h"
#include "panel/panel_stores.h"
#include "panel/panel_test_home.h"
#include "panel/result_context_menu.h"
#include "panel/tarnix_panel.h"
#include "platform/window/fake_window_system.h"
#include "preview/ui/preview_pane.h"
#include "preview/ui/text_host.h"
#include "results/query_presentation.h"
#include "results/results_table.h"
#include "style/list_style.h"
#include "testing/drawn_glyphs.h"
#include "testing/fake_settings_opener.h"
#include "testing/panel_test_app.h"
#include "usage/activity_history.h"

namespace tarnix::panel {
namespace {

using engine_client::EngineClient;
using engine_client::Hit;
using settings::Settings;

// A Quick Look window that is only a flag.
class RecordingQuickLook final : public QuickLookService {
  public:
    void toggle(std::vector<QUrl> u, int index) override {
        urls = std::move(u);
        shown = !shown && !urls.empty();
        if (!shown) Q_EMIT didClose();
        at = index;
    }
    void update(std::vector<QUrl> u, int index) override {
        urls = std::move(u);
        at = index;
    }
    void close() override {
        if (shown) Q_EMIT didClose();
        shown = false;
    }
    bool isVisible() const override { return shown; }
    std::vector<QUrl> urls;
    int at = -1;
    bool shown = false;
};

// Records what the panel asks of the file actions.
class RecordingActions final : public ActionService {
  public:
    ActionOutcome trash(const std::vector<QUrl>& urls) override {
        trashed.push_back(urls);
        return trashOutcome;
    }
    bool undo() override {
        ++undos;
        if (onUndo) onUndo();
        return canUndo;
    }
    ActionOutcome rename(const QUrl&, const QString&) override { return {}; }
    std::optional<ActionOutcome> renameInteractively(const QUrl&) override { return std::nullopt; }
    ActionOutcome addTag(const QString& name, const std::vector<QUrl>& urls) override {
        tagged.emplace_back(name, urls);
        return tagOutcome;
    }
    ActionOutcome removeTag(const QString& name, const std::vector<QUrl>& urls) override {
        return addTag("-" + name, urls);
    }
    std::optional<std::vector<QString>> tagsOf(const QUrl&) override {
        return std::vector<QString>{};
    }
    void copyPaths(const std::vector<QUrl>& urls) override { copied = urls; }
    void copyNames(const std::vector<QUrl>&) override {}
    void openInTerminal(const QUrl&) override {}
    void duplicate(const std::vector<QUrl>&) override {}
    std::vector<QUrl> relatedFiles(const QUrl&) override { return related; }
    QuickLookService& quickLookService() override { return quickLook; }
    void showNotice(const QString& message) override { notices.push_back(message); }
    void hideNotice() override { ++hides; }
    void announce(const QString& text) override { spoken.push_back(text); }

    ActionOutcome trashOutcome, tagOutcome;
    bool canUndo = true;
    int undos = 0, hides = 0;
    std::vector<std::vector<QUrl>> trashed;
    std::vector<std::pair<QString, std::vector<QUrl>>> tagged;
    std::vector<QUrl> copied;
    std::vector<QString> notices, spoken;
    std::vector<QUrl> related;
    RecordingQuickLook quickLook;
    std::function<void()> onUndo;  // what the undo puts back
};

// Records the launcher rows Return performs.
class RecordingRunner final : public launcher::LauncherActionRunner {
  public:
    void perform(const launcher::LauncherRow& row) override { performed.push_back(row.id); }
    std::vector<std::string> performed;
};

class PanelControllerTest : public ::testing::Test, protected PanelTestHome {
  protected:
    PanelControllerTest() {
        panelTestApp();
        tree = tmp / "tree";
        std::filesystem::create_directories(tmp / "tree/docs");
        for (const char* f : {"tree/docs/plan.md", "tree/docs/notes.txt", "tree/plan-b.txt"})
            std::ofstream(tmp / f) << "x";
        store->update([&](Settings& s) { s.roots = {{"tree", tree, true, false, std::nullopt}}; });
        windows.active = platform::ForeignWindow{0x4200007, 4242};
        makeEngineAndPanel();
    }

    // The program's order: the engine client first, then the panel.
    void makeEngineAndPanel() {
        controller.reset();
        engine.reset();
        EngineClient::Options o;
        o.store = store.get();
        o.followSaves = true;
        o.roots = &roots;
        o.appSupport = paths.appSupportDir;
        o.home = paths.home;
        o.pollInterval = std::chrono::milliseconds(5);
        engine = std::make_unique<EngineClient>(std::move(o));
        PanelController::Options c;
        c.engine = engine.get();
        c.store = store.get();
        c.windows = &windows;
        c.actions = &actions;
        c.launcherRunner = &runner;
        c.feedback = &beepCounter;
        controller = std::make_unique<PanelController>(std::move(c));
    }

    // A new controller on the ready engine, with launcher parts added.
    void remake(const std::function<void(PanelController::Options&)>& add) {
        engineReady();
        controller.reset();
        PanelController::Options c;
        c.engine = engine.get();
        c.store = store.get();
        c.windows = &windows;
        c.actions = &actions;
        c.feedback = &beepCounter;
        add(c);
        controller = std::make_unique<PanelController>(std::move(c));
    }
    void engineReady() {
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return engine->status().state == engine_client::TarnixIndexState::ready &&
                       engine->status().fileCount >= 4;
            },
            20000));
    }

    const std::vector<Hit>& shown() const { return controller->resultsTable()->hits(); }
    void type(const QString& text) { QTest::keyClicks(controller->searchField(), text); }
    void escape() { QTest::keyClick(controller->searchField(), Qt::Key_Escape); }

    std::string tree;
    engine_client::StoredRoots roots;
    std::unique_ptr<EngineClient> engine;
    platform::FakeWindowSystem windows;
    RecordingActions actions;
    RecordingRunner runner;
    int beeps = 0;
    CountedBeeps beepCounter{beeps};
    std::unique_ptr<PanelController> controller;
};

TEST_F(PanelControllerTest, ShowDismissAndTheRememberedQuery) {
    controller->show(1234);
    EXPECT_TRUE(controller->isVisible());
    EXPECT_EQ(peer(controller).previousWindow(), (platform::ForeignWindow{0x4200007, 4242}));
    ASSERT_FALSE(windows.prepared.empty());
    ASSERT_FALSE(windows.activations.empty());
    EXPECT_EQ(windows.activations.front().timestamp, 1234u);
    EXPECT_EQ(windows.activations.front().window, controller->panel()->winId());

    type(QStringLiteral("plan"));
    controller->dismiss(true, true);
    EXPECT_FALSE(controller->isVisible());
    EXPECT_EQ(peer(controller).queryToRestore(), QStringLiteral("plan"));

    // Our own window in front keeps the earlier one as the focus target.
    windows.active = platform::ForeignWindow{0x99, ::getpid()};
    controller->show();
    EXPECT_EQ(controller->searchField()->text(), QStringLiteral("plan"));
    EXPECT_FALSE(peer(controller).queryToRestore().has_value());
    EXPECT_EQ(peer(controller).previousWindow()->id, 0x4200007u);

    // A blank query is not remembered; the next show starts empty.
    controller->searchField()->setText(QStringLiteral("   "));
    controller->dismiss(false, true);
    EXPECT_FALSE(peer(controller).queryToRestore().has_value());
    controller->show();
    EXPECT_TRUE(controller->searchField()->text().isEmpty());

    controller->tearDown();
    EXPECT_FALSE(controller->isVisible());
    controller->show();
    EXPECT_FALSE(controller->isVisible());  // nothing after quit
}

TEST_F(PanelControllerTest, FooterSaysWhatToDoWithoutAFolderAndFollowsTheFirstOne) {
    // The client publishes before the panel exists.
    store->update([](Settings& s) { s.roots.clear(); });
    makeEngineAndPanel();
    EXPECT_EQ(peer(controller).footer()->statusLineText(),
              QStringLiteral("Error · Choose or enable a folder in Settings → Index to begin."));

    // A folder added (the first-run window, the Index tab): found without a restart.
    store->update([&](Settings& s) { s.roots = {{"tree", tree, true, false, std::nullopt}}; });
    store->save();
    engineReady();
    EXPECT_EQ(peer(controller).footer()->statusLineText().left(5), QStringLiteral("Ready"));
}

TEST_F(PanelControllerTest, EscapeClearsThenHides) {
    controller->show();
    type(QStringLiteral("notes"));
    escape();
    EXPECT_TRUE(controller->isVisible());
    EXPECT_TRUE(controller->searchField()->text().isEmpty());
    escape();
    EXPECT_FALSE(controller->isVisible());
    EXPECT_FALSE(peer(controller).queryToRestore().has_value());
}

TEST_F(PanelControllerTest, KeystrokesShowRankedHitsAndALateAnswerIsNeverShown) {
    engineReady();
    controller->show();
    QSignalSpy hits(engine.get(), &EngineClient::hitsChanged);
    type(QStringLiteral("notes"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !shown().empty() && shown()[0].basename == "notes.txt"; }, 5000));
    EXPECT_EQ(controller->resultsTable()->selection().all.size(), 1u);  // the best hit is selected
    EXPECT_EQ(peer(controller).footer()->nameText().isEmpty(), false);

    // The answer to a query typed just before the panel hides is dropped.
    type(QStringLiteral("x"));  // "notesx" now searching
    controller->dismiss(false, false);
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    ASSERT_FALSE(shown().empty());
    EXPECT_EQ(shown()[0].basename, "notes.txt");
    EXPECT_EQ(engine->lastQuery(), "notes");

    // show(query:) searches at once.
    controller->show(QStringLiteral("plan"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !shown().empty() && shown()[0].basename.starts_with("plan"); }, 5000));
}

// A search that finds no file, under no suggestion, offers to take the
// text elsewhere; a search that finds files does not.
TEST_F(PanelControllerTest, ASearchThatFindsNothingOffersToTakeTheTextElsewhere) {
    engineReady();
    controller->show();
    const auto suggestions = [&] {
        return controller->resultsTable()->model().content().suggestions;
    };
    type(QStringLiteral("zzqq & co"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !suggestions().empty() && suggestions()[0].id == "fallback.google"; }, 5000));
    EXPECT_EQ(controller->resultsTable()->model().content().suggestionsHeader,
              "No files match \u2014 use \u201Czzqq & co\u201D with\u2026");
    EXPECT_EQ(suggestions().size(), 3u) << "content and meaning search are off";

    controller->replaceQuery(QStringLiteral("notes"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !shown().empty() && shown()[0].basename == "notes.txt"; }, 5000));
    EXPECT_TRUE(suggestions().empty());
}

// A query and the names it finds are drawn as typed: "--" stays two
// hyphens in the field and in the list's names and paths.
TEST_F(PanelControllerTest, QueriesAndNamesAreDrawnCharacterForCharacter) {
    std::filesystem::create_directories(tree + "/old--drafts");
    std::ofstream(tree + "/old--drafts/report--final.txt") << "x";
    makeEngineAndPanel();  // a walk that finds them
    ASSERT_TRUE(QTest::qWaitFor([&] { return engine->status().fileCount >= 6; }, 20000));
    controller->show();
    type(QStringLiteral("report--final"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return shown().size() == 1 && shown()[0].basename == "report--final.txt"; }, 10000));
    const QLineEdit* field = controller->searchField();
    EXPECT_EQ(qt_test::drawnGlyphs(field->font(), field->text()),
              qt_test::characterGlyphs(field->font(), field->text()));
    const ListStyle style = currentListStyle();
    const QString name = QString::fromStdString(shown()[0].basename);
    const QString path = QString::fromStdString(shown()[0].path);
    for (const QFont& font : {style.title, style.titleMatch})
        EXPECT_EQ(qt_test::drawnGlyphs(font, name), qt_test::characterGlyphs(font, name));
    for (const QFont& font : {style.subtitle, style.subtitleMatch})
        EXPECT_EQ(qt_test::drawnGlyphs(font, path), qt_test::characterGlyphs(font, path));
}

// Ctrl+Z puts a trashed file back while the list offers to take its name
// elsewhere: once the index has it, the file replaces those offers and is
// selected, so Return opens it rather than searching the web.
TEST_F(PanelControllerTest, AFilePutBackReplacesTheOffersOfNoMatch) {
    engineReady();
    controller->show();
    const auto suggestions = [&] {
        return controller->resultsTable()->model().content().suggestions;
    };
    type(QStringLiteral("trash-me"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !suggestions().empty() && suggestions()[0].id == "fallback.google"; }, 5000));
    ASSERT_TRUE(controller->session().selectedLauncherRow());

    const std::string back = tree + "/trash-me.txt";
    actions.onUndo = [&] {
        std::ofstream(back) << "x";
        Q_EMIT actions.filesDidChange({QUrl::fromLocalFile(QString::fromStdString(back))});
    };
    QTest::keyClick(controller->searchField(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(actions.undos, 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown().size() == 1; }, 10000));
    EXPECT_EQ(shown()[0].basename, "trash-me.txt");
    EXPECT_TRUE(suggestions().empty());
    EXPECT_EQ(controller->resultsTable()->model().content().suggestionsHeader, "Results");
    EXPECT_FALSE(controller->session().selectedLauncherRow());
    ASSERT_EQ(controller->session().selection().all.size(), 1u);
    EXPECT_EQ(controller->session().selection().all[0].basename, "trash-me.txt");
}

// Ctrl+Delete trashes the selected files, a failure shows in the notice,
// Ctrl+Z undoes while there is a Trash to undo, Ctrl+C copies the paths (as
// do the context menu's items), and a tag change is spoken.
TEST_F(PanelControllerTest, FileCommandsOnTheSelection) {
    engineReady();
    controller->show();
    type(QStringLiteral("notes"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !shown().empty() && shown()[0].basename == "notes.txt"; }, 5000));
    const std::vector<QUrl> selected = controller->resultsTable()->selection().urls;
    ASSERT_EQ(selected.size(), 1u);

    QTest::keyClick(controller->searchField(), Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(actions.trashed, std::vector<std::vector<QUrl>>{selected});
    EXPECT_TRUE(actions.notices.empty());  // success: the file actions confirm themselves
    actions.trashOutcome.error = QStringLiteral("“notes.txt” could not be moved to the Trash");
    QTest::keyClick(controller->searchField(), Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(actions.notices, std::vector<QString>{actions.trashOutcome.error});

    QTest::keyClick(controller->searchField(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(actions.undos, 1);
    QTest::keyClick(controller->searchField(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(actions.copied, selected);
    // The context menu's Copy Path and Move to Trash are the same commands.
    actions.copied.clear();
    controller->contextMenu()->menuCopyPaths();
    EXPECT_EQ(actions.copied, selected);
    controller->contextMenu()->menuTrash();
    EXPECT_EQ(actions.trashed.size(), 3u);

    actions.spoken.clear();  // the result counts spoken so far
    actions.tagOutcome.changed = selected;
    peer(controller).selectionActions().applyTag(QStringLiteral("Red"), false);
    actions.tagOutcome = {{}, QStringLiteral("AccessDenied")};
    peer(controller).selectionActions().applyTag(QStringLiteral("Red"), true);
    EXPECT_EQ(actions.spoken,
              (std::vector<QString>{"Added tag Red to 1 item", "Could not change tag Red"}));
    EXPECT_EQ(beeps, 1) << "the refused tag alone beeps";
    EXPECT_EQ(actions.tagged.back().first, "-Red");

    controller->tearDown();
    EXPECT_EQ(actions.hides, 1);
}

// The texts of the menu that pops up next, read and then closed.
std::shared_ptr<std::vector<std::pair<QString, bool>>> readNextMenu() {
    auto items = std::make_shared<std::vector<std::pair<QString, bool>>>();
    QTimer::singleShot(0, [items] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (menu == nullptr) return;
        for (QAction* a : menu->actions())
            if (!a->isSeparator()) items->emplace_back(a->text(), a->isEnabled());
        menu->close();
    });
    return items;
}

// The number of results is spoken when it changes; Quick Look follows the
// selection and keeps the panel up; the related-files menu lists what the
// file actions found, or says there is nothing.
TEST_F(PanelControllerTest, ResultCountQuickLookAndRelatedFiles) {
    engineReady();
    controller->show();
    type(QStringLiteral("plan"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown().size() == 2; }, 5000));
    ASSERT_FALSE(actions.spoken.empty());
    EXPECT_EQ(actions.spoken.back(), "2 results");
    const std::size_t spokenBefore = actions.spoken.size();
    QSignalSpy again(engine.get(), &EngineClient::hitsChanged);
    peer(controller).searchEngine(QStringLiteral("plan"));
    ASSERT_TRUE(again.wait(5000));
    EXPECT_EQ(actions.spoken.size(), spokenBefore);  // the same count stays silent

    const std::vector<QUrl> first = controller->resultsTable()->selection().urls;
    ASSERT_EQ(first.size(), 1u);
    peer(controller).selectionActions().toggleQuickLook();
    EXPECT_TRUE(actions.quickLook.shown);
    EXPECT_EQ(actions.quickLook.urls, first);
    EXPECT_EQ(actions.quickLook.at, 0);
    controller->panel()->events()->focusLost();  // Quick Look took the focus
    EXPECT_TRUE(controller->isVisible());
    controller->resultsTable()->moveSelection(1, false);
    EXPECT_EQ(actions.quickLook.urls, controller->resultsTable()->selection().urls);
    EXPECT_NE(actions.quickLook.urls, first);
    Q_EMIT actions.quickLook.indexDidChange(0);  // the row of that item is selected
    EXPECT_EQ(controller->resultsTable()->selection().urls, actions.quickLook.urls);
    peer(controller).selectionActions().toggleQuickLook();
    EXPECT_FALSE(actions.quickLook.shown);

    auto items = readNextMenu();
    peer(controller).selectionActions().showRelatedFiles();
    const QString name = controller->resultsTable()->selection().urls.front().fileName();
    EXPECT_EQ(*items,
              (std::vector<std::pair<QString, bool>>{{"No related files for " + name, false}}));
    actions.related = {QUrl::fromLocalFile(QString::fromStdString(tree + "/docs/notes.txt"))};
    items = readNextMenu();
    peer(controller).selectionActions().showRelatedFiles();
    EXPECT_EQ(*items, (std::vector<std::pair<QString, bool>>{{"notes.txt", true}}));

    peer(controller).selectionActions().toggleQuickLook();
    controller->tearDown();
    EXPECT_FALSE(actions.quickLook.shown);  // closed with the panel
}

// A file the actions removed leaves the list once the index has taken the
// change in, though the search right after the change still found it.
TEST_F(PanelControllerTest, ChangedFilesLeaveTheListOnceIndexed) {
    engineReady();
    controller->show();
    type(QStringLiteral("plan"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown().size() == 2; }, 5000));
    const std::string gone = tree + "/plan-b.txt";
    std::filesystem::remove(gone);
    Q_EMIT actions.filesDidChange({QUrl::fromLocalFile(QString::fromStdString(gone))});
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown().size() == 1; }, 10000));
    EXPECT_EQ(shown()[0].basename, "plan.md");
}

TEST_F(PanelControllerTest, StoredBodiesRunAShownFileSearchAgain) {
    engineReady();
    controller->show();
    type(QStringLiteral("plan"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown().size() == 2; }, 5000));
    const auto before = engine->status().fileCount;
    std::ofstream(tree + "/plan-c.txt") << "c";
    // The index has the new file; the list shows it only once asked again.
    ASSERT_TRUE(QTest::qWaitFor([&] { return engine->status().fileCount > before; }, 10000));
    QCoreApplication::processEvents();
    EXPECT_EQ(shown().size(), 2u);
    controller->contentDidChange();
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown().size() == 3; }, 5000));
    // A launcher mode keeps its own rows.
    controller->replaceQuery(QStringLiteral("clip plan"));
    controller->contentDidChange();
    QCoreApplication::processEvents();
    ASSERT_EQ(controller->resultsTable()->rows().size(), 1u);
    EXPECT_EQ(controller->resultsTable()->model().launcherAt(0)->id, "clip.off");
}

TEST_F(PanelControllerTest, LauncherModesTakeTheListFromFileHits) {
    engineReady();
    controller->show();
    type(QStringLiteral("clip plan"));
    EXPECT_EQ(controller->launcherMode().kind, launcher::LauncherMode::Case::clipboard);
    EXPECT_EQ(controller->searchField()->placeholderText(), QStringLiteral("Clipboard history"));
    // The history is off by default: its one row says so.
    const auto onlyTheOffRow = [&] {
        const auto& rows = controller->resultsTable()->rows();
        return rows.size() == 1 && controller->resultsTable()->model().launcherAt(0) != nullptr &&
               controller->resultsTable()->model().launcherAt(0)->id == "clip.off";
    };
    EXPECT_TRUE(onlyTheOffRow());
    // No file search runs in a launcher mode, and file answers are not shown.
    engine->search("plan");
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_TRUE(onlyTheOffRow());
    controller->replaceQuery(QStringLiteral("plan"));
    EXPECT_TRUE(controller->launcherMode().isFiles());
    EXPECT_EQ(controller->searchField()->placeholderText(), QStringLiteral("Search files"));
}

TEST_F(PanelControllerTest, EmptyQueryWithoutRecentsShowsAnEmptyList) {
    store->update([](Settings& s) { s.showRecents = false; });
    controller->show();
    type(QStringLiteral("a"));
    QTest::keyClick(controller->searchField(), Qt::Key_Backspace);
    QCoreApplication::processEvents();
    EXPECT_TRUE(shown().empty());
}

TEST_F(PanelControllerTest, ClickOutsideHidesUnlessPinned) {
    controller->show();
    controller->panel()->events()->focusLost();
    EXPECT_TRUE(controller->isVisible());  // judged after this turn of the event loop
    QCoreApplication::processEvents();
    EXPECT_FALSE(controller->isVisible());
    store->update([](Settings& s) { s.overlayPinned = true; });
    controller->show();
    controller->panel()->events()->focusLost();
    QCoreApplication::processEvents();
    EXPECT_TRUE(controller->isVisible());

    // Losing the focus because an open hid the panel keeps no query.
    store->update([](Settings& s) { s.overlayPinned = false; });
    type(QStringLiteral("plan"));
    controller->dismiss(false, false);
    controller->panel()->events()->focusLost();
    QCoreApplication::processEvents();
    EXPECT_FALSE(peer(controller).queryToRestore().has_value());
}

// Stands in for the desktop's opener: the file URLs QDesktopServices is
// asked to open land here instead of in xdg-open.
class FileUrlRecorder : public QObject {
    Q_OBJECT
  public:
    FileUrlRecorder() { QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "openFile"); }
    ~FileUrlRecorder() override { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }
    std::vector<QString> opened;
  public Q_SLOTS:
    void openFile(const QUrl& url) { opened.push_back(url.toLocalFile()); }
};

// What another program asks to open (a tarnix://open link) is not the
// user's choice: it leaves the ranking, the recent paths and the history as
// they were.
TEST_F(PanelControllerTest, OpenHandsAnExistingFileToTheDesktopWithoutRecordingIt) {
    engineReady();
    FileUrlRecorder desktop;
    const auto lead = [&] {
        std::map<std::string, int> scores;
        for (const Hit& h : engine->hits("lan")) scores[h.basename] = h.score;
        return scores["plan.md"] - scores["plan-b.txt"];
    };
    ASSERT_EQ(lead(), 0);

    const QString plan = QString::fromStdString(tree + "/docs/plan.md");
    EXPECT_TRUE(controller->open(plan));
    EXPECT_EQ(desktop.opened, std::vector<QString>{plan});
    EXPECT_EQ(lead(), 0);
    EXPECT_FALSE(controller->isVisible());  // opening neither shows nor hides the panel

    const QString missing = QString::fromStdString(tree + "/docs/gone.md");
    EXPECT_FALSE(controller->open(missing));
    EXPECT_EQ(desktop.opened.size(), 1u);  // never handed to the desktop
}

// Return performs the launcher row's action: the selected row, else in a
// launcher mode its first row; on a file it opens the file instead.
TEST_F(PanelControllerTest, ReturnRunsLauncherRowsAndOpensFiles) {
    engineReady();
    FileUrlRecorder desktop;
    controller->show();
    QLineEdit* field = controller->searchField();
    type(QStringLiteral("= 2+3"));
    ASSERT_EQ(peer(controller).launcherRows().size(), 1u);
    EXPECT_EQ(peer(controller).launcherRows()[0].title, "5");
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(runner.performed, std::vector<std::string>{"calc.result"});

    // Nothing selected in a launcher mode: the first row.
    controller->replaceQuery(QStringLiteral("clip"));
    controller->resultsTable()->select(-1);
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(runner.performed.back(), "clip.off");

    // Files mode: the calculator's answer is the first suggestion, selected.
    controller->replaceQuery(QStringLiteral("2*21"));
    ASSERT_NE(controller->resultsTable()->selectedLauncherRow(), std::nullopt);
    EXPECT_EQ(controller->resultsTable()->selectedLauncherRow()->id, "calc.inline");
    EXPECT_EQ(controller->resultsTable()->selectedLauncherRow()->title, "42");
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(runner.performed.back(), "calc.inline");

    // A file selected: Return opens it and performs nothing.
    controller->replaceQuery(QStringLiteral("notes"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !shown().empty() && shown()[0].basename == "notes.txt"; }, 5000));
    ASSERT_FALSE(controller->resultsTable()->selection().all.empty());
    const std::size_t performed = runner.performed.size();
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(runner.performed.size(), performed);
    EXPECT_EQ(desktop.opened,
              std::vector<QString>{QString::fromStdString(tree + "/docs/notes.txt")});
}

// Keyboard commands, the chips and the places.

// In the clipboard mode Ctrl+P pins the selected entry and the Trash key
// removes it, asking first when it is pinned; files are not touched.
TEST_F(PanelControllerTest, ClipboardRowsArePinnedAndRemovedFromTheKeyboard) {
    struct History final : launcher::ClipboardSource, launcher::ClipboardEdits {
        std::vector<launcher::ClipboardEntry> matching(std::string_view) const override {
            return entries;
        }
        std::optional<bool> isPinned(const settings::Uuid& id) const override {
            for (const auto& e : entries)
                if (e.id == id) return e.pinned;
            return std::nullopt;
        }
        void togglePin(const settings::Uuid& id) override {
            for (auto& e : entries)
                if (e.id == id) e.pinned = !e.pinned;
        }
        void remove(const settings::Uuid& id) override {
            std::erase_if(entries, [&](const auto& e) { return e.id == id; });
        }
        std::vector<launcher::ClipboardEntry> entries{
            {settings::Uuid::random(), "first", std::chrono::system_clock::now(), false,
             std::nullopt},
            {settings::Uuid::random(), "second", std::chrono::system_clock::now(), false,
             std::nullopt}};
    } history;
    store->update([](settings::Settings& s) { s.clipboardHistory = true; });
    remake([&](PanelController::Options& c) {
        c.launcherSources.clipboard = &history;
        c.launcherModules.clipboardEdits = &history;
    });
    controller->show();
    controller->replaceQuery(QStringLiteral("clip "));
    ASSERT_EQ(peer(controller).launcherRows().size(), 2u);

    QTest::keyClick(controller->searchField(), Qt::Key_P, Qt::ControlModifier);
    EXPECT_TRUE(history.entries[0].pinned);
    EXPECT_EQ(peer(controller).launcherRows()[0].accessory, "pinned")
        << "the rows show the new pin at once";

    // A pinned entry asks first; Cancel keeps it.
    QTimer::singleShot(0, [] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
            box->reject();
    });
    QTest::keyClick(controller->searchField(), Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(history.entries.size(), 2u);
    // The panel loses the focus once more as the window manager hands the
    // keyboard back from the closed box: that is no click outside.
    controller->panel()->events()->focusLost();
    QCoreApplication::processEvents();
    EXPECT_TRUE(controller->isVisible()) << "the panel stays after the box closed";

    QTest::keyClick(controller->searchField(), Qt::Key_Down);
    QTest::keyClick(controller->searchField(), Qt::Key_Delete, Qt::ControlModifier);
    ASSERT_EQ(history.entries.size(), 1u);
    EXPECT_EQ(history.entries[0].text, "first");
    EXPECT_TRUE(actions.trashed.empty()) << "the Trash key meant the entry, not files";
}

// A plug-in row runs over the files that were selected when the launcher
// mode began, kept while the text moves from one launcher mode to another;
// the panel's own performer reaches the plug-in module.
TEST_F(PanelControllerTest, PluginRunsOverTheSelectionTakenWhenTheModeBegan) {
    struct Plugins final : launcher::PluginSource, launcher::PluginRuns {
        QSet<QString> enabledPrefixes() const override { return {QStringLiteral("gh")}; }
        std::optional<launcher::PluginInfo> plugin(std::string_view prefix) const override {
            if (prefix != "gh") return std::nullopt;
            return launcher::PluginInfo{"GitHub", std::nullopt, "/plugins/gh"};
        }
        std::vector<launcher::PluginCommand> enabledCommands() const override {
            return {{"GitHub", "gh"}};
        }
        std::optional<std::string> pluginName(const std::string& prefix) const override {
            return prefix == "gh" ? std::optional<std::string>("GitHub") : std::nullopt;
        }
        void run(const std::string&, const std::string& query,
                 const std::vector<std::string>& paths,
                 std::function<void(launcher::LauncherOutcome)> done) override {
            runs.emplace_back(query, paths);
            done({"GitHub done", false});
        }
        std::vector<std::pair<std::string, std::vector<std::string>>> runs;
    } plugins;
    launcher::QuietLauncherDesktop desktop;
    remake([&](PanelController::Options& c) {
        c.launcherSources.plugins = &plugins;
        c.launcherDesktop = &desktop;
        c.launcherModules.plugins = &plugins;
    });
    controller->show();
    type(QStringLiteral("notes"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !shown().empty() && shown()[0].basename == "notes.txt"; }, 5000));
    controller->replaceQuery(QStringLiteral("clip"));
    controller->replaceQuery(QStringLiteral(">GH  open issues"));
    ASSERT_EQ(peer(controller).launcherRows().size(), 1u);
    EXPECT_EQ(peer(controller).launcherRows()[0].id, "plugin./plugins/gh");
    QTest::keyClick(controller->searchField(), Qt::Key_Return);
    ASSERT_EQ(plugins.runs.size(), 1u);
    EXPECT_EQ(plugins.runs[0].first, "open issues");
    EXPECT_EQ(plugins.runs[0].second, std::vector<std::string>{tree + "/docs/notes.txt"});
    EXPECT_EQ(peer(controller).footer()->nameText(), QStringLiteral("GitHub done"));
    EXPECT_EQ(actions.spoken.back(), QStringLiteral("GitHub done"));
    EXPECT_TRUE(controller->isVisible()) << "a plug-in run leaves the panel open";
}

// A system action opened from the history runs through the same flow as its
// suggestion row (which asks first where it must), under the row's id.
TEST_F(PanelControllerTest, HistoryRunsItsSystemActionsByName) {
    struct System final : launcher::SystemActions {
        void run(launcher::SystemAction action, const std::string& rowId) override {
            ran.emplace_back(action, rowId);
        }
        std::vector<std::pair<launcher::SystemAction, std::string>> ran;
    } system;
    remake([&](PanelController::Options& c) { c.launcherModules.system = &system; });
    const auto entry = [](const std::string& target) {
        actions::ActivityEntry e;
        e.kind = actions::ActivityEntry::Kind::action;
        e.target = target;
        return e;
    };
    peer(controller).history().openEntry(entry("lockScreen"));
    peer(controller).history().openEntry(entry("noSuchAction"));
    ASSERT_EQ(system.ran.size(), 1u);
    EXPECT_EQ(system.ran[0].first, launcher::SystemAction::lockScreen);
    EXPECT_EQ(system.ran[0].second, "action:lockScreen");
}

// Ctrl+, is a command only when the program has a settings window; then it
// opens it and types nothing.
// Ctrl+, opens the settings window and Ctrl+Q quits, as the tray menu
// names them, from the field and from the list alike.
TEST_F(PanelControllerTest, CtrlCommaOpensTheSettingsWindowAndCtrlQQuits) {
    EXPECT_EQ(peer(controller).commands().find("app.settings"), nullptr);
    EXPECT_EQ(peer(controller).commands().find("app.quit"), nullptr);
    controller.reset();
    FakeSettingsOpener settings;
    PanelController::Options c;
    c.engine = engine.get();
    c.store = store.get();
    c.windows = &windows;
    c.settings = &settings;
    controller = std::make_unique<PanelController>(std::move(c));
    controller->show();
    QTest::keyClick(controller->searchField(), Qt::Key_Comma, Qt::ControlModifier);
    EXPECT_EQ(settings.opened, std::vector<std::string>{"general"});
    EXPECT_TRUE(controller->searchField()->text().isEmpty());

    EXPECT_EQ(settings.quits, 0);
    QTest::keyClick(controller->searchField(), Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(settings.quits, 1);
    EXPECT_TRUE(controller->searchField()->text().isEmpty());
    controller->resultsTable()->tableView()->setFocus();
    QTest::keyClick(controller->resultsTable()->tableView(), Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(settings.quits, 2);
}

// Keys go through the panel's own handler first: Ctrl+\ and Ctrl+Shift+P
// belong to the panel, the rest become the field's commands, which the
// command table runs; a key whose command is not registered does nothing.

TEST_F(PanelControllerTest, KeysReachTheirCommands) {
    engineReady();
    std::vector<std::string> calls;
    PanelCommandTable& t = peer(controller).commands();
    for (const auto& [id, name] :
         std::vector<std::pair<std::string, std::string>>{{"panel.history", "history"},
                                                          {"panel.pin", "pin"},
                                                          {"result.openInEditor", "editor"},
                                                          {"result.reveal", "reveal"},
                                                          {"result.contextMenu", "menu"},
                                                          {"result.info", "why"}})
        ASSERT_TRUE(t.setAction(id, [&calls, name = name](const SearchCommand&) {
            calls.push_back(name);
        })) << id;
    std::vector<std::vector<QUrl>> looked;
    ASSERT_TRUE(t.setAction("result.quickLook", [&](const SearchCommand&) {
        looked.push_back(controller->resultsTable()->selection().urls);
    }));
    controller->show();
    type(QStringLiteral("notes"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !shown().empty() && shown()[0].basename == "notes.txt"; }, 5000));
    QLineEdit* field = controller->searchField();
    QTest::keyClick(field, Qt::Key_Backslash, Qt::ControlModifier);
    QTest::keyClick(field, Qt::Key_P, Qt::ControlModifier | Qt::ShiftModifier);
    QTest::keyClick(field, Qt::Key_Return, Qt::ControlModifier);
    QTest::keyClick(field, Qt::Key_Return, Qt::ControlModifier | Qt::ShiftModifier);
    QTest::keyClick(field, Qt::Key_Menu);
    QTest::keyClick(field, Qt::Key_F10, Qt::ShiftModifier);
    QTest::keyClick(field, Qt::Key_I, Qt::ControlModifier);
    ASSERT_TRUE(
        t.setAction("preview.findNext", [&](const SearchCommand&) { calls.push_back("next"); }));
    QTest::keyClick(field, Qt::Key_G, Qt::ControlModifier);  // no find in the preview: nothing
    PanelCommand findNext = *t.find("preview.findNext");
    findNext.enabled = [] { return true; };
    t.add(findNext);
    QTest::keyClick(field, Qt::Key_G, Qt::ControlModifier);
    EXPECT_EQ(calls, (std::vector<std::string>{"history", "pin", "editor", "reveal", "menu", "menu",
                                               "why", "next"}));
    EXPECT_EQ(field->text(), QStringLiteral("notes"));  // none of them typed

    // Space types in the field and opens Quick Look from the list.
    QTest::keyClick(field, Qt::Key_Space);
    EXPECT_EQ(field->text(), QStringLiteral("notes "));
    EXPECT_TRUE(looked.empty());
    QWidget* list = controller->resultsTable()->tableView();
    list->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == list; }, 5000));
    QTest::keyClick(list, Qt::Key_Space);
    ASSERT_EQ(looked.size(), 1u);
    EXPECT_EQ(looked[0], controller->resultsTable()->selection().urls);
}

TEST_F(PanelControllerTest, HomeEndAndPagesSkipHeaders) {
    engineReady();
    controller->show();
    type(QStringLiteral("plan"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown().size() >= 2; }, 5000));
    ResultsTable* list = controller->resultsTable();
    const std::vector<Row>& rows = list->rows();
    int last = -1, first = -1;
    for (int i = 0; i < int(rows.size()); ++i)
        if (rows[std::size_t(i)].selectable()) {
            if (first < 0) first = i;
            last = i;
        }
    QLineEdit* field = controller->searchField();
    QTest::keyClick(field, Qt::Key_End);
    EXPECT_EQ(list->selectedRow(), last);
    QTest::keyClick(field, Qt::Key_Home);
    EXPECT_EQ(list->selectedRow(), first);
    QTest::keyClick(field, Qt::Key_PageUp);  // from the first row it stays
    EXPECT_EQ(list->selectedRow(), first);
    QTest::keyClick(field, Qt::Key_PageDown);  // fewer rows than a page: the last
    EXPECT_EQ(list->selectedRow(), last);
    // A veto keeps the selection.
    list->selectionWillChange = [] { return false; };
    QTest::keyClick(field, Qt::Key_PageUp);
    EXPECT_EQ(list->selectedRow(), last);
}

// Tab puts the selected file's name in place of the word at the caret.
TEST_F(PanelControllerTest, TabCompletesFromTheSelection) {
    engineReady();
    controller->show();
    type(QStringLiteral("note"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !shown().empty() && shown()[0].basename == "notes.txt"; }, 5000));
    QTest::keyClick(controller->searchField(), Qt::Key_Tab);
    EXPECT_EQ(controller->searchField()->text(), QStringLiteral("notes.txt"));
    if (QApplication::focusWidget() == controller->searchField()) {
        EXPECT_EQ(controller->searchField()->cursorPosition(), 9);
    }
}

// Removing a chip cuts its term out of the query and closes the gap.
TEST_F(PanelControllerTest, ChipRemovalEditsTheQueryExactly) {
    controller->show();
    struct Case {
        QString query;
        int chip;
        QString expected;
    };
    const std::vector<Case> cases{
        {QStringLiteral("plan ext:md !kind:dir"), 0, QStringLiteral("plan !kind:dir")},
        {QStringLiteral("plan ext:md !kind:dir"), 1, QStringLiteral("plan ext:md")},
        {QStringLiteral("\"big plan\"  in:\"/my docs\"   draft"), 0,
         QStringLiteral("\"big plan\" draft")},
        {QStringLiteral("ext:md"), 0, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query.toStdString());
        controller->replaceQuery(c.query);
        const auto chips = peer(controller).filterChips()->chips();
        ASSERT_GT(chips.size(), std::size_t(c.chip));
        chips[std::size_t(c.chip)]->click();
        EXPECT_EQ(controller->searchField()->text(), c.expected);
        EXPECT_EQ(peer(controller).filterChips()->chips().size(),
                  QueryPresentation::filters(c.expected).size());
    }
}

// Ctrl+1 to Ctrl+3 insert the saved places; a missing one is reported.
TEST_F(PanelControllerTest, SavedPlacesOneToThree) {
    std::filesystem::create_directories(tmp / "repo/.git");
    std::filesystem::create_directories(tmp / "repo/src");
    std::filesystem::create_directories(tmp / "My Docs");
    const QString repoSrc = QString::fromStdString(tmp / "repo/src");
    const QString docs = QString::fromStdString(tmp / "My Docs");
    peer(controller).places().remember(repoSrc);
    peer(controller).places().remember(docs);
    controller->show();
    QLineEdit* field = controller->searchField();
    type(QStringLiteral("plan"));
    QTest::keyClick(field, Qt::Key_1, Qt::ControlModifier);
    EXPECT_EQ(field->text(), QStringLiteral("plan in:\"") + docs + u'"');
    QTest::keyClick(field, Qt::Key_2, Qt::ControlModifier);
    EXPECT_EQ(field->text(), QStringLiteral("plan in:\"") + docs + QStringLiteral("\" repo:src"));
    QTest::keyClick(field, Qt::Key_2, Qt::ControlModifier);  // already there: unchanged
    EXPECT_EQ(field->text(), QStringLiteral("plan in:\"") + docs + QStringLiteral("\" repo:src"));
    QTest::keyClick(field, Qt::Key_3, Qt::ControlModifier);
    ASSERT_FALSE(actions.spoken.empty());
    EXPECT_EQ(actions.spoken.back(), QStringLiteral("No saved place for Ctrl+3"));
    EXPECT_EQ(beeps, 1);
    QTest::keyClick(field, Qt::Key_Exclam, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(field->text(), QStringLiteral("plan in:\"") + docs + QStringLiteral("\" repo:src"));
    EXPECT_TRUE(PanelControllerTestPeer::directoryIsRepository(repoSrc));
    EXPECT_FALSE(PanelControllerTestPeer::directoryIsRepository(docs));
}

TEST_F(PanelControllerTest, ClearingTheContextFilter) {
    controller->show();
    controller->replaceQuery(QStringLiteral("alpha in:. beta"));
    peer(controller).clearContextFilter();
    EXPECT_EQ(controller->searchField()->text(), QStringLiteral("alpha beta"));
    controller->replaceQuery(QStringLiteral(" alpha  repo:. in:.  beta"));
    peer(controller).clearContextFilter();
    EXPECT_EQ(controller->searchField()->text(), QStringLiteral("alpha beta"));
    // Without context terms the text stays as typed, spacing included.
    controller->replaceQuery(QStringLiteral("alpha   ext:md "));
    peer(controller).clearContextFilter();
    EXPECT_EQ(controller->searchField()->text(), QStringLiteral("alpha   ext:md "));
    // The context folder's own filter counts as a context term.
    const QString folder = QString::fromStdString(tree);
    peer(controller).setCurrentContextPath(folder);
    EXPECT_FALSE(peer(controller).placesChip()->isHidden());
    peer(controller).placesChip()->openButton()->click();
    EXPECT_EQ(controller->searchField()->text(), QStringLiteral("alpha   ext:md in:."));
    controller->replaceQuery(QStringLiteral("a in:") + folder);
    peer(controller).placesChip()->clearButton()->click();
    EXPECT_EQ(controller->searchField()->text(), QStringLiteral("a"));
}

// Escape peels one layer at a time: the help, the query, the panel.
TEST_F(PanelControllerTest, EscapeClosesTheHelpFirst) {
    controller->show();
    type(QStringLiteral("notes"));
    peer(controller).showSearchHelp();
    ASSERT_NE(peer(controller).helpPopover(), nullptr);
    EXPECT_TRUE(peer(controller).helpPopover()->isVisible());
    peer(controller).dismissSearch();
    EXPECT_EQ(peer(controller).helpPopover(), nullptr);
    EXPECT_EQ(controller->searchField()->text(), QStringLiteral("notes"));
    peer(controller).dismissSearch();
    EXPECT_TRUE(controller->searchField()->text().isEmpty());
    EXPECT_TRUE(controller->isVisible());
    peer(controller).dismissSearch();
    EXPECT_FALSE(controller->isVisible());
}

// The header counts the results and re-sorts them.
TEST_F(PanelControllerTest, ResultHeaderCountsAndSorts) {
    engineReady();
    controller->show();
    type(QStringLiteral("plan"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown().size() >= 2; }, 5000));
    ASSERT_TRUE(controller->session().resultHeader().has_value());
    const QString title = controller->session().resultHeader()->title;
    EXPECT_TRUE(title.endsWith(QStringLiteral("results")) ||
                title.startsWith(QStringLiteral("Showing")));
    ResultHeaderView* header = peer(controller).resultHeader();
    header->popup()->setCurrentIndex(1);
    Q_EMIT header->popup()->activated(1);
    EXPECT_EQ(controller->session().sort(), ResultSort::name);
    EXPECT_EQ(shown(), sortHits(engine->hits(), ResultSort::name));
    type(QStringLiteral(" ext:"));
    EXPECT_FALSE(peer(controller).filterChips()->isHidden());
}

// Ctrl+E starts editing the previewed text file, Ctrl+S saves it (also from
// inside the editor), Ctrl+E stops; a preview that cannot be edited is
// refused in the footer, spoken and beeped.
TEST_F(PanelControllerTest, PreviewEditingStartsSavesAndStops) {
    engineReady();
    // The empty field lists nothing, so nothing is selected at first.
    store->update([](Settings& s) { s.showRecents = false; });
    controller->show();
    preview::PreviewPane* pane = peer(controller).previewPane();
    const auto rendered = [&](const char* kind) {
        return QTest::qWaitFor(
            [&] {
                return pane->renderedPreviewId() == pane->previewId() &&
                       pane->activeKindName() == QLatin1String(kind);
            },
            5000);
    };
    ASSERT_TRUE(rendered("card"));  // nothing selected yet
    QTest::keyClick(controller->searchField(), Qt::Key_E, Qt::ControlModifier);
    EXPECT_FALSE(pane->isEditing());
    ASSERT_FALSE(actions.spoken.empty());
    EXPECT_EQ(actions.spoken.back(), "This kind of file cannot be edited in Tarnix");
    EXPECT_EQ(beeps, 1);

    type(QStringLiteral("notes"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !shown().empty() && shown()[0].basename == "notes.txt"; }, 5000));
    ASSERT_TRUE(rendered("text"));
    QTest::keyClick(controller->searchField(), Qt::Key_E, Qt::ControlModifier);
    ASSERT_TRUE(pane->isEditing());
    EXPECT_EQ(actions.spoken.back(), "Editing preview. Ctrl+S to save, Ctrl+E to stop.");

    QWidget* editor = pane->textHost()->textView();
    QTest::keyClicks(editor, QStringLiteral("y"));
    EXPECT_TRUE(pane->isDirty());
    QTest::keyClick(editor, Qt::Key_S, Qt::ControlModifier);
    EXPECT_FALSE(pane->isDirty());
    EXPECT_EQ(actions.spoken.back(), "Saved");
    std::ifstream saved(tree + "/docs/notes.txt");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(saved), {}), "yx");

    QTest::keyClick(editor, Qt::Key_E, Qt::ControlModifier);
    EXPECT_FALSE(pane->isEditing());
    EXPECT_EQ(actions.spoken.back(), "Stopped editing preview");
}

TEST(PanelGeometryTest, SplitPosition) {
    EXPECT_EQ(splitPosition(500, 0.42), 280);
    EXPECT_EQ(splitPosition(1200, 0.42), 504);
    EXPECT_EQ(splitPosition(1, 0.42), 280);
    EXPECT_EQ(splitPosition(700, 0.9), 380);  // the preview keeps 320
}

}  // namespace
}  // namespace tarnix::panel

#include "panel_controller_test.moc"
