/*
 * Labels a picture by running OpenCV cascades, a pixel count and text recognition over one grey
 * copy of it, and keeps the labels per photo together with a bit set of the detectors that ran.
 * That set allows partial work: detectorsFor derives the bits a question needs, cachedLabels
 * answers when they are all present, readLabels runs the detectors asked for, and store merges
 * their outcome with what others found earlier. The screen test comes before the document test,
 * because a picture taken for a screen is not read for text. matches works on labels alone,
 * without picture or cache.
 */
#include "photos/photo_classifier.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <set>
#include <string>
#include <utility>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

#include <unicode/uchar.h>

#include "photos/photo_stamp_cache.h"
#include "photos/photo_subjects.h"
#include "photos/photo_text.h"
#include "platform/ocr/text_recognizer.h"

namespace tarnix::photos {

namespace {

// The trailing slash is needed: the file names are appended to it as they are.
constexpr const char* kCascadeFolder = "/usr/share/opencv4/haarcascades/";
constexpr const char* kCascadePackage = "opencv-data";

// The cascades of this thread, loaded on its first picture.
struct Cascades {
    cv::CascadeClassifier frontal;
    cv::CascadeClassifier eye;
    cv::CascadeClassifier cat;
    cv::CascadeClassifier catExtended;
    bool loaded = false;
};

// The result belongs to the calling thread and must not be handed to another, since a cascade
// changes its own state while it detects. Null means a cascade file did not load; as loaded then
// stays false, the next call tries again, so files installed meanwhile are picked up without a
// restart.
Cascades* cascadesOfThisThread() {
    thread_local Cascades cascades;
    if (!cascades.loaded) {
        // The pictures are analysed on a pool of our own, one per thread:
        // OpenCV's own threads for each detection would only crowd it.
        static std::once_flag sequential;
        // The setting holds for the whole process, so the flag is shared by all threads while the
        // cascades are not.
        std::call_once(sequential, [] { cv::setNumThreads(0); });
        const std::string folder = kCascadeFolder;
        if (!cascades.frontal.load(folder + "haarcascade_frontalface_alt2.xml") ||
            !cascades.eye.load(folder + "haarcascade_eye.xml") ||
            !cascades.cat.load(folder + "haarcascade_frontalcatface.xml") ||
            !cascades.catExtended.load(folder + "haarcascade_frontalcatface_extended.xml"))
            return nullptr;
        // Set after all four have loaded, so a partial load is not mistaken for a complete one.
        cascades.loaded = true;
    }
    return &cascades;
}

// The detectors by their names in the cache file, in name order.
constexpr std::pair<const char*, PhotoClassifier::Detectors> kDetectorNames[] = {
    {"cat", PhotoClassifier::kCats},
    {"document", PhotoClassifier::kDocuments},
    {"faces", PhotoClassifier::kFaces},
    {"screen", PhotoClassifier::kScreens},
};

// Gives 0 for an unknown name, which the reader of the cache file takes as a reason to refuse the
// entry.
PhotoClassifier::Detectors detectorNamed(std::string_view name) {
    for (const auto& [known, detector] : kDetectorNames)
        if (name == known) return detector;
    return 0;
}

// The faces of the picture: what the frontal cascade finds, at least the
// smallest size a face of a photo has, each with an eye in its upper part.
// The cascade alone takes a cup's rim, a knot in wood or a cat's face for
// one; the eye asks what only a face has.
int faces(Cascades& cascades, const cv::Mat& gray) {
    // For a picture of 1024 by 768 the share gives 768 / 24 = 32, so the floor of 40 applies; at
    // 1024 by 1024 it gives 42.
    const int side = std::max(PhotoClassifier::kMinimumFacePixels,
                              std::min(gray.cols, gray.rows) / PhotoClassifier::kFaceFraction);
    std::vector<cv::Rect> found;
    cascades.frontal.detectMultiScale(gray, found, PhotoClassifier::kCascadeScale,
                                      PhotoClassifier::kCascadeNeighbours, 0, cv::Size(side, side));
    int confirmed = 0;
    for (const cv::Rect& face : found) {
        // A view of the upper six tenths, sharing the picture's pixels: a face 100 pixels high is
        // searched for eyes in its first 60 rows, which keeps the mouth and chin from passing for
        // one.
        const cv::Mat upper = gray(cv::Rect(face.x, face.y, face.width, face.height * 6 / 10));
        // The floor of 6 pixels matters for small faces: a width of 40 gives 40 / 12 = 3, a width
        // of 120 gives 10. The largest eye accepted is half the face's width.
        const int smallest = std::max(6, face.width / 12);
        std::vector<cv::Rect> eyes;
        cascades.eye.detectMultiScale(upper, eyes, 1.05, PhotoClassifier::kEyeNeighbours, 0,
                                      cv::Size(smallest, smallest),
                                      cv::Size(face.width / 2, face.width / 2));
        if (!eyes.empty()) ++confirmed;
    }
    return confirmed;
}

// A cat's face: the cat cascade on the picture at kCatSide pixels, where a
// close-up's face has the size it was trained on, or the extended one at
// the analysis size, where a cat further away does.
bool cat(Cascades& cascades, const cv::Mat& gray) {
    std::vector<cv::Rect> found;
    // The longer side becomes 512 pixels: 1024 by 768 shrinks by 0.5 to 512 by 384, while a
    // picture 256 pixels long is doubled. The division needs a picture that is not empty, which
    // readLabels has checked before.
    const double scale = double(PhotoClassifier::kCatSide) / double(std::max(gray.cols, gray.rows));
    cv::Mat small;
    cv::resize(gray, small, cv::Size(), scale, scale,
               scale < 1 ? cv::INTER_AREA : cv::INTER_LINEAR);
    cascades.cat.detectMultiScale(small, found, 1.05, PhotoClassifier::kCatNeighbours, 0,
                                  cv::Size(24, 24));
    if (!found.empty()) return true;
    const cv::Size minimum(PhotoClassifier::kMinimumFacePixels,
                           PhotoClassifier::kMinimumFacePixels);
    // Reached when the first cascade found nothing, so a close-up costs one detection and other
    // pictures two.
    cascades.catExtended.detectMultiScale(gray, found, PhotoClassifier::kCascadeScale, 5, 0,
                                          minimum);
    return !found.empty();
}

}  // namespace

PhotoClassifier::PhotoClassifier(std::optional<std::string> file,
                                 std::shared_ptr<platform::ocr::TextRecognizer> recognizer)
    : recognizer_(std::move(recognizer)),
      cache_(std::make_unique<PhotoStampCache<Known>>(
          std::move(file), PhotoCacheJson::Versions{kVersion, kOldestVersionRead}, "labels",
          "photo label cache",
          [](const PhotoCacheJson::Entry& entry,
             PhotoCacheJson::Item& stored) -> std::optional<Known> {
              if (stored.kind != PhotoCacheJson::Item::Kind::object) return std::nullopt;
              // A repeated identifier's last confidence counts, as for any
              // repeated member; the file is unusable when that one is no
              // number.
              Known known;
              // Holds the identifiers whose latest value was no good. With "cat" given as a word
              // and then as 0.5 the name is put in and taken out again, and the entry stands; in
              // the opposite order the name remains and the entry is refused, whatever number was
              // stored before.
              std::set<std::string> unusable;
              // A confidence past a float's range is as unusable as one in
              // words: no float holds it.
              entry.each(stored, [&](const PhotoCacheJson::Item& confidence) {
                  // The range is tested on the double, before a float is asked for. A NaN fails
                  // the comparison too and is refused like an infinity.
                  if (confidence.isNumber() &&
                      std::abs(confidence.number<double>()) <= std::numeric_limits<float>::max()) {
                      known.labels.insert_or_assign(confidence.name, confidence.number<float>());
                      unusable.erase(confidence.name);
                  } else {
                      unusable.insert(confidence.name);
                  }
              });
              if (!unusable.empty()) return std::nullopt;
              // Without the list every detector of version 6 looked.
              known.ran = kListlessDetectors;
              if (const PhotoCacheJson::Item* ran = entry.member("detectors")) {
                  if (ran->kind != PhotoCacheJson::Item::Kind::array) return std::nullopt;
                  // Starts from no detectors, so an empty list means that none looked, unlike a
                  // missing list, which stands for three of them.
                  known.ran = 0;
                  bool usable = true;
                  entry.each(*ran, [&](const PhotoCacheJson::Item& name) {
                      const Detectors detector = name.kind == PhotoCacheJson::Item::Kind::string
                                                     ? detectorNamed(name.text)
                                                     : 0;
                      // One unknown name or one element that is no string spoils the whole entry,
                      // even when the other names are known. The flag carries this out of the
                      // callback.
                      usable = usable && detector != 0;
                      known.ran |= detector;
                  });
                  if (!usable) return std::nullopt;
              }
              return known;
          },
          [](PhotoCacheJson::Writer& out, const Known& known) {
              // Mirrors the reader: the set it assumes for a missing list is the one left out
              // here. An entry all four detectors looked at has a different set, so its list is
              // written.
              if (known.ran != kListlessDetectors) {
                  out.key("detectors");
                  out.beginArray();
                  for (const auto& [name, detector] : kDetectorNames)
                      if (known.ran & detector) out.string(name);
                  out.endArray();
              }
              out.key("labels");
              out.beginObject();
              for (const auto& [identifier, confidence] : known.labels) {
                  out.key(identifier);
                  out.number(confidence);
              }
              out.endObject();
          })) {
    // From here on recognizer_ is set, which is why readLabels uses it without a test.
    if (!recognizer_) recognizer_ = std::make_shared<platform::ocr::TesseractRecognizer>();
}

// Defined here because the header merely declares PhotoStampCache, and unique_ptr needs the
// complete type to delete it.
PhotoClassifier::~PhotoClassifier() = default;

double PhotoClassifier::stamp(const PhotoItem& item) {
    return PhotoStamp::of(item);
}

std::optional<PhotoClassifier::Labels> PhotoClassifier::cachedLabels(const PhotoItem& item,
                                                                     Detectors needed) {
    std::optional<Known> known = cache_->cached(item);
    // The mask leaves the needed detectors that have not run. An entry with ran = 7 asked for
    // kScreens gives 8 & ~7 = 8 and no answer; asked for kCats it gives 2 & ~7 = 0 and returns all
    // its labels, those of the other detectors included.
    if (!known || (needed & ~known->ran) != 0) return std::nullopt;
    return std::move(known->labels);
}

std::optional<PhotoClassifier::Known> PhotoClassifier::cached(const PhotoItem& item) {
    return cache_->cached(item);
}

void PhotoClassifier::store(const Labels& labels, const PhotoItem& item, Detectors ran) {
    cache_->update(item, [&](const Known* current) {
        // The explicit 0 matters for a new photo: a default Known claims that all detectors ran,
        // and the union in merged would then mark the missing ones as done.
        return merged(current ? *current : Known{{}, 0}, ran, labels);
    });
}

// Has to agree with the labels readLabels sets. merged relies on it to drop outdated labels, and
// one that maps to 0 here would stay in the entry after its detector ran again.
PhotoClassifier::Detectors PhotoClassifier::detectorOf(std::string_view identifier) {
    if (identifier == kPeople || identifier == kCrowd) return kFaces;
    if (identifier == kCat) return kCats;
    if (identifier == kDocument) return kDocuments;
    if (identifier == kScreenshot) return kScreens;
    return 0;
}

// Collects the bits of all alternatives, not just the first of a clause, since which one holds is
// not known before the picture is read. Identifiers without a detector add nothing, so the result
// may be 0.
PhotoClassifier::Detectors PhotoClassifier::detectorsFor(const std::vector<PhotoClause>& clauses) {
    Detectors out = 0;
    for (const PhotoClause& clause : clauses)
        for (const PhotoClause::Atom& atom : clause.anyOf) {
            if (const auto* subject = std::get_if<PhotoSubject>(&atom)) {
                for (std::string_view id : PhotoSubjects::labels(*subject)) out |= detectorOf(id);
            } else {
                for (const std::string& id : std::get<PhotoClause::Labels>(atom).identifiers)
                    out |= detectorOf(id);
            }
        }
    return out;
}

PhotoClassifier::Known PhotoClassifier::merged(Known known, Detectors ran, const Labels& found) {
    // Removing comes before adding because a detector that finds nothing now must also clear what
    // it found before. With people and cat known, a new run of kFaces without a find leaves cat
    // alone.
    std::erase_if(known.labels,
                  [&](const auto& label) { return (detectorOf(label.first) & ran) != 0; });
    for (const auto& [identifier, confidence] : found)
        known.labels.insert_or_assign(identifier, confidence);
    known.ran |= ran;
    return known;
}

void PhotoClassifier::save() {
    cache_->save();
}

void PhotoClassifier::forget() {
    cache_->forget();
}

std::size_t PhotoClassifier::size() {
    return cache_->size();
}

PhotoClassifier::Reading PhotoClassifier::readLabels(
    const QImage& image, const std::optional<std::unordered_set<std::string>>& allowed) const {
    // A missing set means no restriction, whereas an empty set allows nothing: it gives no
    // detectors and so an empty reading.
    if (!allowed) return readLabels(image, kAllDetectors);
    Detectors detectors = 0;
    for (const std::string& identifier : *allowed) detectors |= detectorOf(identifier);
    Reading out = readLabels(image, detectors);
    // Needed because kFaces gives two labels: when just "crowd" is allowed, a picture with six
    // faces also yields "people", which is dropped here.
    std::erase_if(out.labels, [&](const auto& label) { return !allowed->contains(label.first); });
    return out;
}

PhotoClassifier::Reading PhotoClassifier::readLabels(const QImage& image,
                                                     Detectors detectors) const {
    Reading out;
    const bool faces = (detectors & kFaces) != 0;
    const bool cats = (detectors & kCats) != 0;
    const bool documents = (detectors & kDocuments) != 0;
    const bool screens = (detectors & kScreens) != 0;
    // Comes before the null test, so a request that needs no detector succeeds with no labels even
    // on a null image.
    if (!faces && !cats && !documents && !screens) return out;
    if (image.isNull()) {
        out.error = "The picture could not be read.";
        return out;
    }
    const QImage gray = image.convertToFormat(QImage::Format_Grayscale8);
    // The Mat borrows the pixels of gray, which must outlive it. The row length is passed along
    // because QImage pads rows to a multiple of 4 bytes: a width of 1022 takes 1024 bytes a row.
    // The const_cast serves the constructor's signature; the detections just read.
    const cv::Mat mat(gray.height(), gray.width(), CV_8UC1, const_cast<uchar*>(gray.constBits()),
                      static_cast<std::size_t>(gray.bytesPerLine()));
    if (faces || cats) {
        Cascades* cascades = cascadesOfThisThread();
        if (cascades == nullptr) {
            out.error =
                std::string("The face detectors are missing: install ") + kCascadePackage + ".";
            return out;
        }
        if (faces) {
            // Qualified because the local flag of the same name hides the function.
            const int count = tarnix::photos::faces(*cascades, mat);
            if (count > 0) out.labels[kPeople] = 1.0f;
            if (count >= kCrowdFaces) out.labels[kCrowd] = 1.0f;
        }
        if (cats && cat(*cascades, mat)) out.labels[kCat] = 1.0f;
    }
    // Runs for documents alone too, since a screen must not become a document; the label below is
    // still given just when kScreens was asked for. Recognition is skipped for a screen.
    const bool screen = (documents || screens) && looksLikeScreen(gray);
    if (screens && screen) out.labels[kScreenshot] = 1.0f;
    if (documents && !screen) {
        platform::ocr::RecognitionOptions options;
        options.minimumWordConfidence = kDocumentWordConfidence;
        // Borrows the same pixels, padding included, so the row length goes with the width here as
        // well.
        const platform::ocr::GrayImage view{
            {gray.constBits(), static_cast<std::size_t>(gray.sizeInBytes())},
            gray.width(),
            gray.height(),
            static_cast<int>(gray.bytesPerLine())};
        const platform::ocr::Recognition text = recognizer_->recognize(view, options);
        if (text.error) {
            // Reported as an error rather than as no document, because a caller that stored the
            // reading would mark the picture as looked at.
            out.error = text.error->message;
            return out;
        }
        if (const auto confidence = documentConfidence(text.lines))
            out.labels[kDocument] = *confidence;
    }
    return out;
}

// Gathers three measures in one pass: pixels equal to their right neighbour, the count of each
// grey, and rows with many sharp edges. All three must reach their share before brightness and
// shape decide. Narrower than 2 pixels there are no neighbours to compare.
bool PhotoClassifier::looksLikeScreen(const QImage& image) {
    if (image.isNull() || image.width() < 2) return false;
    const QImage gray = image.format() == QImage::Format_Grayscale8
                            ? image
                            : image.convertToFormat(QImage::Format_Grayscale8);
    std::array<std::uint64_t, 256> greys{};
    std::uint64_t flat = 0;
    int textRows = 0;
    for (int y = 0; y < gray.height(); ++y) {
        const uchar* row = gray.constScanLine(y);
        int edges = 0;
        for (int x = 0; x < gray.width(); ++x) {
            ++greys[row[x]];
            // The last pixel of a row counts among the greys but has no right neighbour.
            if (x + 1 == gray.width()) continue;
            if (row[x] == row[x + 1]) ++flat;
            if (std::abs(int(row[x]) - int(row[x + 1])) >= kScreenEdgeStep) ++edges;
        }
        if (edges >= kScreenTextRowEdges) ++textRows;
    }
    const auto pixels = static_cast<double>(gray.width()) * static_cast<double>(gray.height());
    const auto ground = std::max_element(greys.begin(), greys.end());
    // At 1024 by 640, that is 655,360 pixels, this asks for 393,216 flat pairs, 327,680 pixels of
    // the commonest grey and 13 text rows, as 0.02 * 640 = 12.8.
    if (static_cast<double>(flat) < kScreenFlatShare * pixels ||
        static_cast<double>(*ground) < kScreenGroundShare * pixels ||
        textRows < kScreenTextRowShare * gray.height())
        return false;
    // The distance from the start of the array is the grey itself, so dark means that the
    // commonest grey lies in the lower half. A light picture passes when it is strictly wider than
    // high; a light square one does not.
    const bool dark = ground - greys.begin() < 128;
    return dark || gray.width() > gray.height();
}

// Sorts the lines from top to bottom, cuts them into runs and judges the run with the most
// characters. The confidence returned is the plain mean over its lines, whatever their length.
std::optional<float> PhotoClassifier::documentConfidence(
    const std::vector<platform::ocr::RecognizedLine>& lines) {
    struct Line {
        double top, bottom, left, right;  // y grows upwards
        std::size_t characters;
        double confidence;
    };
    std::vector<Line> stack;
    for (const auto& line : lines) {
        std::size_t characters = 0;
        // Counts code points, not bytes, so an accented letter is one character. A line of dashes
        // or dots counts 0 and is left out before sorting, so it neither lengthens a block nor
        // comes between two of its lines.
        for (const char32_t c : decodeUtf8(line.text))
            if (u_isalnum(static_cast<UChar32>(c))) ++characters;
        if (characters == 0) continue;
        const auto& b = line.box;
        stack.push_back({b.y + b.height, b.y, b.x, b.x + b.width, characters, line.confidence});
    }
    std::stable_sort(stack.begin(), stack.end(),
                     [](const Line& a, const Line& b) { return a.top > b.top; });
    // The blocks: runs of lines each beginning close below the last and
    // overlapping it sideways. The block with the most characters counts.
    std::size_t bestCharacters = 0, bestLines = 0;
    double bestConfidence = 0;
    std::size_t runCharacters = 0, runLines = 0;
    double runConfidence = 0;
    for (std::size_t i = 0; i < stack.size(); ++i) {
        const Line& line = stack[i];
        bool joins = false;
        if (i > 0) {
            const Line& above = stack[i - 1];
            // The taller of the two lines sets the gap allowed. With heights of 20 it is 2.5 * 20
            // = 50: below a line ending at 500, one with its top at 460 joins (gap 40) and one at
            // 440 does not (gap 60). Lines that overlap in height have a negative gap and pass
            // this part, but boxes side by side fail the sideways test and start a new run.
            const double height = std::max(above.top - above.bottom, line.top - line.bottom);
            joins = above.bottom - line.top <= kDocumentLineGap * height &&
                    std::min(above.right, line.right) > std::max(above.left, line.left);
        }
        if (!joins) runCharacters = runLines = 0, runConfidence = 0;
        runCharacters += line.characters;
        runLines += 1;
        runConfidence += line.confidence;
        // Tested after each line, so the last run needs no closing step. On a tie the higher block
        // stays.
        if (runCharacters > bestCharacters) {
            bestCharacters = runCharacters;
            bestLines = runLines;
            bestConfidence = runConfidence / static_cast<double>(runLines);
        }
    }
    // The minimums apply to the winning block alone: two lines with 60 characters win over three
    // lines with 40, and the answer is then none.
    if (bestLines < kDocumentMinimumLines || bestCharacters < kDocumentMinimumCharacters)
        return std::nullopt;
    return static_cast<float>(bestConfidence / 100.0);
}

// Within a clause the first alternative with a label present decides and later ones are not looked
// at, so their order is a preference. An empty clause cannot be met, while an empty list of
// clauses gives an empty result, not none.
std::optional<std::vector<std::string>> PhotoClassifier::matches(
    const Labels& labels, const std::vector<PhotoClause>& clauses) {
    std::vector<std::string> out;
    for (const PhotoClause& clause : clauses) {
        if (clause.anyOf.empty()) return std::nullopt;
        bool met = false;
        for (const PhotoClause::Atom& atom : clause.anyOf) {
            std::vector<std::string> identifiers;
            if (const auto* subject = std::get_if<PhotoSubject>(&atom)) {
                for (std::string_view id : PhotoSubjects::labels(*subject))
                    identifiers.emplace_back(id);
            } else {
                identifiers = std::get<PhotoClause::Labels>(atom).identifiers;
            }
            std::vector<std::string> present;
            for (std::string& id : identifiers)
                if (labels.contains(id)) present.push_back(std::move(id));
            if (present.empty()) continue;
            // Strongest label first, equal ones in the order the alternative lists them. The
            // lookups cannot throw, as present holds just identifiers found in labels.
            std::stable_sort(present.begin(), present.end(),
                             [&](const std::string& a, const std::string& b) {
                                 return labels.at(a) > labels.at(b);
                             });
            // An identifier an earlier clause already gave keeps its place there; the present
            // clause still counts as met even if it adds nothing.
            for (std::string& id : present)
                if (std::find(out.begin(), out.end(), id) == out.end())
                    out.push_back(std::move(id));
            met = true;
            break;
        }
        if (!met) return std::nullopt;
    }
    return out;
}

}  // namespace tarnix::photos
