// Photos mode in the panel: keys into the real controller with the real
// photo search and coordinator over a folder source the test answers for.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QDateTime>
#include <QImage>
#include <QSignalSpy>
#include <QTest>

#include <fstream>

#include <exiv2/exiv2.hpp>

#include "chrome/search_field.h"
#include "engine_client/fake_search_backend.h"
#include "panel/panel_controller.h"
#include "panel/panel_controller_test_peer.h"
#include "panel/panel_test_home.h"
#include "photos/photo_capture_date_reader.h"
#include "photos/photo_paper_fixtures.h"
#include "photos/photo_stack.h"
#include "photos/photo_test_engine.h"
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

// What the panel asks of the rest of the program, recorded.
struct PanelServices {
    PanelController::Options options(engine_client::SearchBackend* engine,
                                     settings::SettingsStore* store) {
        PanelController::Options o;
        o.engine = engine;
        o.store = store;
        o.windows = &windows;
        o.watchScreenLock = false;
        o.actions = &actions;
        o.results = &results;
        o.launcherRunner = &runner;
        return o;
    }
    platform::FakeWindowSystem windows;
    FakeActionService actions;
    FakeResultServices results;
    Runner runner;
};

class PanelPhotosTest : public ::testing::Test, protected PanelTestHome, protected PanelServices {
  protected:
    PanelPhotosTest() {
        panelTestApp();
        PanelController::Options o = options(&backend, store.get());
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
    const std::vector<LauncherRow>& rows() const { return peer(controller).launcherRows(); }
    // The run asks the folders on a later turn of the event loop.
    bool asked() {
        return QTest::qWaitFor([&] { return !folders.waiting.empty(); }, 5000);
    }

    engine_client::FakeSearchBackend backend;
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
        [&] { return peer(controller).previewPane()->activeKindName() == QLatin1String("image"); },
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

// One keystroke, at most one new list: a list made twice would hand a screen
// reader a row that is gone before it reads it (an empty name); a status row
// that stays the same row is only renamed.
TEST_F(PanelPhotosTest, AKeystrokeInPhotosModeMakesTheListOnce) {
    type("photos last wee");
    QSignalSpy resets(&controller->resultsTable()->model(), &QAbstractItemModel::modelReset);
    type("k");
    EXPECT_LE(resets.count(), 1);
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

// Photos mode over a real engine and the photographed fixtures: the
// capture dates read in the background, a receipt found by the day it was
// taken and by its total, what could not be read said as such.
class PanelPhotosOverAnEngineTest : public ::testing::Test, protected PanelServices {
  protected:
    PanelPhotosOverAnEngineTest() { panelTestApp(); }

    // A JPEG of `image` taken at `taken` (EXIF, local time) and modified at `modified`.
    std::string jpeg(const std::string& name, const QImage& image, const std::string& taken,
                     std::chrono::system_clock::time_point modified) {
        const std::string path = pictures.tree + "/" + name;
        EXPECT_TRUE(image.save(QString::fromStdString(path), "JPEG", 85));
        if (!taken.empty()) {
            auto file = Exiv2::ImageFactory::open(path);
            file->readMetadata();
            file->exifData()["Exif.Photo.DateTimeOriginal"] = taken;
            file->writeMetadata();
        }
        EXPECT_TRUE(photos::testing::IndexedPictures::touch(path, modified));
        return path;
    }
    // The panel over the engine, photos mode's stack sharing the dates the
    // reader read ahead.
    void openPanel() {
        PanelController::Options o = options(pictures.client.get(), pictures.store.get());
        o.photos = [this] {
            photos::PhotoStack::Options p;
            p.client = pictures.client.get();
            p.folder = pictures.paths.appSupportDir;
            p.dates = dates;
            p.debounce = std::chrono::milliseconds(0);
            return std::make_unique<photos::PhotoStack>(p);
        };
        controller = std::make_unique<PanelController>(std::move(o));
        controller->show();
    }
    // Types a question into the empty field and waits for its spoken summary.
    std::string ask(const QString& text) {
        controller->replaceQuery(QString());
        const auto before = actions.announced.size();
        QTest::keyClicks(controller->searchField(), text);
        EXPECT_TRUE(QTest::qWaitFor([&] { return actions.announced.size() > before; }, 60000))
            << text.toStdString();
        return actions.announced.empty() ? std::string() : actions.announced.back().toStdString();
    }
    const std::vector<LauncherRow>& rows() const { return peer(controller).launcherRows(); }
    const LauncherRow* row(const std::string& filename) const {
        for (const LauncherRow& r : rows())
            if (r.id.ends_with("/" + filename)) return &r;
        return nullptr;
    }

    photos::testing::IndexedPictures pictures;
    std::shared_ptr<photos::PhotoCaptureDateCache> dates =
        std::make_shared<photos::PhotoCaptureDateCache>(std::nullopt);
    std::unique_ptr<PanelController> controller;
};

TEST_F(PanelPhotosOverAnEngineTest, QuestionsFindWhatAPersonCheckingByHandFinds) {
    using namespace std::chrono;
    const auto now = system_clock::now();
    const QDate lastMonth = QDate::currentDate().addMonths(-1);
    const std::string takenLastMonth =
        QDateTime(lastMonth.addDays(14 - lastMonth.day() + 1), QTime(12, 30))
            .toString(QStringLiteral("yyyy:MM:dd HH:mm:ss"))
            .toStdString();
    // The receipt and the invoice were photographed last month and copied
    // in today; twenty holiday pictures were taken and copied long ago.
    for (const auto& paper : photos::testing::paperPictures()) {
        if (paper.name == "six-line receipt")
            jpeg("receipt.jpg", paper.image, takenLastMonth, now - minutes(5));
        if (paper.name == "three-line invoice")
            jpeg("IMG_2044.jpg", paper.image, takenLastMonth, now - minutes(4));
    }
    QImage beach(320, 240, QImage::Format_RGB32);
    beach.fill(QColor(90, 160, 210));
    for (int i = 0; i < 20; ++i)
        jpeg("holiday_" + std::to_string(i) + ".jpg", beach, "2019:08:10 15:00:00",
             system_clock::time_point(seconds(1'565'442'000 + i)));
    // Files that are pictures only by name, and a picture cut short.
    std::ofstream(pictures.tree + "/empty.jpg");
    std::ofstream(pictures.tree + "/garbage.jpg") << std::string(4096, '\x13');
    {
        QByteArray whole;
        QBuffer buffer(&whole);
        buffer.open(QIODevice::WriteOnly);
        beach.save(&buffer, "JPEG");
        std::ofstream(pictures.tree + "/broken.jpg", std::ios::binary)
            << std::string(whole.constData(), 300);
    }
    pictures.start();
    ASSERT_TRUE(pictures.ready(25));

    // The capture dates are read ahead, as the program does at start.
    photos::EngineClientPhotoSearch search(*pictures.client);
    photos::PhotoCaptureDateReader::Options ahead;
    ahead.engine = &search;
    ahead.dates = dates;
    photos::PhotoCaptureDateReader reader(ahead, *photos::currentCalendar());
    QSignalSpy read(&reader, &photos::PhotoCaptureDateReader::passFinished);
    reader.indexReported(pictures.client->status());
    ASSERT_TRUE(read.wait(20000));
    openPanel();

    // By the day they were taken, though copied today.
    const std::string lastMonthSummary = ask(QStringLiteral("photos last month"));
    EXPECT_TRUE(lastMonthSummary.starts_with("2 photos from ")) << lastMonthSummary;
    EXPECT_TRUE(lastMonthSummary.ends_with(" · Folders 2")) << lastMonthSummary;
    ASSERT_TRUE(row("receipt.jpg"));
    EXPECT_FALSE(row("receipt.jpg")->title.ends_with("(file date)"));

    // By the total on the receipt, with the run of spaces it shows.
    const std::string total = ask(QStringLiteral("photos \"total     42.50\""));
    ASSERT_TRUE(row("receipt.jpg")) << total;
    EXPECT_NE(row("receipt.jpg")->subtitle.find("\u201CTOTAL 42.50\u201D"), std::string::npos);
    EXPECT_EQ(row("IMG_2044.jpg"), nullptr);
    // The picture cut short could not be read; the files that are no
    // pictures are never candidates.
    EXPECT_NE(total.find("1 could not be read"), std::string::npos) << total;
    EXPECT_EQ(total.find("not on this computer"), std::string::npos) << total;

    // Receipts and invoices are documents, however sparse.
    const std::string papers = ask(QStringLiteral("photos receipts"));
    EXPECT_TRUE(row("receipt.jpg")) << papers;
    EXPECT_TRUE(row("IMG_2044.jpg")) << papers;
    EXPECT_EQ(rows().size(), 3u) << papers;  // the summary and the two
}

}  // namespace
}  // namespace tarnix::panel
