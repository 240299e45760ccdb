/*
 * Tests PhotoClassifier from two sides: the label cache it keeps in a JSON file, and the detectors
 * that give a picture its labels. The cache tests write through one classifier or a hand-made
 * file, then read through another on the same path, so what they see has passed through the disk.
 * The detector tests draw pictures with Qt, bring them to the analysis size and call readLabels.
 * Where text reading must be controlled, a fake recognizer supplies the answer and counts its
 * calls. Clause matching, detector choice and the block-of-lines rule are checked on plain data,
 * without a picture.
 */
#include "photos/photo_classifier.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QFont>
#include <QGuiApplication>
#include <QPainter>

#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "core/test_support.h"
#include "photos/photo_cache_files.h"
#include "photos/photo_capture_date_cache.h"
#include "photos/photo_paper_fixtures.h"
#include "platform/ocr/text_recognizer.h"

namespace tarnix::photos {
namespace {

using enginetest::TempDir;
using Labels = PhotoClassifier::Labels;

// Function statics make the application on the first call and reuse it on later ones.
// QGuiApplication keeps a reference to argc and uses argv for its whole life, so both are static
// too. The platform variable has to be set before the constructor reads it; offscreen lets fonts
// and painting work without a display.
void guiApp() {
    static int argc = 1;
    static char arg0[] = "tarnix-test";
    static char* argv[] = {arg0, nullptr};
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication app(argc, argv);
}

// An item with a file origin, which the cache files under "file:" plus its path. The stamp is
// taken from `modified` and falls back to `date`, so passing nullopt for the first is how a test
// reaches the fallback.
PhotoItem file(const std::string& path, std::optional<Instant> modified,
               std::optional<Instant> date = {}) {
    PhotoItem item;
    item.origin = PhotoOrigin{PhotoOrigin::File{path}};
    item.modificationDate = modified;
    item.date = date;
    return item;
}

// Uses the capture date cache's own conversion, so the number given here is the number the entry's
// "stamp" holds: at(1) meets an entry written with "stamp":1.
Instant at(double seconds) {
    return PhotoCaptureDateCache::instantOf(seconds);
}

TEST(PhotoClassifierTest, LabelsAreCurrentWhileTheStampHolds) {
    TempDir dir;
    const std::string path = PhotoCacheFiles::url(dir.path(), "photo-labels.json");
    {
        // The scope ends this classifier before the second one opens the file, so the answers
        // below come from what save() wrote and not from shared memory.
        PhotoClassifier classifier(path);
        classifier.store({{"document", 0.9f}}, file("/a.jpg", at(100.5)));
        classifier.store({}, file("/b.jpg", std::nullopt, at(7)));        // stamped by its date
        classifier.store({{"cat", 1.0f}}, file("/c.jpg", std::nullopt));  // the distant past
        classifier.save();
    }
    PhotoClassifier again(path);
    EXPECT_EQ(again.cachedLabels(file("/a.jpg", at(100.5))), (Labels{{"document", 0.9f}}));
    // The stamp is compared with its fraction: 100.6 against the stored 100.5 is another state of
    // the file, and the labels no longer count.
    EXPECT_FALSE(again.cachedLabels(file("/a.jpg", at(100.6))));  // edited since
    // An empty set of labels is an answer, "looked and found nothing", and is kept apart from
    // nullopt, which means the photo has still to be looked at.
    EXPECT_EQ(again.cachedLabels(file("/b.jpg", std::nullopt, at(7))), Labels{});
    EXPECT_EQ(again.cachedLabels(file("/c.jpg", std::nullopt)), (Labels{{"cat", 1.0f}}));
    // A photo with neither date still gets a finite stamp, which can be compared and written as a
    // JSON number like the others.
    EXPECT_EQ(PhotoClassifier::stamp(file("/c.jpg", std::nullopt)), -63'114'076'800.0);
}

TEST(PhotoClassifierTest, OtherVersionsAreIgnoredAndForgettingIsForGood) {
    TempDir dir;
    const std::string path = PhotoCacheFiles::url(dir.path(), "photo-labels.json");
    // Version 4's labels came from detectors that took cups for faces,
    // version 5's from a document test that took terminals for papers.
    std::ofstream(path)
        << R"({"version":5,"entries":{"file:/old.jpg":{"stamp":1,"labels":{"cat":1}}}})";
    PhotoClassifier classifier(path);
    EXPECT_FALSE(classifier.cachedLabels(file("/old.jpg", at(1))));
    classifier.store({{"people", 1.0f}}, file("/new.jpg", at(2)));
    classifier.save();
    const auto json = nlohmann::json::parse(std::ifstream(path));
    EXPECT_EQ(json["version"], PhotoClassifier::kVersion);
    // One entry, not two: the entry of version 5 is not carried over into the file written under
    // the current version.
    EXPECT_EQ(json["entries"].size(), 1u);
    EXPECT_EQ(json["entries"]["file:/new.jpg"]["labels"]["people"], 1.0);

    // Settings deletes the file after forgetting: nothing comes back.
    classifier.store({{"cat", 1.0f}}, file("/other.jpg", at(3)));
    // /other.jpg is stored but not yet saved here. Forgetting has to drop that pending change as
    // well, or the save() after the removal would create the file again.
    classifier.forget();
    std::filesystem::remove(path);
    classifier.save();
    EXPECT_FALSE(std::filesystem::exists(path));
    // The labels are gone from memory too, even for /new.jpg, which had been saved before.
    EXPECT_FALSE(classifier.cachedLabels(file("/new.jpg", at(2))));
}

// A question looks with the detectors it needs: the cache keeps which looked
// at a photo, so a later question that needs another runs that one only,
// and an entry without the list had every detector there was before the
// screen test, which has still to look.
TEST(PhotoClassifierTest, TheCacheKnowsWhichDetectorsLooked) {
    using C = PhotoClassifier;
    TempDir dir;
    const std::string path = PhotoCacheFiles::url(dir.path(), "photo-labels.json");
    // No labels and no "detectors" member: the empty result must be read as the finding of the
    // older detectors, not as that of each one there is now.
    std::ofstream(path) << R"({"version":6,"entries":{"file:/old.jpg":{"stamp":1,"labels":{}}}})";
    const PhotoItem receipt = file("/receipt.jpg", at(5));
    {
        PhotoClassifier classifier(path);
        // cached() hands back the labels together with the mask of detectors that looked, while
        // cachedLabels() gives labels just when the mask covers every detector asked for.
        EXPECT_EQ(classifier.cached(file("/old.jpg", at(1))),
                  (C::Known{{}, C::kFaces | C::kCats | C::kDocuments}));
        // The stamp matches, but the screen test is missing from the mask, so the answer is
        // nullopt and not an empty set.
        EXPECT_FALSE(classifier.cachedLabels(file("/old.jpg", at(1)), C::kScreens));
        classifier.store({{"document", 0.9f}}, receipt, C::kDocuments);
        EXPECT_EQ(classifier.cachedLabels(receipt, C::kDocuments), (Labels{{"document", 0.9f}}));
        // No face detector looked: that is no "no face".
        EXPECT_FALSE(classifier.cachedLabels(receipt, C::kFaces | C::kDocuments));
        // Without a mask the question asks for more than the document test, so this partly
        // examined photo has no answer yet.
        EXPECT_FALSE(classifier.cachedLabels(receipt));
        classifier.save();
    }
    const auto json = nlohmann::json::parse(std::ifstream(path));
    EXPECT_EQ(json["version"], PhotoClassifier::kVersion);
    // On disk the mask is a list of detector names, not a number, so the file does not depend on
    // the bit values.
    EXPECT_EQ(json["entries"]["file:/receipt.jpg"]["detectors"], nlohmann::json({"document"}));
    // Saving leaves an entry without a list as it was. It keeps its meaning when read again, which
    // the last check of this test confirms.
    EXPECT_FALSE(json["entries"]["file:/old.jpg"].contains("detectors"));

    PhotoClassifier again(path);
    EXPECT_EQ(again.cached(receipt), (C::Known{{{"document", 0.9f}}, C::kDocuments}));
    // The face detector adds its finding; the document's stays.
    again.store({{"people", 1.0f}}, receipt, C::kFaces);
    // Storing for another detector under the same stamp merges: the labels are joined and the mask
    // grows from documents to documents and faces.
    EXPECT_EQ(again.cached(receipt),
              (C::Known{{{"document", 0.9f}, {"people", 1.0f}}, C::kDocuments | C::kFaces}));
    // Looking again replaces what that detector found before.
    again.store({}, receipt, C::kDocuments);
    again.store({{"cat", 1.0f}}, receipt, C::kCats);
    again.store({}, receipt, C::kScreens);
    // Traced from {document, people}: the empty result for kDocuments removes "document", kCats
    // adds "cat", and kScreens adds no label but sets its bit. That leaves {cat, people} with the
    // mask complete.
    EXPECT_EQ(again.cached(receipt),
              (C::Known{{{"cat", 1.0f}, {"people", 1.0f}}, C::kAllDetectors}));
    const PhotoItem screen = file("/screen.png", at(7));
    again.store({{"screenshot", 1.0f}}, screen, C::kScreens);
    // A changed photo starts over.
    const PhotoItem edited = file("/receipt.jpg", at(6));
    // The key is the same but the stamp is 6 instead of 5, so this store replaces the entry.
    // Merging here would keep "cat" and "people" from a picture that has since changed.
    again.store({{"document", 0.8f}}, edited, C::kDocuments);
    EXPECT_EQ(again.cached(edited), (C::Known{{{"document", 0.8f}}, C::kDocuments}));
    again.save();
    const auto complete = nlohmann::json::parse(std::ifstream(path));
    // The list on disk shrinks with the entry, from every detector back to the one that saw the
    // edited photo.
    EXPECT_EQ(complete["entries"]["file:/receipt.jpg"]["detectors"], nlohmann::json({"document"}));
    PhotoClassifier reread(path);
    EXPECT_EQ(reread.cached(screen), (C::Known{{{"screenshot", 1.0f}}, C::kScreens}));
    EXPECT_EQ(reread.cached(file("/old.jpg", at(1))),
              (C::Known{{}, C::kFaces | C::kCats | C::kDocuments}));
}

TEST(PhotoClassifierTest, EachClauseNeedsTheDetectorsThatGiveItsLabels) {
    using C = PhotoClassifier;
    struct Case {
        const char* name;
        std::vector<PhotoClause> clauses;
        C::Detectors want;
    };
    // The atoms of a clause are alternatives, and either may satisfy it, so "a cat or a document"
    // needs both detectors. A free label such as "crowd" is traced to the detector that gives it,
    // just as a subject is. A subject that no detector gives adds nothing, which leaves the mask
    // at 0.
    const Case cases[] = {
        {"documents", {PhotoClause{{PhotoSubject::document}}}, C::kDocuments},
        {"people", {PhotoClause{{PhotoSubject::people}}}, C::kFaces},
        {"screenshots", {PhotoClause{{PhotoSubject::screenshot}}}, C::kScreens},
        {"a cat or a document",
         {PhotoClause{{PhotoSubject::cat, PhotoSubject::document}}},
         C::kCats | C::kDocuments},
        {"a crowd by its label",
         {PhotoClause{{PhotoClause::Labels{"crowd", {"crowd"}}}}},
         C::kFaces},
        {"nothing a detector here gives", {PhotoClause{{PhotoSubject::dog}}}, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(C::detectorsFor(c.clauses), c.want) << c.name;
}

// An entry is taken as a document would hold it (a repeated member's last
// value counts); one damaged entry makes the whole file unusable.
TEST(PhotoClassifierTest, EntriesAreReadAsWrittenAndADamagedOneDropsTheFile) {
    // `want` is what /a.jpg must answer; nullopt stands for a file that was refused.
    struct Case {
        const char* name;
        const char* entry;
        std::optional<Labels> want;
    };
    // Damage is judged on the value that counts in the end. In the repeated member case, stamp 9
    // and the labels with "x" are both replaced by later values, so the entry reads as stamp 1
    // with dog. With "cat":1 followed by "cat":null the last value is the bad one and the file is
    // dropped. 1e39 fits a double but not a float, whose largest value is about 3.4e38.
    const Case cases[] = {
        {"as written", R"({"labels":{"cat":0.5,"dog":1.0},"stamp":1.0})",
         Labels{{"cat", 0.5f}, {"dog", 1.0f}}},
        {"integers", R"({"stamp":1,"labels":{"cat":1}})", Labels{{"cat", 1.0f}}},
        {"the last of a repeated member",
         R"({"stamp":9,"labels":{"cat":"x"},"labels":{"dog":1},"stamp":1})", Labels{{"dog", 1.0f}}},
        {"the last of a repeated label", R"({"stamp":1,"labels":{"cat":"x","cat":0.25}})",
         Labels{{"cat", 0.25f}}},
        {"other members of any shape", R"({"seen":[{"stamp":2},null,true],"stamp":1,"labels":{}})",
         Labels{}},
        {"no stamp", R"({"labels":{}})", std::nullopt},
        {"a stamp in words", R"({"stamp":"1","labels":{}})", std::nullopt},
        {"a stamp of null", R"({"stamp":null,"labels":{}})", std::nullopt},
        {"no labels", R"({"stamp":1})", std::nullopt},
        {"labels as a list", R"({"stamp":1,"labels":[]})", std::nullopt},
        {"a confidence in words", R"({"stamp":1,"labels":{"cat":"1"}})", std::nullopt},
        {"a confidence that is an object", R"({"stamp":1,"labels":{"cat":{"p":1}}})", std::nullopt},
        {"a repeated label ending damaged", R"({"stamp":1,"labels":{"cat":1,"cat":null}})",
         std::nullopt},
        {"a confidence past a float's range", R"({"stamp":1,"labels":{"cat":1e39}})", std::nullopt},
        // Labels of some detectors count only for those.
        {"every detector named",
         R"({"detectors":["cat","document","faces","screen"],"stamp":1,"labels":{}})", Labels{}},
        {"detectors in words", R"({"detectors":"faces","stamp":1,"labels":{}})", std::nullopt},
        {"an unknown detector", R"({"detectors":["faces","dog"],"stamp":1,"labels":{}})",
         std::nullopt},
        {"a detector by number", R"({"detectors":[1],"stamp":1,"labels":{}})", std::nullopt},
    };
    TempDir dir;
    const std::string path = PhotoCacheFiles::url(dir.path(), "photo-labels.json");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case overwrites the same path, and the temporary stream is closed before the
        // classifier below opens it.
        std::ofstream(path, std::ios::trunc)
            << R"({"version":6,"entries":{"file:/a.jpg":)" << c.entry
            << R"(,"file:/b.jpg":{"stamp":1,"labels":{"ok":1}}}})";
        PhotoClassifier classifier(path);
        // Without a list, the detectors of version 6 looked.
        constexpr auto listless = PhotoClassifier::kListlessDetectors;
        // Asks for the listless detectors because most entries here have no list. A question that
        // included the screen test would get nullopt from them even when they were read well.
        EXPECT_EQ(classifier.cachedLabels(file("/a.jpg", at(1)), listless), c.want);
        // /b.jpg is well formed in each case, so its presence shows whether the file as a whole
        // was taken: it must vanish together with a damaged neighbour.
        EXPECT_EQ(classifier.cachedLabels(file("/b.jpg", at(1)), listless).has_value(),
                  c.want.has_value());
    }
}

TEST(PhotoClassifierTest, EvictionDropsTheSmallestStampsEvenTheNewOne) {
    // The stored stamps run upwards from 0. A new stamp of 1e9 is above the smallest, so /0 has to
    // go; a new stamp of -1 is itself the smallest, so the photo just stored is dropped and /0
    // stays.
    for (const double newStamp : {1e9, -1.0}) {
        // Without a path the cache lives in memory alone, so filling it to the limit writes no
        // file.
        PhotoClassifier classifier(std::nullopt);
        for (std::size_t i = 0; i < PhotoClassifier::kMaxEntries; ++i)
            classifier.store({}, file("/" + std::to_string(i), at(static_cast<double>(i))));
        classifier.store({}, file("/new", at(newStamp)));
        EXPECT_EQ(classifier.size(), PhotoClassifier::kMaxEntries);
        EXPECT_EQ(classifier.cachedLabels(file("/new", at(newStamp))).has_value(), newStamp > 0)
            << newStamp;
        EXPECT_EQ(classifier.cachedLabels(file("/0", at(0))).has_value(), newStamp < 0) << newStamp;
    }
}

TEST(PhotoClassifierTest, MatchesTakeTheFirstAtomPresentByConfidence) {
    const PhotoClause dog{{PhotoSubject::dog}};
    const PhotoClause animals{{PhotoSubject::animals}};
    const PhotoClause puppyOrCat{{PhotoClause::Labels{"puppy", {"puppy"}}, PhotoSubject::cat}};
    // A clause without atoms has nothing that could satisfy it, so it fails the match, whereas an
    // empty list of clauses is met trivially.
    const PhotoClause none{};
    struct Case {
        const char* name;
        Labels labels;
        std::vector<PhotoClause> clauses;
        // nullopt means no match. A list, even an empty one, means a match and names the labels
        // that brought it about.
        std::optional<std::vector<std::string>> expected;
    };
    // Each clause must be met, and within a clause the first atom present is enough. With dog 0.7
    // and sheepdog 0.9 both labels serve the dog clause, and the higher confidence comes first.
    // With {dog, animals} the label "dog" meets both clauses but is listed once. With {dog,
    // puppyOrCat} the second clause finds neither of its atoms, and the first one's success does
    // not save the match.
    const Case cases[] = {
        {"no clauses", {}, {}, std::vector<std::string>{}},
        {"an empty clause", {{"dog", 1}}, {none}, std::nullopt},
        {"no labels", {}, {dog}, std::nullopt},
        {"by confidence",
         {{"dog", 0.7f}, {"sheepdog", 0.9f}},
         {dog},
         std::vector<std::string>{"sheepdog", "dog"}},
        {"shared identifier once",
         {{"dog", 0.7f}},
         {dog, animals},
         std::vector<std::string>{"dog"}},
        {"second atom", {{"cat", 0.5f}}, {puppyOrCat}, std::vector<std::string>{"cat"}},
        {"one clause unmet", {{"dog", 0.7f}}, {dog, puppyOrCat}, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PhotoClassifier::matches(c.labels, c.clauses), c.expected) << c.name;
}

// A printed page of `lines` lines on a 1,024-px picture.
QImage page(int lines, int pixelSize = 40) {
    // Fonts and text painting need the application object, so a caller of page() does not have to
    // make it first.
    guiApp();
    QImage image(768, 1024, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    QFont font("DejaVu Sans");
    font.setPixelSize(pixelSize);
    painter.setFont(font);
    painter.setPen(Qt::black);
    const char* words[] = {"TOTAL 12.50",  "Coffee beans 8.00", "Milk 1.20",
                           "Bread 3.30",   "VAT 19% 2.00",      "Thank you",
                           "Card payment", "Receipt 2024-03-10"};
    // Baselines lie two font heights apart. At 40 px they fall at 80, 160 and so on, so eight
    // lines end at 640 and twelve at 960; a thirteenth would start below the 1024 px picture. The
    // words repeat after eight lines.
    for (int i = 0; i < lines; ++i) painter.drawText(60, 80 + i * (pixelSize * 2), words[i % 8]);
    return image;
}

// The document test on photographed papers and on text in scenes, each at
// the analysis size, read by Tesseract.
TEST(PhotoClassifierTest, DocumentsAreBlocksOfPrintedLinesNotSignsOrPosters) {
    guiApp();
    PhotoClassifier classifier(std::nullopt);
    for (const testing::PaperPicture& picture : testing::paperPictures()) {
        // The longer side becomes 1024 and the shape is kept: a 3000 by 2000 picture turns into
        // 1024 by 683.
        const QImage analysed =
            picture.image.scaled(1024, 1024, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        const auto reading =
            classifier.readLabels(analysed, std::unordered_set<std::string>{"document"});
        // Stops the test on a failed reading. An empty result from a missing recognizer would
        // otherwise pass for "no document" on the pictures where that is expected.
        ASSERT_FALSE(reading.error) << picture.name;
        EXPECT_EQ(reading.labels.contains("document"), picture.document) << picture.name;
    }
    // Asking for no label gives none, even on a page of printed lines.
    EXPECT_TRUE(classifier.readLabels(page(8), std::unordered_set<std::string>{}).labels.empty());
}

// Terminal screenshots hold blocks of printed lines too, but no paper: a
// picture drawn flat (no sensor noise), dark or wider than high, showing
// text, is a screen (a screenshot) and no document, and its text is not
// read for either test. A clean upright page, photographed papers and
// drawings without text are no screens.
TEST(PhotoClassifierTest, AScreenIsNoDocument) {
    guiApp();
    const auto analysed = [](const QImage& image) {
        return image.scaled(1024, 1024, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    };
    // Encodes and decodes in memory. The lossy step disturbs the flat colours a little, and the
    // verdict on a screen has to survive that.
    const auto viaJpeg = [](const QImage& image) {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "JPEG", 90);
        return QImage::fromData(bytes, "JPEG");
    };
    // Drawn, not photographed, and no screen: shapes of flat colour, a
    // silhouette.
    const auto drawn = [](bool silhouette) {
        QImage image(1280, 960, QImage::Format_RGB32);
        image.fill(silhouette ? QColor(Qt::white) : QColor(120, 160, 200));
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        if (silhouette) {
            painter.setBrush(Qt::black);
            painter.drawPolygon(QPolygon({{300, 700},
                                          {420, 260},
                                          {760, 240},
                                          {980, 420},
                                          {900, 720},
                                          {700, 560},
                                          {500, 600}}));
        } else {
            const QColor colours[] = {{230, 120, 40}, {40, 180, 90}, {200, 40, 160}};
            // Centres run from x 140 to 1100, and y wraps at 560: for i = 4 it is 200 + 680 % 560
            // = 320. The nine ellipses stay inside the 1280 by 960 picture.
            for (int i = 0; i < 9; ++i) {
                painter.setBrush(colours[i % 3]);
                painter.drawEllipse(QPoint(140 + i * 120, 200 + (i * 170) % 560), 90, 60);
            }
        }
        return image;
    };
    const struct {
        const char* name;
        QImage image;
        bool screen;
    } cases[] = {
        {"dark terminal", testing::terminalScreenshot(true), true},
        {"light terminal", testing::terminalScreenshot(false), true},
        {"light terminal as JPEG", viaJpeg(testing::terminalScreenshot(false)), true},
        {"clean upright page", page(8), false},
        {"clean upright page as JPEG", viaJpeg(page(8)), false},
        {"turned receipt", testing::turnedReceipt("47.82", 3, 1), false},
        {"drawn shapes", drawn(false), false},
        {"drawn shapes as JPEG", viaJpeg(drawn(false)), false},
        {"a silhouette", drawn(true), false},
    };
    auto fake = std::make_shared<platform::ocr::FakeTextRecognizer>();
    // Three close lines with enough text to count as a document, given for whatever picture is
    // read. So "document" is missing for a screen because the screen test came first, not because
    // of the text.
    fake->setAnswer({{{"$ ls -la", 95, {0.0, 0.9, 0.3, 0.02}},
                      {"total 48 drwxr-xr-x 5 user", 95, {0.0, 0.87, 0.5, 0.02}},
                      {"On branch main nothing to commit", 95, {0.0, 0.84, 0.5, 0.02}}},
                     std::nullopt});
    PhotoClassifier classifier(std::nullopt, fake);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PhotoClassifier::looksLikeScreen(analysed(c.image)), c.screen);
        // The fake's counter runs on across the cases, so each case measures its own calls from
        // here.
        const int before = fake->calls();
        const auto reading = classifier.readLabels(analysed(c.image), PhotoClassifier::kDocuments);
        ASSERT_FALSE(reading.error);
        // Drawn shapes and the silhouette count as documents here too, since the fake reports its
        // lines for them as well. The check is about the order of the tests, not about what the
        // pictures show.
        EXPECT_EQ(reading.labels.contains("document"), !c.screen);
        EXPECT_EQ(fake->calls() - before, c.screen ? 0 : 1);
        const auto screens = classifier.readLabels(analysed(c.image), PhotoClassifier::kScreens);
        EXPECT_EQ(screens.labels, (c.screen ? Labels{{"screenshot", 1.0f}} : Labels{}));
        // `before` is not taken again, so an unchanged total shows that the screen question read
        // no text at all.
        EXPECT_EQ(fake->calls() - before, c.screen ? 0 : 1);
    }
    for (const testing::PaperPicture& picture : testing::paperPictures())
        EXPECT_FALSE(PhotoClassifier::looksLikeScreen(analysed(picture.image))) << picture.name;
}

TEST(PhotoClassifierTest, OnlyLinesStackedIntoOneBlockMakeADocument) {
    using platform::ocr::RecognizedLine;
    // A line of `text` at the height `top` (of 1, y up), from x 0.1 to `right`.
    const auto line = [](const char* text, double top, double right = 0.6) {
        // The box is x, lower edge, width, height. With top 0.8 and right 0.6 it is {0.1, 0.78,
        // 0.5, 0.02}, and lines further down the page have smaller values of y.
        return RecognizedLine{text, 90, {0.1, top - 0.02, right - 0.1, 0.02}};
    };
    struct Case {
        const char* name;
        std::vector<RecognizedLine> lines;
        std::optional<float> confidence;
    };
    // The refusals each break one condition. The accepted block has 50 characters in three lines;
    // SUMMER, FEST and 2024 have 14. The two-line case has just as much text, but in too few
    // lines. Tops at 0.8, 0.75 and 0.7 leave gaps of 0.03, while 0.9, 0.6 and 0.3 leave 0.28. In
    // the side-by-side case the heights would fit, but the middle line starts at x 0.5 where the
    // others end at 0.3.
    const Case cases[] = {
        {"three close lines",
         {line("INVOICE 2025-118", 0.8), line("Website hosting", 0.75),
          line("Total due 42.50 EUR", 0.7)},
         0.9f},
        {"too few characters",
         {line("SUMMER", 0.8), line("FEST", 0.75), line("2024", 0.7)},
         std::nullopt},
        {"two lines",
         {line("INVOICE 2025-118 Website hosting", 0.8), line("Total due 42.50 EUR", 0.75)},
         std::nullopt},
        {"lines far apart",
         {line("INVOICE 2025-118", 0.9), line("Website hosting", 0.6),
          line("Total due 42.50 EUR", 0.3)},
         std::nullopt},
        {"side by side, not stacked",
         {line("PHARMACY OPEN DAILY", 0.8, 0.3),
          {"KING STREET 24", 90, {0.5, 0.73, 0.3, 0.02}},
          line("LK 24 XYZ 9 TO 17", 0.7, 0.3)},
         std::nullopt},
        {"no text", {}, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PhotoClassifier::documentConfidence(c.lines), c.confidence) << c.name;
}

TEST(PhotoClassifierTest, OnlyTheDetectorsAskedForLook) {
    guiApp();
    using C = PhotoClassifier;
    auto fake = std::make_shared<platform::ocr::FakeTextRecognizer>();
    PhotoClassifier classifier(std::nullopt, fake);
    EXPECT_FALSE(classifier.readLabels(page(8), C::kFaces | C::kCats).error);
    EXPECT_EQ(fake->calls(), 0);  // the document test reads text
    EXPECT_FALSE(classifier.readLabels(page(8), C::kDocuments).error);
    EXPECT_EQ(fake->calls(), 1);
    // An empty mask returns before any text is read: the count below stays at 1.
    EXPECT_TRUE(classifier.readLabels(page(8), C::Detectors{0}).labels.empty());
    EXPECT_EQ(fake->calls(), 1);
}

TEST(PhotoClassifierTest, ARecognizerErrorIsAFailedReading) {
    auto fake = std::make_shared<platform::ocr::FakeTextRecognizer>();
    // No lines, but an error: the case where an empty reading must not be taken, or cached, as "no
    // document".
    fake->setAnswer(
        {{},
         platform::ocr::RecognitionError{platform::ocr::RecognitionError::Kind::missingLanguageData,
                                         "install tesseract-ocr-eng"}});
    PhotoClassifier classifier(std::nullopt, fake);
    const auto reading =
        classifier.readLabels(page(8), std::unordered_set<std::string>{"document"});
    // Has to be an ASSERT, because the next line dereferences the optional. The recognizer's
    // message is then expected unchanged.
    ASSERT_TRUE(reading.error);
    EXPECT_EQ(*reading.error, "install tesseract-ocr-eng");
}

}  // namespace
}  // namespace tarnix::photos
