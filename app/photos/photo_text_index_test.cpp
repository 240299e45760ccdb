#include "photos/photo_text_index.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include <QGuiApplication>

#include "core/test_support.h"
#include "photos/photo_cache_files.h"
#include "photos/photo_paper_fixtures.h"
#include "photos/photo_question.h"
#include "photos/photo_test_clock.h"
#include "platform/ocr/text_recognizer.h"

namespace tarnix::photos {
namespace {

using enginetest::TempDir;
using Match = PhotoTextIndex::TextMatch;

// The one application of the program, for the fonts the fixtures draw with.
void guiApp() {
    static int argc = 1;
    static char arg0[] = "tarnix-test";
    static char* argv[] = {arg0, nullptr};
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication app(argc, argv);
}

PhotoItem fileItem(const std::string& path, double modifiedSeconds) {
    PhotoItem item;
    item.origin.value = launcher::PhotoOrigin::File{path};
    item.filename = path.substr(path.rfind('/') + 1);
    item.modificationDate = PhotoItem::Time(std::chrono::duration_cast<PhotoItem::Time::duration>(
        std::chrono::duration<double>(modifiedSeconds)));
    return item;
}

// A receipt photographed whole, read by Tesseract at the analysis size: the
// "TOTAL" line keeps its amount, so the quoted amount finds it, typed with
// the spaces the receipt shows or with one.
TEST(PhotoTextMatch, AReceiptLineKeepsItsWords) {
    guiApp();
    const auto pictures = testing::paperPictures();
    const auto receipt = std::find_if(pictures.begin(), pictures.end(),
                                      [](const auto& p) { return p.name == "six-line receipt"; });
    ASSERT_NE(receipt, pictures.end());
    PhotoTextIndex index(std::nullopt);
    const auto lines = index.recognize(
        receipt->image.scaled(1024, 1024, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    ASSERT_TRUE(lines);
    EXPECT_NE(std::find(lines->begin(), lines->end(), "TOTAL 42.50"), lines->end());
    for (const char* typed : {"photos \"total 42.50\"", "photos \"TOTAL      42.50\""}) {
        const testing::TestClock clock;
        const auto question =
            PhotoQuestion::parse(typed, clock.at(testing::kFriday), clock.calendar());
        ASSERT_TRUE(question) << typed;
        const auto found = PhotoTextIndex::match(*lines, question->phrases, question->terms);
        ASSERT_TRUE(found) << typed;
        EXPECT_TRUE(found->isComplete) << typed;
        EXPECT_EQ(found->excerpt, "TOTAL 42.50") << typed;
    }
}

// A receipt whose prices stand in a column far to the right, photographed
// straight or turned up to 5 degrees either way: the page layout drops the
// column, so the amounts come from the second reading, and the quoted
// amount and an amount among words both find the total.
TEST(PhotoTextMatch, AReceiptTurnedAFewDegreesKeepsItsAmounts) {
    guiApp();
    const struct {
        const char* total;
        double degrees;
    } cases[] = {{"47.82", -5.0}, {"34.00", 0.0}, {"47.82", 3.0}, {"18.65", 5.0}};
    PhotoTextIndex index(std::nullopt);
    quint32 seed = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.total) + " at " + std::to_string(c.degrees));
        const auto lines = index.recognize(
            testing::turnedReceipt(QString::fromLatin1(c.total), c.degrees, seed++));
        ASSERT_TRUE(lines);
        const std::string total = std::string("TOTAL ") + c.total;
        EXPECT_NE(std::find(lines->begin(), lines->end(), total), lines->end());
        for (const std::string& typed : {"photos \"" + std::string(c.total) + "\"",
                                         "photos receipt " + std::string(c.total)}) {
            const testing::TestClock clock;
            const auto question =
                PhotoQuestion::parse(typed, clock.at(testing::kFriday), clock.calendar());
            ASSERT_TRUE(question) << typed;
            const auto found = PhotoTextIndex::match(*lines, question->phrases, question->terms);
            ASSERT_TRUE(found) << typed;
            EXPECT_NE(found->excerpt.find(c.total), std::string::npos) << typed;
        }
    }
}

TEST(PhotoTextMatch, ScoresLinesByPhrasesAndWholeWordTerms) {
    const std::string longLine(81, 'x');
    const std::string exact(80, 'y');
    const struct {
        const char* name;
        std::vector<std::string> lines, phrases, terms;
        std::optional<Match> want;
    } cases[] = {
        {"nothing asked", {"Cat café"}, {}, {}, std::nullopt},
        {"only empty asks", {"Cat café"}, {""}, {""}, std::nullopt},
        {"word at a capital", {"Cat café"}, {}, {"cat"}, Match{"Cat café", true}},
        {"digit is a boundary", {"cat5"}, {}, {"cat"}, Match{"cat5", true}},
        {"plural is another word", {"cats"}, {}, {"cat"}, std::nullopt},
        {"inside a word", {"concat"}, {}, {"cat"}, std::nullopt},
        {"later occurrence counts", {"concat cat"}, {}, {"cat"}, Match{"concat cat", true}},
        {"phrase is a substring",
         {"Happy birthday"},
         {"happy birth"},
         {},
         Match{"Happy birthday", true}},
        {"phrase across lines scores nothing",
         {"Happy", "birthday"},
         {"happy birthday"},
         {},
         std::nullopt},
        {"phrase and term beat phrase",
         {"sale today", "Shoes sale"},
         {"sale"},
         {"shoes"},
         Match{"Shoes sale", true}},
        {"equal scores keep the earlier",
         {"sale one", "sale two"},
         {"sale"},
         {},
         Match{"sale one", true}},
        {"terms on two lines",
         {"Total due", "Paid in cash"},
         {},
         {"cash", "total"},
         Match{"Total due", true}},
        {"missing term is incomplete",
         {"Total due"},
         {},
         {"total", "tip"},
         Match{"Total due", false}},
        {"81 characters are cut",
         {longLine},
         {},
         {std::string(81, 'x')},
         Match{std::string(79, 'x') + "\u2026", true}},
        {"80 characters stay whole", {exact}, {std::string(80, 'y')}, {}, Match{exact, true}},
        {"an amount among words",
         {"Milk 1.19", "TOTAL 47.82"},
         {},
         {"47.82"},
         Match{"TOTAL 47.82", true}},
        {"an amount is not part of a longer one",
         {"TOTAL 147.82", "47.821"},
         {},
         {"47.82"},
         std::nullopt},
        {"a decimal comma reads as a point",
         {"TOTAL 34,00"},
         {"total 34.00"},
         {},
         Match{"TOTAL 34,00", true}},
        {"a typed comma finds a point", {"TOTAL 34.00"}, {}, {"34,00"}, Match{"TOTAL 34.00", true}},
        {"a comma between words stays", {"milk,bread"}, {"milk.bread"}, {}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PhotoTextIndex::match(c.lines, c.phrases, c.terms), c.want);
    }
}

class PhotoTextCache : public ::testing::Test {
  protected:
    TempDir dir;
    std::string file = PhotoCacheFiles::url(dir.path(), "photo-text.json");
    std::shared_ptr<platform::ocr::FakeTextRecognizer> recognizer =
        std::make_shared<platform::ocr::FakeTextRecognizer>();
};

TEST_F(PhotoTextCache, StampsSurviveSaveAndReloadAndAnEditIsAMiss) {
    const PhotoItem a = fileItem("/p/a.png", 1.0e9 + 0.123456789);
    const PhotoItem empty = fileItem("/p/empty.png", 7.3e8 + 1.0 / 3.0);
    {
        PhotoTextIndex index(file, recognizer);
        index.store({"Total 12.50"}, a);
        index.store({}, empty);
        index.save();
    }
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    PhotoTextIndex again(file, recognizer);
    EXPECT_EQ(again.cachedLines(a), std::vector<std::string>{"Total 12.50"});
    EXPECT_EQ(again.cachedLines(empty), std::vector<std::string>{});
    const PhotoItem edited = fileItem("/p/a.png", 1.0e9 + 1);
    EXPECT_EQ(again.cachedLines(edited), std::nullopt);
    EXPECT_EQ(again.cachedLines(fileItem("/p/other.png", 1)), std::nullopt);
}

TEST_F(PhotoTextCache, SecretsAreBlankedBeforeTheyAreKept) {
    const PhotoItem shot = fileItem("/p/terminal.png", 5);
    {
        PhotoTextIndex index(file, recognizer);
        index.store({"export KEY=sk-ant-api03-secret", "ls"}, shot);
        EXPECT_EQ(index.cachedLines(shot),
                  (std::vector<std::string>{"export KEY=" + std::string(19, ' '), "ls"}));
        index.save();
    }
    std::ifstream in(file);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(bytes.find("sk-ant"), std::string::npos);
}

// Version 2 kept the page layout's lines alone, without a turned receipt's
// amounts: its pictures are read again.
TEST_F(PhotoTextCache, OtherVersionsAreIgnoredAndOverwritten) {
    for (const int version : {1, 2}) {
        SCOPED_TRACE(version);
        std::ofstream(file, std::ios::trunc)
            << R"({"version":)" << version
            << R"(,"entries":{"file:/p/a.png":{"stamp":-978307195,"lines":["old"]}}})";
        const PhotoItem a = fileItem("/p/a.png", 5);
        PhotoTextIndex index(file, recognizer);
        EXPECT_EQ(index.cachedLines(a), std::nullopt);
        index.store({"new"}, a);
        index.save();
        std::ifstream in(file);
        const auto json = nlohmann::json::parse(in);
        EXPECT_EQ(json["version"], PhotoTextIndex::kVersion);
        EXPECT_EQ(json["entries"]["file:/p/a.png"]["lines"], nlohmann::json({"new"}));
    }
}

TEST_F(PhotoTextCache, EntriesAreReadAsWrittenAndADamagedOneDropsTheFile) {
    using Lines = std::vector<std::string>;
    struct Case {
        const char* name;
        const char* entry;
        std::optional<Lines> want;
    };
    const Case cases[] = {
        {"as written", R"({"lines":["Total 9.80","caf\u00e9 \"A\""],"stamp":1})",
         Lines{"Total 9.80", "caf\u00e9 \"A\""}},
        {"no lines", R"({"lines":[],"stamp":1.0})", Lines{}},
        {"the last of a repeated member", R"({"lines":[1],"lines":["new"],"stamp":1})",
         Lines{"new"}},
        {"a line that is a number", R"({"lines":["a",2],"stamp":1})", std::nullopt},
        {"a line that is a list", R"({"lines":[["a"]],"stamp":1})", std::nullopt},
        {"lines as one text", R"({"lines":"a","stamp":1})", std::nullopt},
        {"lines as an object", R"({"lines":{"a":"b"},"stamp":1})", std::nullopt},
        {"no stamp", R"({"lines":["a"]})", std::nullopt},
    };
    const PhotoItem a = fileItem("/p/a.png", 978307201);  // stamped 1
    const PhotoItem b = fileItem("/p/b.png", 978307201);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream(file, std::ios::trunc)
            << R"({"version":)" << PhotoTextIndex::kVersion << R"(,"entries":{"file:/p/a.png":)"
            << c.entry << R"(,"file:/p/b.png":{"stamp":1,"lines":["ok"]}}})";
        PhotoTextIndex index(file, recognizer);
        EXPECT_EQ(index.cachedLines(a), c.want);
        EXPECT_EQ(index.cachedLines(b).has_value(), c.want.has_value());
    }
}

TEST_F(PhotoTextCache, SaveWithoutAStoreWritesNothingAndForgetDropsAll) {
    PhotoTextIndex index(file, recognizer);
    index.save();
    EXPECT_FALSE(std::ifstream(file).good());
    index.store({"x"}, fileItem("/p/a.png", 5));
    index.forget();
    index.save();
    EXPECT_FALSE(std::ifstream(file).good());
    EXPECT_EQ(index.size(), 0u);
}

TEST_F(PhotoTextCache, TheStoreBeyondTheLimitEvictsTheOldestStamp) {
    PhotoTextIndex index(std::nullopt, recognizer);
    for (std::size_t i = 0; i < PhotoTextIndex::kMaxEntries; ++i)
        index.store({}, fileItem("/p/" + std::to_string(i), 100.0 + double(i)));
    const PhotoItem oldest = fileItem("/p/0", 100);
    const PhotoItem next = fileItem("/p/1", 101);
    ASSERT_TRUE(index.cachedLines(oldest));
    index.store({"new"}, fileItem("/p/new", 1e6));
    EXPECT_EQ(index.size(), PhotoTextIndex::kMaxEntries);
    EXPECT_EQ(index.cachedLines(oldest), std::nullopt);
    EXPECT_TRUE(index.cachedLines(next));
}

TEST_F(PhotoTextCache, RecognitionKeepsTheLinesAndAFailureIsNoAnswer) {
    PhotoTextIndex index(std::nullopt, recognizer);
    platform::ocr::RecognitionOptions seen;
    recognizer->setBeforeAnswer([&](const platform::ocr::RecognitionOptions& o) { seen = o; });
    platform::ocr::Recognition answer;
    answer.lines = {{"  Total 9.99 ", 90, {}}, {"   ", 80, {}}, {"ghp_abcdef token", 70, {}}};
    recognizer->setAnswer(answer);
    QImage image(64, 32, QImage::Format_RGB32);
    image.fill(Qt::white);
    EXPECT_EQ(index.recognize(image),
              (std::vector<std::string>{"Total 9.99", std::string(10, ' ') + " token"}));
    EXPECT_EQ(seen.minimumWordConfidence, 60);
    EXPECT_EQ(seen.deadline, std::chrono::milliseconds(2000));

    platform::ocr::Recognition failed;
    failed.error = platform::ocr::RecognitionError{platform::ocr::RecognitionError::Kind::timedOut,
                                                   "too slow"};
    recognizer->setAnswer(failed);
    EXPECT_EQ(index.recognize(image), std::nullopt);
    EXPECT_EQ(index.recognize(QImage()), std::nullopt);
}

// A page of text is read again as one block within what is left of the
// picture's time, and only that reading's new lines are added; a short
// reading is not read again, and a second reading that fails keeps the
// first's lines.
TEST_F(PhotoTextCache, APageIsReadAgainAsOneBlock) {
    guiApp();  // the screen's text is drawn
    using platform::ocr::Recognition;
    using platform::ocr::RecognitionError;
    using Layout = platform::ocr::RecognitionOptions::Layout;
    const Recognition page{{{"SHOP", 90, {}}, {"Milk", 90, {}}, {"TOTAL", 90, {}}}, std::nullopt};
    const Recognition block{
        {{"SHOP", 90, {}}, {"Milk 1.19", 90, {}}, {"TOTAL 47.82", 90, {}}, {"SHOP", 90, {}}},
        std::nullopt};
    const Recognition failed{{}, RecognitionError{RecognitionError::Kind::timedOut, "too slow"}};
    const Recognition twoLines{{{"OPEN", 90, {}}, {"9-17", 90, {}}}, std::nullopt};
    const struct {
        const char* name;
        std::vector<Recognition> answers;
        std::vector<std::string> want;
        int readings;
        bool screen = false;
    } cases[] = {
        {"page then block",
         {page, block},
         {"SHOP", "Milk", "TOTAL", "Milk 1.19", "TOTAL 47.82"},
         2},
        {"block fails", {page, failed}, {"SHOP", "Milk", "TOTAL"}, 2},
        {"two lines", {twoLines, block}, {"OPEN", "9-17"}, 1},
        {"a screen", {page, block}, {"SHOP", "Milk", "TOTAL"}, 1, true},
    };
    QImage paper(64, 32, QImage::Format_RGB32);
    paper.fill(Qt::white);
    const QImage screen = testing::terminalScreenshot(true).scaled(1024, 1024, Qt::KeepAspectRatio,
                                                                   Qt::SmoothTransformation);
    for (const auto& c : cases) {
        const QImage& image = c.screen ? screen : paper;
        SCOPED_TRACE(c.name);
        auto fake = std::make_shared<platform::ocr::FakeTextRecognizer>();
        std::vector<platform::ocr::RecognitionOptions> seen;
        fake->setBeforeAnswer(
            [&](const platform::ocr::RecognitionOptions& o) { seen.push_back(o); });
        fake->queueAnswers(c.answers);
        const PhotoTextIndex index(std::nullopt, fake);
        EXPECT_EQ(index.recognize(image), c.want);
        ASSERT_EQ(static_cast<int>(seen.size()), c.readings);
        EXPECT_EQ(seen[0].layout, Layout::page);
        EXPECT_EQ(seen[0].deadline, PhotoTextIndex::kDeadline);
        if (c.readings == 2) {
            EXPECT_EQ(seen[1].layout, Layout::block);
            ASSERT_TRUE(seen[1].deadline);
            EXPECT_GT(seen[1].deadline->count(), 0);
            EXPECT_LE(*seen[1].deadline, PhotoTextIndex::kDeadline);
            EXPECT_EQ(seen[1].minimumWordConfidence, PhotoTextIndex::kWordConfidence);
        }
    }
}

}  // namespace
}  // namespace tarnix::photos
