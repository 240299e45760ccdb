// Photos mode in the panel: keys into the real controller with the real
// photo search and coordinator over a folder source the test answers for.
#include <gtest/gtest.h>

#include <QImage>
#include <QSignalSpy>
#include <QTest>

#include "chrome/search_field.h"
#include "engine_client/fake_search_backend.h"
#include "panel/panel_controller.h"
#include "panel/panel_test_home.h"
#include "photos/photo_stack.h"
#include "platform/window/fake_window_system.h"
#include "preview/ui/preview_pane.h"
#include "results/results_table.h"
#include "testing/fake_action_service.h"
#include "testing/fake_result_services.h"
#include "testing/panel_test_app.h"

namespace tarnix::panel {
namespace {

using launcher::LauncherRow;

// Holds each question's answer until the test gives it.
class HeldFolders final : public photos::PhotoFolderItems {
  public:
    void items(const photos::PhotoQuestion&, int, std::function<void(Result)> done) override {
        waiting.push_back(std::move(done));
    }
    void answer(std::vector<launcher::PhotoItem> found) {
        for (auto& done : std::exchange(waiting, {})) done({found, 0});
    }
    std::vector<std::function<void(Result)>> waiting;
};

class Runner final : public launcher::LauncherActionRunner {
  public:
    void perform(const LauncherRow& row) override { performed.push_back(row); }
    std::vector<LauncherRow> performed;
};

class PanelPhotosTest : public ::testing::Test, protected PanelTestHome {
  protected:
    PanelPhotosTest() {
        panelTestApp();
        PanelController::Options o;
        o.engine = &backend;
        o.store = store.get();
        o.windows = &windows;
        o.watchScreenLock = false;
        o.actions = &actions;
        o.results = &results;
        o.launcherRunner = &runner;
        o.photos = [this] {
            photos::PhotoStack::Options p;
            p.folder = paths.appSupportDir;
            p.folders = &folders;
            p.debounce = std::chrono::milliseconds(0);
            return std::make_unique<photos::PhotoStack>(p);
        };
        controller = std::make_unique<PanelController>(std::move(o));
        controller->show();
    }

    launcher::PhotoItem picture(const std::string& name, int daysAgo) const {
        const std::string path = tmp / name;
        QImage image(40, 30, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        image.save(QString::fromStdString(path));
        launcher::PhotoItem item;
        item.origin.value = launcher::PhotoOrigin::File{path};
        item.filename = name;
        item.place = "Pictures";
        item.date = std::chrono::system_clock::now() - std::chrono::hours(24 * daysAgo);
        return item;
    }
    void type(const QString& text) { QTest::keyClicks(controller->searchField(), text); }
    const std::vector<LauncherRow>& rows() const { return controller->launcherRows(); }
    // The run asks the folders on a later turn of the event loop.
    bool asked() {
        return QTest::qWaitFor([&] { return !folders.waiting.empty(); }, 5000);
    }

    engine_client::FakeSearchBackend backend;
    platform::FakeWindowSystem windows;
    FakeActionService actions;
    FakeResultServices results;
    Runner runner;
    HeldFolders folders;
    std::unique_ptr<PanelController> controller;
};

TEST_F(PanelPhotosTest, AQuestionSearchesThenListsPhotosThatOpenRevealAndPreview) {
    type("photos last week");
    ASSERT_FALSE(rows().empty());
    EXPECT_TRUE(rows().front().title.starts_with("Searching")) << rows().front().title;
    ASSERT_TRUE(asked());
    const launcher::PhotoItem beach = picture("beach.png", 2);
    const launcher::PhotoItem dinner = picture("dinner.png", 3);
    folders.answer({dinner, beach});
    ASSERT_TRUE(QTest::qWaitFor([&] { return rows().size() == 3; }, 5000));
    EXPECT_EQ(rows()[0].title, "2 photos from last week");
    EXPECT_EQ(rows()[0].subtitle, "Folders 2");
    EXPECT_EQ(rows()[1].id, beach.id());
    EXPECT_EQ(rows()[1].subtitle, "Pictures › beach.png");
    ASSERT_FALSE(actions.announced.empty());
    EXPECT_EQ(actions.announced.back().toStdString(), "2 photos from last week · Folders 2");

    // A selected photo previews its file.
    const std::vector<Row>& listed = controller->resultsTable()->rows();
    const auto at = std::find(listed.begin(), listed.end(), Row::suggestion(1));
    ASSERT_NE(at, listed.end());
    controller->resultsTable()->select(int(at - listed.begin()));
    ASSERT_TRUE(controller->session().selectedLauncherRow());
    EXPECT_EQ(controller->session().selectedLauncherRow()->id, beach.id());
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return controller->previewPane()->activeKindName() == QLatin1String("image"); },
        5000));

    QTest::keyClick(controller->searchField(), Qt::Key_Return);
    ASSERT_EQ(runner.performed.size(), 1u);
    const auto* open = runner.performed[0].action.get<launcher::LauncherAction::OpenPhoto>();
    ASSERT_TRUE(open && open->photo);
    EXPECT_EQ(open->photo->filename, "beach.png");

    QTest::keyClick(controller->searchField(), Qt::Key_Return,
                    Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_EQ(results.reveals.size(), 1u);
    EXPECT_EQ(results.reveals[0],
              std::vector<QUrl>{QUrl::fromLocalFile(QString::fromStdString(tmp / "beach.png"))});
}

// One keystroke, one new list: a list made twice would hand a screen reader
// a row that is gone before it reads it (an empty name).
TEST_F(PanelPhotosTest, AKeystrokeInPhotosModeMakesTheListOnce) {
    type("photos last wee");
    QSignalSpy resets(&controller->resultsTable()->model(), &QAbstractItemModel::modelReset);
    type("k");
    EXPECT_EQ(resets.count(), 1);
    EXPECT_TRUE(rows().front().title.starts_with("Searching"));
    ASSERT_TRUE(asked());
    folders.answer({picture("beach.png", 2)});
    ASSERT_TRUE(QTest::qWaitFor([&] { return rows().size() == 2; }, 5000));
    resets.clear();
    type(" ");  // the same question: nothing changes
    EXPECT_EQ(resets.count(), 0);
}

TEST_F(PanelPhotosTest, LeavingPhotosModeDropsTheSearchUnderWay) {
    type("photos yesterday");
    ASSERT_TRUE(asked());
    controller->replaceQuery(QStringLiteral("notes"));
    folders.answer({picture("late.png", 1)});
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_TRUE(rows().empty());
    EXPECT_FALSE(controller->resultsTable()->model().content().launcherRows);
}

}  // namespace
}  // namespace tarnix::panel
