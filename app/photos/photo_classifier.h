// What a picture shows, as far as this system can tell: faces (people, a
// crowd), cat faces, a block of printed lines (a document) and a screen (a
// screenshot), with the labels of every photo remembered by its stamp in a private cache file, and
// the test of a photo's labels against a question's visual conditions.
//
// The cache operations take the classifier's lock (any thread); reading
// labels keeps one set of detectors per thread and shares nothing.
#pragma once

#include <QImage>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "launcher/photo_item.h"
#include "photos/photo_question.h"

namespace tarnix::platform::ocr {
class TextRecognizer;
struct RecognizedLine;
}  // namespace tarnix::platform::ocr

namespace tarnix::photos {

template <class Value>
class PhotoStampCache;

class PhotoClassifier {
  public:
    using Labels = std::map<std::string, float>;  // identifier → confidence 0…1
    struct Reading {
        Labels labels;
        std::optional<std::string> error;  // set: nothing could be read; cache nothing
    };

    // The detectors, as bits of a set: those that ran on a picture, those a
    // question needs.
    using Detectors = unsigned;
    static constexpr Detectors kFaces = 1;      // "people", "crowd"
    static constexpr Detectors kCats = 2;       // "cat"
    static constexpr Detectors kDocuments = 4;  // "document"
    static constexpr Detectors kScreens = 8;    // "screenshot"
    static constexpr Detectors kAllDetectors = kFaces | kCats | kDocuments | kScreens;
    // The detectors an entry without a list of them had: all there were
    // before the screen test.
    static constexpr Detectors kListlessDetectors = kFaces | kCats | kDocuments;

    // What the cache knows of a photo: the labels its detectors `ran` gave.
    struct Known {
        Labels labels;
        Detectors ran = kAllDetectors;
        bool operator==(const Known&) const = default;
    };

    static constexpr std::size_t kMaxEntries = 50'000;
    // 3: documents judged as a block of printed lines (labels of version 2
    // missed sparse receipts and invoices, so they are read again).
    // 4: an entry that not every detector looked at lists those that did
    // under "detectors"; one without the list had them all, as every entry
    // of version 3 did, so those files are read as they stand. A program
    // that reads only version 3 ignores a file of version 4 rather than take
    // a picture no face detector looked at for one without faces.
    // 5: faces confirmed by an eye and cats looked for at two sizes; the
    // labels of version 4 (a cup or a cat's face taken for a person) are
    // read again.
    // 6: a screen is no document; version 5 took terminal screenshots for
    // documents, so its pictures are read again.
    // 7: pictures of a screen are labelled "screenshot"; an entry without
    // the list of its detectors had those of version 6 (no screen test), so
    // version 6 is read as it stands and its pictures are looked at by the
    // screen test alone when a question asks for screenshots.
    static constexpr int kVersion = 7;
    static constexpr int kOldestVersionRead = 6;

    // The identifiers the detectors give.
    static constexpr const char* kPeople = "people";
    static constexpr const char* kCrowd = "crowd";
    static constexpr const char* kCat = "cat";
    static constexpr const char* kDocument = "document";
    static constexpr const char* kScreenshot = "screenshot";
    // Detector settings, chosen on labelled photographs (a face, a cat, a
    // coffee cup, textures, abstract pictures): faces from the frontal
    // cascade each confirmed by an eye, no smaller than 40 pixels nor a 24th
    // of the picture's shorter side; cats by the cat cascade at 512 pixels.
    static constexpr double kCascadeScale = 1.1;
    static constexpr int kCascadeNeighbours = 5;
    static constexpr int kMinimumFacePixels = 40;  // on the 1,024-px analysis image
    static constexpr int kFaceFraction = 24;
    static constexpr int kEyeNeighbours = 2;
    static constexpr int kCatSide = 512;
    static constexpr int kCatNeighbours = 3;
    static constexpr int kCrowdFaces = 6;
    // A document is a block of printed lines: at least kDocumentMinimumLines
    // lines one under the other (each beginning within kDocumentLineGap of
    // its own height below the last and overlapping it sideways), holding at
    // least kDocumentMinimumCharacters letters and digits in words read with
    // kDocumentWordConfidence. Chosen on photographed receipts, invoices, a
    // business card and a book page against signs, posters and street
    // scenes (photo_paper_fixtures.h): at the analysis size the documents'
    // blocks hold 3 to 26 lines and 51 to 1,168 characters, the scenes' at
    // most 3 lines and 20 characters. How much of the picture the text
    // covers tells nothing: a receipt photographed whole covers 1 to 7 %, a
    // sign as much.
    static constexpr int kDocumentWordConfidence = 80;
    static constexpr std::size_t kDocumentMinimumLines = 3;
    static constexpr std::size_t kDocumentMinimumCharacters = 32;
    static constexpr double kDocumentLineGap = 2.5;
    // A screen (a terminal, a browser, a dialog) is drawn, not photographed:
    // at least kScreenFlatShare of its pixels equal their right neighbour
    // exactly and at least kScreenGroundShare share one grey, where a
    // photographed paper has sensor noise everywhere (at most 13 % and 8 %
    // on the paper fixtures, against 87 % and 68 % for screenshots of
    // terminals and web pages, light and dark, PNG or JPEG). A clean scan of
    // a page is drawn as flat, so a screen is also dark or wider than high;
    // a light, upright picture of a screen stays in the document test. A
    // drawing is as flat: a screen also shows text, at least
    // kScreenTextRowShare of its rows crossing kScreenTextRowEdges sharp
    // edges (a step of kScreenEdgeStep greys or more), where drawn shapes,
    // a silhouette or a photograph's edges never do (0 rows of 1,024 on the
    // bench's abstract pictures and photographs, 3 to 10 % on screenshots of
    // terminals and windows with three lines of text or more).
    static constexpr double kScreenFlatShare = 0.6;
    static constexpr double kScreenGroundShare = 0.5;
    static constexpr int kScreenEdgeStep = 48;
    static constexpr int kScreenTextRowEdges = 30;
    static constexpr double kScreenTextRowShare = 0.02;

    // Without a file the labels live in memory only. Without a recognizer
    // the document test uses Tesseract.
    explicit PhotoClassifier(std::optional<std::string> file,
                             std::shared_ptr<platform::ocr::TextRecognizer> recognizer = nullptr);
    ~PhotoClassifier();

    // The labels while the photo's stamp holds, when every detector of
    // `needed` looked at it.
    std::optional<Labels> cachedLabels(const PhotoItem& item, Detectors needed = kAllDetectors);
    // What is known of the photo while its stamp holds.
    std::optional<Known> cached(const PhotoItem& item);
    // Records what the detectors of `ran` found; what the others found in
    // the same version of the photo stays.
    void store(const Labels& labels, const PhotoItem& item, Detectors ran = kAllDetectors);
    void save();
    // Empties the classifier for good: what it holds is dropped and not
    // written back, and the file is not read again.
    void forget();

    // The labels of the analysis image, those of `allowed` only when given:
    // only the detectors that can give them run.
    Reading readLabels(
        const QImage& image,
        const std::optional<std::unordered_set<std::string>>& allowed = std::nullopt) const;
    // Every label the detectors of `detectors` give; only they run.
    Reading readLabels(const QImage& image, Detectors detectors) const;

    // The detector that gives an identifier; none (0) for one no detector here gives.
    static Detectors detectorOf(std::string_view identifier);
    // The detectors that can tell the clauses.
    static Detectors detectorsFor(const std::vector<PhotoClause>& clauses);
    // `known` with the labels of the detectors of `ran` replaced by `found`.
    static Known merged(Known known, Detectors ran, const Labels& found);

    // The identifiers that satisfy every clause, in clause order without
    // repeats; none when a clause is not met.
    static std::optional<std::vector<std::string>> matches(const Labels& labels,
                                                           const std::vector<PhotoClause>& clauses);
    // The modification date, else the date, else the distant past.
    static double stamp(const PhotoItem& item);
    // Whether the analysis image is a picture of a screen (labelled
    // "screenshot"), which no text on it makes a document.
    static bool looksLikeScreen(const QImage& image);
    // The document test over recognized lines: the confidence (0…1) of the
    // largest block of printed lines that makes a document; none without one.
    static std::optional<float> documentConfidence(
        const std::vector<platform::ocr::RecognizedLine>& lines);

    std::size_t size();

  private:
    std::shared_ptr<platform::ocr::TextRecognizer> recognizer_;
    std::unique_ptr<PhotoStampCache<Known>> cache_;
};

}  // namespace tarnix::photos
