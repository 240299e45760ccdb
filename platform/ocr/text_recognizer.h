// Text recognition in pictures behind a narrow interface: Tesseract 5 for
// real, a scripted fake for the tests of its callers. Lines are laid out as
// the recognizer finds them on the page (the words on one baseline form one
// line, however far apart they stand, as a receipt's "TOTAL" and its
// amount) and come in its reading order, with boxes in normalized
// coordinates (0…1, origin at the lower left); words below a confidence are
// dropped, since textured photos otherwise give garbage.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace tarnix::platform::ocr {

// 8-bit grey pixels, rows top first; the caller keeps them alive.
struct GrayImage {
    std::span<const std::uint8_t> pixels;
    int width = 0;
    int height = 0;
    int bytesPerLine = 0;
};

struct NormalizedRect {
    double x = 0;  // left
    double y = 0;  // bottom, measured up from the picture's lower edge
    double width = 0;
    double height = 0;
    double area() const { return width * height; }
    bool operator==(const NormalizedRect&) const = default;
};

struct RecognizedLine {
    std::string text;       // the kept words, separated by single spaces
    double confidence = 0;  // mean of the kept words, 0…100
    NormalizedRect box;
    bool operator==(const RecognizedLine&) const = default;
};

struct RecognitionOptions {
    static constexpr int kDefaultMinimumWordConfidence = 60;
    int minimumWordConfidence = kDefaultMinimumWordConfidence;
    std::optional<std::chrono::milliseconds> deadline;  // per picture
    // Pixels per inch of the picture when known (a rendered page). Without
    // one the recognizer takes it from the height of the text's own lines,
    // which serves photos best: any fixed value loses either small print or
    // big letters.
    std::optional<int> pixelsPerInch;
    // How the text is laid out. `page` finds a page's blocks and columns;
    // `block` reads the whole picture as one block of lines, which keeps
    // the words of a line together however far apart they stand: on a
    // receipt photographed a little turned, the page layout takes the
    // prices for a column of their own and drops it as too sparse.
    enum class Layout { page, block };
    Layout layout = Layout::page;
    // Asked while recognizing (any thread); true stops with `cancelled`.
    std::function<bool()> cancelled;
};

struct RecognitionError {
    enum class Kind { missingLanguageData, cancelled, timedOut, failed };
    Kind kind = Kind::failed;
    std::string message;
    bool operator==(const RecognitionError&) const = default;
};

struct Recognition {
    std::vector<RecognizedLine> lines;
    std::optional<RecognitionError> error;  // set: the lines are empty
    // How far the lines of the block with the most lines kept are turned,
    // in degrees, clockwise as the picture is seen (a paper photographed a
    // little turned); 0 without lines.
    double skewDegrees = 0;
};

class TextRecognizer {
  public:
    virtual ~TextRecognizer() = default;
    // Any thread; calls on different threads run side by side.
    virtual Recognition recognize(const GrayImage& image, const RecognitionOptions& options) = 0;
    // Makes on this thread what its first reading would make (an engine),
    // so that a first picture waits for nothing more. Any thread.
    virtual void prepare() {}
};

// The part of a picture that holds anything to read: the bounds of the
// pixels set apart from its commonest grey (the ground of a screenshot or a
// page) by more than a compressed picture's noise, widened by a margin the
// reader needs around text and kept within the picture. Empty (zero width)
// when every pixel is ground; the whole picture when those bounds cover more
// than half of it (a photo, a scanned page: little to save, and Tesseract's
// threshold, taken over the part it is given, would move for all its text).
struct PixelBounds {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    bool operator==(const PixelBounds&) const = default;
};
PixelBounds contentBounds(const GrayImage& image);

// A copy of `part` of `image`, rows of `part.width` pixels, with every pixel
// inverted when the picture as a whole is mostly dark (its mean below the
// middle grey); empty otherwise. `image` holds whole rows (the recognizers
// check that first) and `part` lies within it.
std::vector<std::uint8_t> invertedWhenDark(const GrayImage& image, const PixelBounds& part);

// Tesseract with its English model; one engine per calling thread, made on
// that thread's first picture.
class TesseractRecognizer final : public TextRecognizer {
  public:
    static constexpr const char* kLanguage = "eng";
    static constexpr const char* kLanguagePackage = "tesseract-ocr-eng";

    // Limits Tesseract's own OpenMP threads to one before the first engine
    // exists (our callers run their own threads).
    TesseractRecognizer();
    Recognition recognize(const GrayImage& image, const RecognitionOptions& options) override;
    void prepare() override;
};

// Answers what it is given: the queued answers one per call, then the
// standing answer. `beforeAnswer` runs first (a test's hook); the cancel
// request is then polled as the real monitor would, unless a test turns that
// off to see a failure that races a cancel.
class FakeTextRecognizer final : public TextRecognizer {
  public:
    Recognition recognize(const GrayImage& image, const RecognitionOptions& options) override;
    void setAnswer(Recognition answer);
    void queueAnswers(std::vector<Recognition> answers);
    void setBeforeAnswer(std::function<void(const RecognitionOptions&)> hook);
    void setPollsCancellation(bool polls);
    int calls() const;
    // The size of each picture asked about, in order.
    std::vector<std::pair<int, int>> pictureSizes() const;

  private:
    mutable std::mutex lock_;
    Recognition answer_;
    std::vector<Recognition> queued_;
    std::size_t nextQueued_ = 0;
    std::function<void(const RecognitionOptions&)> beforeAnswer_;
    bool pollsCancellation_ = true;
    int calls_ = 0;
    std::vector<std::pair<int, int>> sizes_;
};

}  // namespace tarnix::platform::ocr
