#include "photos/photo_search.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPainter>
#include <QRandomGenerator>
#include <QTimer>

#include <atomic>
#include <condition_variable>
#include <latch>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include <unistd.h>

#include "core/test_support.h"
#include "launcher/launcher_results.h"
#include "photos/library_photo_source.h"
#include "photos/photo_classifier.h"
#include "photos/photo_test_clock.h"
#include "photos/photo_text_index.h"
#include "photos/photo_thumbnails.h"
#include "platform/ocr/recognition_pool.h"
#include "platform/ocr/text_recognizer.h"
#include "platform/photolib/fake_photo_library.h"
#include "testing/qt_test_app.h"

namespace tarnix::photos {
namespace {

using namespace std::chrono_literals;
namespace ocr = platform::ocr;

PhotoItem photo(const std::string& name, std::optional<int> day = std::nullopt) {
    PhotoItem item;
    item.origin.value = launcher::PhotoOrigin::File{"/pics/" + name};
    item.filename = name;
    if (day) item.date = PhotoItem::Time(std::chrono::hours(24 * *day));
    item.isScreenshot = name.starts_with("Screenshot");
    return item;
}

std::vector<std::string> names(const std::vector<PhotoItem>& items) {
    std::vector<std::string> out;
    for (const PhotoItem& i : items) out.push_back(i.filename);
    return out;
}

class FakeFolders final : public PhotoFolderItems {
  public:
    std::vector<PhotoItem> found;
    int skipped = 0;
    int unreached = 0;
    bool more = false;
    void items(const PhotoQuestion&, int, std::function<void(Result)> done) override {
        QTimer::singleShot(0, [this, done = std::move(done)] {
            done({found, skipped, unreached, more});
        });
    }
};

// Reads the text scripted for a picture; the picture's width names it.
class ScriptedRecognizer final : public ocr::TextRecognizer {
  public:
    std::map<int, ocr::Recognition> answers;
    std::function<void(int width)> onRead;  // on the reading's thread
    std::function<void()> onPrepare;        // on the preparing thread
    std::atomic<int> reads = 0;
    void prepare() override {
        if (onPrepare) onPrepare();
    }
    ocr::Recognition recognize(const ocr::GrayImage& image,
                               const ocr::RecognitionOptions&) override {
        ++reads;
        if (onRead) onRead(image.width);
        const auto it = answers.find(image.width);
        return it == answers.end() ? ocr::Recognition{} : it->second;
    }
};

ocr::Recognition text(std::vector<std::string> lines) {
    ocr::Recognition r;
    for (std::string& line : lines) r.lines.push_back({std::move(line), 90, {0, 0, 0.5, 0.05}});
    return r;
}

ocr::Recognition printedPage() {
    ocr::Recognition r;
    for (int i = 0; i < 4; ++i) r.lines.push_back({"line of print", 90, {0, 0, 0.8, 0.05}});
    return r;
}

class PhotoSearchRunTest : public ::testing::Test {
  protected:
    PhotoSearchRunTest() { qt_test::qtTestApp(); }

    // Every candidate gets a picture whose width is its place in `found`
    // plus 10, or the one `drawn` holds for its name; a name in `unreadable`
    // has none.
    PhotoSearch& search(bool analysisReadsText = true,
                        platform::ocr::RecognitionPool* pool = nullptr) {
        PhotoSearch::Parts parts;
        parts.folders = &folders;
        parts.classifier = classifier;
        parts.textIndex = textIndex;
        parts.thumbnails = thumbnails;
        parts.clock = [this] { return std::chrono::steady_clock::time_point(ms.load() * 1ms); };
        parts.picture = [this](const PhotoItem& item, int) -> std::optional<QImage> {
            if (onPicture) onPicture(item.filename);
            if (unreadable.contains(item.filename)) return std::nullopt;
            if (const auto it = drawn.find(item.filename); it != drawn.end()) return it->second;
            QImage image(widthOf(item.filename), 16, QImage::Format_RGB32);
            image.fill(Qt::white);
            return image;
        };
        parts.analysisReadsText = analysisReadsText;
        parts.analysis = pool ? pool : &analysis;
        search_ = std::make_unique<PhotoSearch>(std::move(parts));
        return *search_;
    }
    int widthOf(const std::string& name) const {
        for (std::size_t i = 0; i < folders.found.size(); ++i)
            if (folders.found[i].filename == name) return int(i) + 10;
        return 1;
    }
    void says(const std::string& name, ocr::Recognition answer) {
        recognizer->answers[widthOf(name)] = std::move(answer);
    }

    PhotoSearchOutcome run(const PhotoQuestion& q, PhotoSearchBudget budget = {},
                           std::function<void(const PhotoSearchProgress&)> also = {}) {
        if (!search_) search();
        progress.clear();
        std::optional<PhotoSearchOutcome> outcome;
        handle = search_->run(
            q, budget,
            [&](const PhotoSearchProgress& p) {
                progress.push_back(p.message);
                if (also) also(p);
            },
            [&](PhotoSearchOutcome o) { outcome = std::move(o); });
        EXPECT_TRUE(progress.empty()) << "reported inside the call";
        while (!outcome)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        return std::move(*outcome);
    }

    FakeFolders folders;
    // One thread: the chunks end in the order handed out, and a clock the
    // recognizer moves is read in that order too.
    platform::ocr::RecognitionPool analysis{1};
    platform::ocr::RecognitionPool wide{3};
    std::shared_ptr<ScriptedRecognizer> recognizer = std::make_shared<ScriptedRecognizer>();
    std::shared_ptr<PhotoClassifier> classifier =
        std::make_shared<PhotoClassifier>(std::nullopt, recognizer);
    std::shared_ptr<PhotoTextIndex> textIndex =
        std::make_shared<PhotoTextIndex>(std::nullopt, recognizer);
    std::shared_ptr<PhotoThumbnails> thumbnails = std::make_shared<PhotoThumbnails>();
    std::set<std::string> unreadable;
    std::map<std::string, QImage> drawn;
    std::function<void(const std::string& name)> onPicture;  // on the decoding's thread
    std::atomic<std::int64_t> ms = 0;
    std::vector<std::string> progress;
    std::shared_ptr<PhotoSearchRun> handle;

  private:
    std::unique_ptr<PhotoSearch> search_;
};

PhotoQuestion phrase(std::string p) {
    PhotoQuestion q;
    q.text = "photos \"" + p + "\"";
    q.phrases = {std::move(p)};
    return q;
}

PhotoQuestion about(PhotoSubject subject) {
    PhotoQuestion q;
    q.text = "photos";
    q.clauses = {PhotoClause{{subject}}};
    return q;
}

TEST_F(PhotoSearchRunTest, ADateOnlyQuestionListsTheCandidatesNewestFirstWithoutLooking) {
    folders.found = {photo("a.jpg", 10), photo("undated.jpg"), photo("b.jpg", 20),
                     photo("c.jpg", 20)};
    folders.skipped = 2;
    const PhotoSearchOutcome outcome = run(PhotoQuestion{});
    EXPECT_EQ(names(outcome.items),
              (std::vector<std::string>{"b.jpg", "c.jpg", "a.jpg", "undated.jpg"}));
    EXPECT_EQ(progress, std::vector<std::string>{"Searching your folders…"});
    EXPECT_EQ(outcome.classified, 0);
    EXPECT_EQ(outcome.skipped, 2);
    EXPECT_EQ(outcome.reports, (std::vector<PhotoSourceReport>{
                                   {PhotoSourceKind::folders, PhotoSourceReport::Searched{4}}}));
    EXPECT_EQ(recognizer->reads, 0);

    folders.found.clear();
    for (int i = 0; i < 700; ++i) folders.found.push_back(photo(std::to_string(i), i));
    const PhotoSearchOutcome many = run(PhotoQuestion{});
    EXPECT_EQ(many.items.size(), 600u);
    EXPECT_EQ(many.items.front().filename, "699");
    EXPECT_EQ(many.unreached, 100);
    EXPECT_EQ(many.skipped - many.unreadable, 2);  // not on this computer

    // What the folders could not take counts too.
    folders.unreached = 225;
    folders.more = true;
    const PhotoSearchOutcome capped = run(PhotoQuestion{});
    EXPECT_EQ(capped.unreached, 325);
    EXPECT_TRUE(capped.moreUnreached);
}

TEST_F(PhotoSearchRunTest, PhrasesAreReadPictureByPictureAndRememberedForTheNextRun) {
    folders.found = {photo("IMG_1.jpg", 3), photo("receipt.jpg", 1),
                     photo("Screenshot from today.png", 2)};
    says("IMG_1.jpg", text({"a beach"}));
    says("receipt.jpg", text({"Corner Shop", "TOTAL 12.00"}));
    says("Screenshot from today.png", text({"Total due: 3"}));
    const PhotoSearchOutcome outcome = run(phrase("total"));
    EXPECT_EQ(names(outcome.items),
              (std::vector<std::string>{"Screenshot from today.png", "receipt.jpg"}));
    EXPECT_EQ(outcome.items[1].matchedText, "TOTAL 12.00");
    EXPECT_EQ(outcome.classified, 3);
    // The screenshot and the paper name are read first.
    EXPECT_EQ(progress, (std::vector<std::string>{"Searching your folders…",
                                                  "Reading text in 0 of 3 photos… 0 found",
                                                  "Reading text in 1 of 3 photos… 1 found",
                                                  "Reading text in 2 of 3 photos… 2 found"}));
    EXPECT_TRUE(thumbnails->image(outcome.items[0].id()));

    EXPECT_EQ(outcome.checked, 3);

    const int reads = recognizer->reads;
    const PhotoSearchOutcome again = run(phrase("total"));
    EXPECT_EQ(again.items, outcome.items);
    EXPECT_EQ(again.classified, 0);
    EXPECT_EQ(recognizer->reads, reads);
    // Remembered pictures are checked pictures: the summary's count does not
    // shrink from one question to the next.
    EXPECT_EQ(again.checked, 3);
}

TEST_F(PhotoSearchRunTest, ANameMatchIsKeptWhenTheDeadlinePassesBeforeItsTextIsRead) {
    folders.found = {photo("receipt_may.jpg", 2), photo("IMG_2.jpg", 1)};
    says("IMG_2.jpg", text({"nothing here"}));
    recognizer->onRead = [this](int) { ms += 21'000; };
    PhotoQuestion q;
    q.text = "photos receipt";
    q.terms = {"receipt"};
    const PhotoSearchOutcome outcome = run(q);
    EXPECT_EQ(names(outcome.items), std::vector<std::string>{"receipt_may.jpg"});
    EXPECT_FALSE(outcome.items[0].matchedText);
    EXPECT_EQ(outcome.classified, 1);
    EXPECT_EQ(outcome.unreached, 0);
}

TEST_F(PhotoSearchRunTest, LimitsLeaveTheRestUnreached) {
    folders.found = {photo("1.jpg", 3), photo("2.jpg", 2), photo("3.jpg", 1)};
    PhotoSearchBudget none;
    none.maxClassifications = 0;
    const PhotoSearchOutcome outcome = run(phrase("total"), none);
    EXPECT_TRUE(outcome.items.empty());
    EXPECT_EQ(outcome.classified, 0);
    EXPECT_EQ(outcome.unreached, 3);

    recognizer->onRead = [this](int) { ms += 1'000; };
    PhotoSearchBudget shortTime;
    shortTime.timeLimit = 1500ms;
    const PhotoSearchOutcome late = run(phrase("total"), shortTime);
    EXPECT_EQ(late.classified, 2);
    EXPECT_EQ(late.unreached, 1);
}

TEST_F(PhotoSearchRunTest, ChunksHoldOnePictureWhenTheAnalysisReadsText) {
    for (int i = 0; i < 10; ++i) folders.found.push_back(photo(std::to_string(i) + ".jpg", i));
    says("3.jpg", printedPage());
    const auto checking = [this] {
        return std::count_if(progress.begin(), progress.end(),
                             [](const std::string& m) { return m.starts_with("Checking"); });
    };
    PhotoSearchBudget budget;
    budget.chunk = 4;
    search(false);
    const PhotoSearchOutcome eights = run(about(PhotoSubject::document), budget);
    EXPECT_EQ(checking(), 3);
    EXPECT_EQ(progress[1], "Checking 0 of 10 photos for document… 0 found");
    EXPECT_EQ(names(eights.items), std::vector<std::string>{"3.jpg"});
    EXPECT_EQ(eights.items[0].matchedLabels, std::vector<std::string>{"document"});

    classifier->forget();
    search(true);
    const PhotoSearchOutcome ones = run(about(PhotoSubject::document), budget);
    EXPECT_EQ(checking(), 10);
    EXPECT_EQ(ones.items, eights.items);
}

// On a pool of three the chunks run side by side, and one that ends before
// an earlier one waits for it: results, counts and progress are those of the
// chunks one after the other, the analysis limit too; chunks taken back at
// once show their progress once.
TEST_F(PhotoSearchRunTest, ChunksRunSideBySideAndAreTakenBackInTheCandidatesOrder) {
    for (int i = 0; i < 8; ++i) folders.found.push_back(photo(std::to_string(i) + ".jpg", 10 - i));
    says("0.jpg", text({"TOTAL 3"}));
    says("4.jpg", text({"total 9"}));
    says("6.jpg", text({"Total"}));
    const auto answer = [&](bool sideBySide, int limit) {
        textIndex = std::make_shared<PhotoTextIndex>(std::nullopt, recognizer);
        textIndex->store({"nothing"}, folders.found[1]);  // read before: no analysis
        std::latch together(3);
        std::latch fourthStarted(1);
        std::atomic<int> started = 0;
        recognizer->onRead = [&](int width) {
            if (!sideBySide) return;
            // The first three readings run at once; the first ends only
            // after the fourth began, so after one beside it ended.
            if (started++ < 3) together.arrive_and_wait();
            if (width == widthOf("0.jpg")) fourthStarted.wait();
            if (width == widthOf("3.jpg")) fourthStarted.count_down();
        };
        search(true, sideBySide ? &wide : &analysis);
        PhotoSearchBudget budget;
        budget.maxClassifications = limit;
        PhotoSearchOutcome outcome = run(phrase("total"), budget);
        recognizer->onRead = nullptr;
        return std::make_pair(std::move(outcome), progress);
    };
    for (int limit : {400, 4}) {
        const auto [alone, aloneProgress] = answer(false, limit);
        const auto [wideOutcome, wideProgress] = answer(true, limit);
        EXPECT_EQ(wideOutcome.items, alone.items) << limit;
        EXPECT_EQ(wideOutcome.classified, alone.classified) << limit;
        EXPECT_EQ(wideOutcome.unreached, alone.unreached) << limit;
        // Every progress shown is one the chunks alone show, in their order.
        auto at = aloneProgress.begin();
        for (const std::string& message : wideProgress) {
            at = std::find(at, aloneProgress.end(), message);
            ASSERT_NE(at, aloneProgress.end()) << message;
        }
        EXPECT_LT(wideProgress.size(), aloneProgress.size()) << limit;
    }
    const auto [limited, limitedProgress] = answer(true, 4);
    EXPECT_EQ(names(limited.items), (std::vector<std::string>{"0.jpg", "4.jpg"}));
    EXPECT_EQ(limited.classified, 4);
    EXPECT_EQ(limited.unreached, 3) << "the cached picture was decided without an analysis";
}

// A picture that takes long holds its own thread only: the others go on
// with the pictures after it, beyond the chunks waiting for a thread, and
// the results still come in the candidates' order.
TEST_F(PhotoSearchRunTest, ASlowPictureLeavesTheOtherThreadsWorking) {
    for (int i = 0; i < 12; ++i) folders.found.push_back(photo(std::to_string(i) + ".jpg", 20 - i));
    says("0.jpg", text({"Thank you"}));
    says("9.jpg", text({"thank you!"}));
    std::mutex lock;
    std::condition_variable changed;
    int laterReads = 0;
    bool overtaken = false;
    recognizer->onRead = [&](int width) {
        std::unique_lock guard(lock);
        if (width != widthOf("0.jpg")) {
            ++laterReads;
            changed.notify_all();
            return;
        }
        // Four window places and three threads: more than three later
        // pictures are read only when the ended ones leave the window. The
        // wait's limit only ends the test when they never are.
        overtaken = changed.wait_for(guard, 30s, [&] { return laterReads >= 8; });
    };
    search(true, &wide);
    std::vector<std::size_t> shown;
    const PhotoSearchOutcome outcome =
        run(phrase("thank you"), {},
            [&](const PhotoSearchProgress& p) { shown.push_back(p.items.size()); });
    recognizer->onRead = nullptr;
    EXPECT_TRUE(overtaken);
    EXPECT_EQ(names(outcome.items), (std::vector<std::string>{"0.jpg", "9.jpg"}));
    EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end()));
    EXPECT_EQ(outcome.classified, 12);
}

// While a picture is read on the only thread, the next one is decoded on
// another; each picture is decoded once, by whoever gets to it first, and
// only when its analysis needs it.
TEST_F(PhotoSearchRunTest, TheNextPictureIsDecodedWhileItWaitsForAThread) {
    for (int i = 0; i < 6; ++i) folders.found.push_back(photo(std::to_string(i) + ".jpg", 10 - i));
    says("0.jpg", text({"Thank you"}));
    says("4.jpg", text({"thank you!"}));
    textIndex->store({"nothing"}, folders.found[2]);  // read before
    std::mutex lock;
    std::condition_variable changed;
    std::map<std::string, int> decoded;
    onPicture = [&](const std::string& name) {
        std::lock_guard guard(lock);
        ++decoded[name];
        changed.notify_all();
    };
    bool ahead = false;
    recognizer->onRead = [&](int width) {
        if (width != widthOf("0.jpg")) return;
        std::unique_lock guard(lock);
        // The wait's limit only ends the test when nothing decodes ahead.
        ahead = changed.wait_for(guard, 30s, [&] { return decoded.contains("1.jpg"); });
    };
    const PhotoSearchOutcome outcome = run(phrase("thank you"));
    recognizer->onRead = nullptr;
    onPicture = nullptr;
    EXPECT_TRUE(ahead);
    EXPECT_EQ(names(outcome.items), (std::vector<std::string>{"0.jpg", "4.jpg"}));
    EXPECT_EQ(outcome.classified, 5);
    const std::map<std::string, int> once{
        {"0.jpg", 1}, {"1.jpg", 1}, {"3.jpg", 1}, {"4.jpg", 1}, {"5.jpg", 1}};
    EXPECT_EQ(decoded, once);
}

// Typing a question that reads pictures has every thread of the pool make
// its engine, side by side, before the question runs.
TEST_F(PhotoSearchRunTest, AQuestionThatLooksAtPicturesReadiesEachThread) {
    // Held by the threads too: they may still be leaving it when the test
    // is done.
    auto together = std::make_shared<std::latch>(3);
    auto threads = std::make_shared<std::set<std::thread::id>>();
    auto lock = std::make_shared<std::mutex>();
    recognizer->onPrepare = [together, threads, lock] {
        {
            std::lock_guard guard(*lock);
            threads->insert(std::this_thread::get_id());
        }
        together->arrive_and_wait();
    };
    search(true, &wide).prepare(phrase("thank you"));
    together->wait();
    std::lock_guard guard(*lock);
    EXPECT_EQ(threads->size(), 3u);
}

TEST_F(PhotoSearchRunTest, CancellingStopsBeforeTheNextChunk) {
    for (int i = 0; i < 5; ++i) folders.found.push_back(photo(std::to_string(i) + ".jpg", i));
    int reports = 0;
    const PhotoSearchOutcome outcome = run(phrase("total"), {}, [&](const PhotoSearchProgress&) {
        if (++reports == 3) handle->cancel();  // the folders, then two chunks
    });
    EXPECT_EQ(outcome.classified, 2);
    EXPECT_EQ(outcome.unreached, 3);
}

TEST_F(PhotoSearchRunTest, SubjectsNoDetectorSeesLeaveTheirPicturesUnchecked) {
    folders.found = {photo("1.jpg", 2), photo("2.jpg", 1)};
    PhotoQuestion q = about(PhotoSubject::dog);
    q.clauses.push_back(PhotoClause{{PhotoSubject::people}});
    const PhotoSearchOutcome outcome = run(q);
    EXPECT_TRUE(outcome.items.empty());
    EXPECT_EQ(outcome.classified, 0);
    EXPECT_EQ(outcome.unreached, 2);
    EXPECT_EQ(outcome.uncheckable, std::vector<PhotoClause>{PhotoClause{{PhotoSubject::dog}}});
    EXPECT_EQ(recognizer->reads, 0);
}

// A question about papers runs the document test only; one about people
// later runs the face detectors on the same picture, and neither reads
// again what the other found.
TEST_F(PhotoSearchRunTest, EachQuestionRunsOnlyTheDetectorsItNeedsAndAddsTheirFindings) {
    using C = PhotoClassifier;
    folders.found = {photo("receipt.jpg", 2), photo("street.jpg", 1)};
    says("receipt.jpg", printedPage());
    const PhotoItem& receipt = folders.found[0];

    PhotoSearchOutcome outcome = run(about(PhotoSubject::document));
    EXPECT_EQ(names(outcome.items), std::vector<std::string>{"receipt.jpg"});
    EXPECT_EQ(outcome.classified, 2);
    EXPECT_EQ(recognizer->reads, 2);
    EXPECT_EQ(classifier->cached(receipt), (C::Known{{{"document", 0.9f}}, C::kDocuments}));

    outcome = run(about(PhotoSubject::people));
    EXPECT_TRUE(outcome.items.empty());
    EXPECT_EQ(outcome.classified, 2);  // the face detectors looked
    EXPECT_EQ(recognizer->reads, 2);   // the document test did not
    EXPECT_EQ(classifier->cached(receipt),
              (C::Known{{{"document", 0.9f}}, C::kDocuments | C::kFaces}));

    // Both known now: nothing is looked at again.
    outcome = run(about(PhotoSubject::document));
    EXPECT_EQ(names(outcome.items), std::vector<std::string>{"receipt.jpg"});
    EXPECT_EQ(outcome.classified, 0);
    EXPECT_EQ(recognizer->reads, 2);
}

// A terminal screenshot holds a block of printed lines as a receipt does;
// known as a screenshot by its name, it is no document, whether its labels
// are read now or remembered.
TEST_F(PhotoSearchRunTest, AScreenshotIsNoDocumentWhateverItsText) {
    folders.found = {photo("receipt.jpg", 2), photo("Screenshot from 2025-01-04.png", 1)};
    says("receipt.jpg", printedPage());
    says("Screenshot from 2025-01-04.png", printedPage());
    for (const char* when : {"read now", "remembered"}) {
        SCOPED_TRACE(when);
        const PhotoSearchOutcome outcome = run(about(PhotoSubject::document));
        EXPECT_EQ(names(outcome.items), std::vector<std::string>{"receipt.jpg"});
    }
    EXPECT_EQ(recognizer->reads, 2);
}

// A screenshot is known by what it shows too: a picture of a screen under
// a camera's name is one, a photographed page is not, and a screenshot by
// its name needs no look.
TEST_F(PhotoSearchRunTest, ScreenshotsAreKnownByTheirPixelsNotOnlyTheirName) {
    folders.found = {photo("2025-10-07_11-42.png", 4), photo("IMG_2041.png", 3),
                     photo("IMG_7.jpg", 2), photo("Screenshot from today.png", 1)};
    // A window of lines of letters, drawn: one grey ground, flat runs.
    const auto screen = [](QColor ground, QColor ink) {
        QImage image(1024, 640, QImage::Format_RGB32);
        image.fill(ground);
        QPainter painter(&image);
        for (int line = 0; line < 24; ++line)
            for (int letter = 0; letter < 70 - line % 5 * 6; ++letter)
                if ((letter + line) % 7 != 0)
                    painter.fillRect(12 + letter * 11, 40 + line * 24, 7, 12, ink);
        return image;
    };
    // A photograph: sensor noise everywhere.
    QImage photograph(1024, 768, QImage::Format_RGB32);
    QRandomGenerator random(7);
    for (int y = 0; y < photograph.height(); ++y)
        for (int x = 0; x < photograph.width(); ++x) {
            const int grey = 120 + random.bounded(40);
            photograph.setPixel(x, y, qRgb(grey, grey - 10, grey - 20));
        }
    drawn["2025-10-07_11-42.png"] = screen(QColor(0x1e, 0x1e, 0x1e), QColor(0xd0, 0xd0, 0xd0));
    drawn["IMG_2041.png"] = screen(Qt::white, QColor(0x20, 0x20, 0x20));
    drawn["IMG_7.jpg"] = photograph;
    for (const char* when : {"looked at now", "remembered"}) {
        SCOPED_TRACE(when);
        const PhotoSearchOutcome outcome = run(about(PhotoSubject::screenshot));
        EXPECT_EQ(names(outcome.items),
                  (std::vector<std::string>{"2025-10-07_11-42.png", "IMG_2041.png",
                                            "Screenshot from today.png"}));
        for (const PhotoItem& item : outcome.items) {
            EXPECT_EQ(item.matchedLabels, std::vector<std::string>{"screenshot"}) << item.filename;
            EXPECT_TRUE(item.isScreenshot) << item.filename;
        }
        EXPECT_TRUE(outcome.uncheckable.empty());
        EXPECT_EQ(outcome.checked, 3);
    }
    EXPECT_EQ(recognizer->reads, 0);  // a screen is told without reading its text
    // Too many candidates: the one named as a screenshot is kept before the
    // newer ones that need a look.
    PhotoSearchBudget two;
    two.maxCandidates = 2;
    const PhotoSearchOutcome cut = run(about(PhotoSubject::screenshot), two);
    EXPECT_EQ(names(cut.items),
              (std::vector<std::string>{"2025-10-07_11-42.png", "Screenshot from today.png"}));
    EXPECT_EQ(cut.unreached, 2);
}

TEST_F(PhotoSearchRunTest, UnreadablePicturesAreSkippedAndFailedReadingsNotRemembered) {
    folders.found = {photo("gone.jpg", 2), photo("blurred.jpg", 1)};
    unreadable = {"gone.jpg"};
    ocr::Recognition failed;
    failed.error = ocr::RecognitionError{ocr::RecognitionError::Kind::timedOut, "slow"};
    says("blurred.jpg", failed);
    const PhotoSearchOutcome outcome = run(phrase("total"));
    EXPECT_TRUE(outcome.items.empty());
    EXPECT_EQ(outcome.skipped, 1);
    EXPECT_EQ(outcome.unreadable, 1);  // a local file that could not be read
    EXPECT_EQ(outcome.classified, 1);
    EXPECT_EQ(textIndex->size(), 0u);
}

// The examples photos mode offers are questions this computer can answer:
// each parses, and every visual condition in it can be checked here.
TEST(PhotoExamples, TheModesExamplesAskOnlyWhatCanBeChecked) {
    const auto rows = launcher::LauncherResults::photoRows("");
    ASSERT_EQ(rows.size(), 1u);
    std::string examples = rows[0].subtitle.substr(std::string("e.g. ").size());
    const testing::TestClock clock;
    int asked = 0;
    for (std::size_t at = 0; at != std::string::npos;) {
        const std::size_t next = examples.find(" \u00B7 ", at);
        const std::string example =
            examples.substr(at, next == std::string::npos ? next : next - at);
        at = next == std::string::npos ? next : next + std::string(" \u00B7 ").size();
        const auto question =
            PhotoQuestion::parse("photos " + example, clock.at(testing::kFriday), clock.calendar());
        ASSERT_TRUE(question) << example;
        // A screenshot is told by its name; every other condition by a look.
        PhotoItem screenshot = photo("Screenshot.png", 1);
        screenshot.isScreenshot = true;
        for (const PhotoClause& clause : question->clausesFor(screenshot))
            EXPECT_TRUE(PhotoSearch::checkable(clause)) << example;
        ++asked;
    }
    EXPECT_GE(asked, 5);
}

TEST(PhotoTextOrder, ScreenshotsThenPaperNamesThenTheRestNewestFirst) {
    std::vector<PhotoItem> items = {photo("IMG_9.jpg", 9),        photo("old receipt.jpg", 1),
                                    photo("Screenshot 1.png", 2), photo("undated scan.png"),
                                    photo("Ticket.jpg", 5),       photo("IMG_1.jpg", 1)};
    PhotoSearch::sortForText(items);
    EXPECT_EQ(names(items),
              (std::vector<std::string>{"Screenshot 1.png", "Ticket.jpg", "old receipt.jpg",
                                        "undated scan.png", "IMG_9.jpg", "IMG_1.jpg"}));
}

TEST(PhotoThumbnailStore, KeepsTheLatest2000KeysInTheOrderFirstStored) {
    PhotoThumbnails thumbnails;
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(Qt::red);
    for (int i = 0; i < 2000; ++i) thumbnails.store(image, "k" + std::to_string(i));
    thumbnails.store(image, "k0");  // storing again does not move it
    thumbnails.store(image, "k2000");
    EXPECT_FALSE(thumbnails.image("k0"));
    EXPECT_TRUE(thumbnails.image("k1"));
    EXPECT_TRUE(thumbnails.image("k2000"));
}

TEST(PhotoThumbnailStore, ScalesTheLongerSideTo96) {
    const struct {
        QSize source, want;
    } cases[] = {{{4000, 3000}, {96, 72}}, {{1, 1}, {96, 96}}, {{1000, 3}, {96, 1}}};
    for (const auto& c : cases) EXPECT_EQ(PhotoThumbnails::thumbnailSize(c.source), c.want);
    PhotoThumbnails thumbnails;
    QImage big(400, 300, QImage::Format_RGB32);
    big.fill(Qt::blue);
    thumbnails.store(big, "k");
    EXPECT_EQ(thumbnails.image("k")->size(), QSize(96, 72));
}

// A library photo taken on `day` (days since the epoch).
platform::photolib::LibraryPhoto libraryPhoto(std::int64_t id, std::string path, int day) {
    platform::photolib::LibraryPhoto p;
    p.id = id;
    p.path = std::move(path);
    p.exposureTime = std::int64_t(day) * 86400;
    return p;
}

// "photos" asked of `search`, waited for.
PhotoSearchOutcome askForPhotos(PhotoSearch& search) {
    std::optional<PhotoSearchOutcome> outcome;
    PhotoQuestion q;
    q.text = "photos";
    search.run(
        q, {}, [](const PhotoSearchProgress&) {},
        [&](PhotoSearchOutcome o) { outcome = std::move(o); });
    while (!outcome)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    return *outcome;
}

TEST(LibrarySourceInTheRun, TheRunSaysWhenTheLibraryCouldNotBeRead) {
    qt_test::qtTestApp();
    enginetest::TempDir dir;
    ASSERT_TRUE(enginetest::writeFile(dir / "a.jpg", "x"));
    auto fake = std::make_shared<platform::photolib::FakePhotoLibrary>();
    fake->photos = {libraryPhoto(1, dir / "a.jpg", 5), libraryPhoto(2, dir / "gone.jpg", 6)};
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Calendar> calendar(icu::Calendar::createInstance(status));
    LibraryPhotoSource library(fake, *calendar, {});
    FakeFolders folders;
    folders.found = {photo("b.jpg", 4)};
    folders.skipped = 2;
    PhotoSearch::Parts parts;
    parts.library = &library;
    parts.folders = &folders;
    PhotoSearch search(std::move(parts));
    const auto run = [&] { return askForPhotos(search); };
    const PhotoSearchOutcome read = run();
    EXPECT_EQ(names(read.items), (std::vector<std::string>{"a.jpg", "b.jpg"}));
    EXPECT_EQ(read.reports, (std::vector<PhotoSourceReport>{
                                {PhotoSourceKind::library, PhotoSourceReport::Searched{1}},
                                {PhotoSourceKind::folders, PhotoSourceReport::Searched{1}}}));
    EXPECT_EQ(read.skipped, 3) << "the library's missing file and the folders' two";
    EXPECT_EQ(read.unreadable, 1) << "the library's missing file is local, not elsewhere";

    // Damaged or locked: the library's report says so, the folders still answer.
    for (const char* failure : {"database disk image is malformed", "database is locked"}) {
        fake->failure = failure;
        const PhotoSearchOutcome unread = run();
        EXPECT_EQ(names(unread.items), std::vector<std::string>{"b.jpg"});
        EXPECT_EQ(
            unread.reports,
            (std::vector<PhotoSourceReport>{
                {PhotoSourceKind::library,
                 PhotoSourceReport::Failed{std::string("could not be read (") + failure + ")"}},
                {PhotoSourceKind::folders, PhotoSourceReport::Searched{1}}}));
    }
    // A library gone since the start is no source at all.
    fake->failure.clear();
    fake->present = false;
    EXPECT_EQ(run().reports, (std::vector<PhotoSourceReport>{
                                 {PhotoSourceKind::folders, PhotoSourceReport::Searched{1}}}));
}

TEST(LibrarySourceInTheRun, APictureOfTheLibraryInAnIndexedFolderIsOneRow) {
    qt_test::qtTestApp();
    enginetest::TempDir dir;
    for (const char* name : {"a.jpg", "a-edited.jpg", "b.jpg", "c.jpg"})
        ASSERT_TRUE(enginetest::writeFile(dir / name, "x"));
    ASSERT_EQ(::symlink((dir / "b.jpg").c_str(), (dir / "link.jpg").c_str()), 0);
    auto fake = std::make_shared<platform::photolib::FakePhotoLibrary>();
    fake->photos = {libraryPhoto(1, dir / "a.jpg", 5), libraryPhoto(2, dir / "link.jpg", 6)};
    fake->photos[0].editedPath = dir / "a-edited.jpg";
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Calendar> calendar(icu::Calendar::createInstance(status));
    LibraryPhotoSource library(fake, *calendar, {});
    FakeFolders folders;
    // The folders find the library's original, its edited copy and the
    // file its link leads to, beside a picture of their own.
    const auto file = [&](const std::string& name, int day) {
        PhotoItem item = photo(name, day);
        item.origin.value = launcher::PhotoOrigin::File{dir / name};
        return item;
    };
    folders.found = {file("a.jpg", 5), file("a-edited.jpg", 5), file("b.jpg", 6), file("c.jpg", 4)};
    PhotoSearch::Parts parts;
    parts.library = &library;
    parts.folders = &folders;
    PhotoSearch search(std::move(parts));
    const std::optional<PhotoSearchOutcome> outcome = askForPhotos(search);
    std::vector<std::string> ids;
    for (const PhotoItem& item : outcome->items) ids.push_back(item.id());
    EXPECT_EQ(ids, (std::vector<std::string>{"library:2", "library:1", "file:" + (dir / "c.jpg")}));
    EXPECT_EQ(outcome->reports, (std::vector<PhotoSourceReport>{
                                    {PhotoSourceKind::library, PhotoSourceReport::Searched{2}},
                                    {PhotoSourceKind::folders, PhotoSourceReport::Searched{1}}}))
        << "each source counts the pictures it adds";
}

}  // namespace
}  // namespace tarnix::photos
