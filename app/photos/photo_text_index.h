// The text in photos: read with text recognition on the analysis image,
// remembered per photo version in the private cache file "photo-text.json"
// (secrets blanked before anything is kept, the file readable by the user
// alone), and matched against a question's quoted phrases and name words,
// giving the line to show with the result.
//
// The cache operations take the index's lock (any thread); recognizing and
// matching keep no state and run side by side.
#pragma once

#include <QImage>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "launcher/photo_item.h"

namespace tarnix::platform::ocr {
class TextRecognizer;
}

namespace tarnix::photos {

using launcher::PhotoItem;
template <class Value>
class PhotoStampCache;

class PhotoTextIndex {
  public:
    struct TextMatch {
        std::string excerpt;      // the line to show
        bool isComplete = false;  // the whole text holds every phrase and term
        bool operator==(const TextMatch&) const = default;
    };

    static constexpr std::size_t kMaxEntries = 50'000;
    // 2: lines as the recognizer lays them out (version 1 kept sparse
    // stretches of words, which split a receipt's "TOTAL" from its amount;
    // its pictures are read again).
    // 3: a page of text read once more as one block (version 2 lost the
    // amounts of receipts photographed a little turned; read again).
    static constexpr int kVersion = 3;
    static constexpr std::size_t kExcerptCharacters = 80;
    static constexpr int kWordConfidence = 60;
    // Both readings of a picture together.
    static constexpr std::chrono::milliseconds kDeadline{2000};  // per picture
    // A first reading of this many lines is a page (a receipt, a letter, a
    // screen of text), read once more as one block of lines; a sign or a
    // caption is read once.
    static constexpr std::size_t kBlockReadingLines = 3;
    // The block reading is of the picture turned back by the turn of the
    // first reading's lines, unless that is less than this.
    static constexpr double kLeastSkewDegrees = 0.2;

    // Without a file the lines live in memory only. Without a recognizer
    // Tesseract reads.
    explicit PhotoTextIndex(std::optional<std::string> file,
                            std::shared_ptr<platform::ocr::TextRecognizer> recognizer = nullptr);
    ~PhotoTextIndex();

    // The lines read from this version of the photo; none when it was not
    // read or changed since.
    std::optional<std::vector<std::string>> cachedLines(const PhotoItem& item);
    // Keeps the lines of the photo, secrets blanked.
    void store(const std::vector<std::string>& lines, const PhotoItem& item);
    void save();
    // Empties the index for good: what it holds is dropped and not written
    // back, and the file is not read again.
    void forget();
    std::size_t size();

    // The lines of the analysis image in reading order, trimmed, empty ones
    // dropped, secrets blanked; none when recognition failed (which is not
    // "no text" and is never cached). A page is read twice, as a page and,
    // turned level, as one block, within kDeadline: the block reading's
    // lines that the first lacks follow its lines (a second reading that
    // fails or runs out of time adds nothing).
    std::optional<std::vector<std::string>> recognize(const QImage& image) const;
    // Readies the recognizer on this thread ahead of its first picture.
    void prepare() const;

    // The best line for the phrases (substrings) and terms (whole words),
    // lower-cased; none without phrases and terms or when no line holds one.
    static std::optional<TextMatch> match(const std::vector<std::string>& lines,
                                          const std::vector<std::string>& phrases,
                                          const std::vector<std::string>& terms);

  private:
    std::shared_ptr<platform::ocr::TextRecognizer> recognizer_;
    // The lines per photo; an empty list records a photo without text.
    std::unique_ptr<PhotoStampCache<std::vector<std::string>>> cache_;
};

}  // namespace tarnix::photos
