#include "platform/ocr/text_recognizer.h"

#include "platform/ocr/serial_openmp.h"

#include <tesseract/baseapi.h>
#include <tesseract/ocrclass.h>
#include <tesseract/resultiterator.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <memory>
#include <numbers>
#include <string_view>
#include <vector>

namespace tarnix::platform::ocr {

namespace {

// The resolution at which Tesseract estimates the picture's own from the
// height of its text lines (its least credible one).
constexpr int kResolutionFromText = 70;

// How far a pixel may stray from the ground and still be ground: JPEG's noise
// on a flat patch, well below the faintest text Tesseract's threshold keeps.
constexpr int kGroundTolerance = 12;
// The ground kept around what is read: Tesseract finds lines and words less
// well in text that touches the picture's edge.
constexpr int kContentMargin = 24;

struct Monitor {
    const RecognitionOptions* options = nullptr;
    bool cancelled = false;
};

// Tesseract reports blank "words" on textures; they carry no text.
std::string_view trimmed(std::string_view word) {
    const auto first = word.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return {};
    const auto last = word.find_last_not_of(" \t\r\n");
    return word.substr(first, last - first + 1);
}

bool cancelCallback(void* context, int /*words*/) {
    auto* monitor = static_cast<Monitor*>(context);
    if (monitor->options->cancelled && monitor->options->cancelled()) monitor->cancelled = true;
    return monitor->cancelled;
}

tesseract::TessBaseAPI* engineOfThisThread(std::optional<RecognitionError>& error) {
    thread_local std::unique_ptr<tesseract::TessBaseAPI> api;
    if (api) return api.get();
    // Tesseract's OpenMP loops would spin threads of their own on a loaded
    // machine (tens of times slower); the limit from the environment only
    // counts when set before the process started, so this thread's loops
    // are kept to itself here.
    keepOpenMpOnThisThread();
    auto fresh = std::make_unique<tesseract::TessBaseAPI>();
    if (fresh->Init(nullptr, TesseractRecognizer::kLanguage, tesseract::OEM_LSTM_ONLY) != 0) {
        error =
            RecognitionError{RecognitionError::Kind::missingLanguageData,
                             std::string("The English text recognition data is missing: install ") +
                                 TesseractRecognizer::kLanguagePackage + "."};
        return nullptr;
    }
    // Tesseract's own messages ("Estimating resolution as …", warnings
    // about a page) would go to standard error, and so into the program's
    // log, once per picture; they say nothing the caller does not learn from
    // the result.
    fresh->SetVariable("debug_file", "/dev/null");
    // Whether a line's letters stand at a fixed pitch matters only to the
    // legacy engine's cutting of words; the LSTM engine reads the line
    // whole, so the pitch test each line went through (about 4 % of a
    // page's time) is skipped. The lines read are the same.
    fresh->SetVariable("textord_all_prop", "1");
    api = std::move(fresh);
    return api.get();
}

}  // namespace

std::vector<std::uint8_t> invertedWhenDark(const GrayImage& image, const PixelBounds& part) {
    const auto line = static_cast<std::size_t>(image.bytesPerLine);
    const auto width = static_cast<std::size_t>(image.width);
    std::uint64_t sum = 0;
    for (int y = 0; y < image.height; ++y) {
        const std::uint8_t* row = image.pixels.data() + static_cast<std::size_t>(y) * line;
        for (std::size_t x = 0; x < width; ++x) sum += row[x];
    }
    const std::uint64_t count =
        static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(image.height);
    if (count == 0 || sum >= count * 128) return {};
    const auto partWidth = static_cast<std::size_t>(part.width);
    std::vector<std::uint8_t> out(partWidth * static_cast<std::size_t>(part.height));
    for (int y = 0; y < part.height; ++y) {
        const std::uint8_t* row = image.pixels.data() +
                                  static_cast<std::size_t>(part.top + y) * line +
                                  static_cast<std::size_t>(part.left);
        std::uint8_t* to = out.data() + static_cast<std::size_t>(y) * partWidth;
        for (std::size_t x = 0; x < partWidth; ++x) to[x] = static_cast<std::uint8_t>(255 - row[x]);
    }
    return out;
}

PixelBounds contentBounds(const GrayImage& image) {
    const auto line = static_cast<std::size_t>(image.bytesPerLine);
    const int width = image.width;
    const int height = image.height;
    const auto row = [&](int y) {
        return image.pixels.data() + static_cast<std::size_t>(y) * line;
    };
    // The ground is the commonest grey of every fourth row: plenty to tell
    // it, at a quarter of the cost.
    std::array<std::uint32_t, 256> counts{};
    for (int y = 0; y < height; y += 4) {
        const std::uint8_t* r = row(y);
        for (int x = 0; x < width; ++x) ++counts[r[x]];
    }
    const int ground =
        static_cast<int>(std::max_element(counts.begin(), counts.end()) - counts.begin());
    const auto ink = [ground](std::uint8_t p) {
        return std::abs(int(p) - ground) > kGroundTolerance;
    };
    const auto rowHasInk = [&](int y) {
        const std::uint8_t* r = row(y);
        return std::any_of(r, r + width, ink);
    };
    int top = 0;
    while (top < height && !rowHasInk(top)) ++top;
    if (top == height) return {};
    int bottom = height - 1;
    while (!rowHasInk(bottom)) --bottom;
    // Each row only needs looking at outside the columns found so far.
    int left = width;
    int right = -1;
    for (int y = top; y <= bottom; ++y) {
        const std::uint8_t* r = row(y);
        for (int x = 0; x < left; ++x)
            if (ink(r[x])) {
                left = x;
                break;
            }
        for (int x = width - 1; x > right; --x)
            if (ink(r[x])) {
                right = x;
                break;
            }
    }
    left = std::max(0, left - kContentMargin);
    top = std::max(0, top - kContentMargin);
    right = std::min(width - 1, right + kContentMargin);
    bottom = std::min(height - 1, bottom + kContentMargin);
    const PixelBounds content{left, top, right - left + 1, bottom - top + 1};
    const auto area = [](int w, int h) { return std::int64_t{w} * std::int64_t{h}; };
    if (2 * area(content.width, content.height) > area(width, height)) return {0, 0, width, height};
    return content;
}

TesseractRecognizer::TesseractRecognizer() {
    static std::once_flag once;
    std::call_once(once, [] { ::setenv("OMP_THREAD_LIMIT", "1", 0); });
}

void TesseractRecognizer::prepare() {
    std::optional<RecognitionError> missing;  // told by the first reading
    engineOfThisThread(missing);
}

Recognition TesseractRecognizer::recognize(const GrayImage& image,
                                           const RecognitionOptions& options) {
    Recognition out;
    if (image.width <= 0 || image.height <= 0 || image.bytesPerLine < image.width ||
        image.pixels.size() <
            static_cast<std::size_t>(image.bytesPerLine) * static_cast<std::size_t>(image.height)) {
        out.error = RecognitionError{RecognitionError::Kind::failed, "The picture has no pixels."};
        return out;
    }
    Monitor state{&options, false};
    if (options.cancelled && options.cancelled()) {
        out.error =
            RecognitionError{RecognitionError::Kind::cancelled, "Text recognition was cancelled."};
        return out;
    }
    tesseract::TessBaseAPI* api = engineOfThisThread(out.error);
    if (api == nullptr) return out;

    // Only what holds anything is read: a screenshot's empty window or a
    // page's margins cost Tesseract's thresholding and layout analysis as
    // much as text does, and give nothing. Tesseract copies only that part,
    // and its boxes are moved back into the whole picture below.
    const PixelBounds content = contentBounds(image);
    if (content.width == 0) return out;

    // Light text on a dark ground (a terminal, a dark theme) is read first
    // as it stands and, the reading being poor, once more inverted, line by
    // line: a picture mostly dark is handed over inverted, which reads it
    // once and no worse (a dark line on a light patch of it still gets its
    // second reading).
    const std::vector<std::uint8_t> inverted = invertedWhenDark(image, content);
    const std::uint8_t* pixels = inverted.empty()
                                     ? image.pixels.data() +
                                           static_cast<std::size_t>(content.top) *
                                               static_cast<std::size_t>(image.bytesPerLine) +
                                           static_cast<std::size_t>(content.left)
                                     : inverted.data();

    // Blocks and lines as on a page, or one block when asked: sparse text
    // would make every stretch of words its own line, splitting a receipt's
    // "TOTAL" from its amount.
    api->SetPageSegMode(options.layout == RecognitionOptions::Layout::block
                            ? tesseract::PSM_SINGLE_BLOCK
                            : tesseract::PSM_AUTO);
    api->SetImage(pixels, content.width, content.height, 1,
                  inverted.empty() ? image.bytesPerLine : content.width);
    api->SetSourceResolution(options.pixelsPerInch.value_or(kResolutionFromText));
    tesseract::ETEXT_DESC monitor;
    monitor.cancel = &cancelCallback;
    monitor.cancel_this = &state;
    if (options.deadline)
        monitor.set_deadline_msecs(
            static_cast<std::int32_t>(std::max<std::int64_t>(1, options.deadline->count())));
    const int status = api->Recognize(&monitor);
    if (state.cancelled) {
        api->Clear();
        out.error =
            RecognitionError{RecognitionError::Kind::cancelled, "Text recognition was cancelled."};
        return out;
    }
    if (options.deadline && monitor.deadline_exceeded()) {
        api->Clear();
        out.error =
            RecognitionError{RecognitionError::Kind::timedOut, "Text recognition took too long."};
        return out;
    }
    if (status != 0) {
        api->Clear();
        out.error = RecognitionError{RecognitionError::Kind::failed, "Text recognition failed."};
        return out;
    }

    std::unique_ptr<tesseract::ResultIterator> it(api->GetIterator());
    const double w = image.width;
    const double h = image.height;
    // The turn of each block's lines, as the layout analysis measured it;
    // the block with the most lines kept gives the picture's.
    float blockSkew = 0;
    std::size_t blockLines = 0, mostLines = 0;
    if (it) {
        do {
            if (it->IsAtBeginningOf(tesseract::RIL_BLOCK)) {
                tesseract::Orientation orientation{};
                tesseract::WritingDirection direction{};
                tesseract::TextlineOrder order{};
                blockSkew = 0;
                it->Orientation(&orientation, &direction, &order, &blockSkew);
                blockLines = 0;
            }
            RecognizedLine line;
            double confidenceSum = 0;
            int words = 0;
            std::unique_ptr<tesseract::ResultIterator> word(new tesseract::ResultIterator(*it));
            do {
                const float confidence = word->Confidence(tesseract::RIL_WORD);
                std::unique_ptr<char[]> text(word->GetUTF8Text(tesseract::RIL_WORD));
                const std::string_view kept = text ? trimmed(text.get()) : std::string_view();
                if (!kept.empty() &&
                    confidence >= static_cast<float>(options.minimumWordConfidence)) {
                    if (!line.text.empty()) line.text += ' ';
                    line.text += kept;
                    confidenceSum += confidence;
                    ++words;
                }
            } while (!word->IsAtFinalElement(tesseract::RIL_TEXTLINE, tesseract::RIL_WORD) &&
                     word->Next(tesseract::RIL_WORD));
            int left = 0, top = 0, right = 0, bottom = 0;
            if (words == 0 ||
                !it->BoundingBox(tesseract::RIL_TEXTLINE, &left, &top, &right, &bottom))
                continue;
            line.confidence = confidenceSum / words;
            line.box = {(content.left + left) / w, 1.0 - (content.top + bottom) / h,
                        (right - left) / w, (bottom - top) / h};
            out.lines.push_back(std::move(line));
            if (++blockLines > mostLines) {
                mostLines = blockLines;
                // Tesseract gives radians, positive for lines falling to
                // the right.
                out.skewDegrees = static_cast<double>(blockSkew) * 180.0 / std::numbers::pi;
            }
        } while (it->Next(tesseract::RIL_TEXTLINE));
    }
    api->Clear();
    return out;
}

Recognition FakeTextRecognizer::recognize(const GrayImage& image,
                                          const RecognitionOptions& options) {
    std::function<void(const RecognitionOptions&)> hook;
    bool polls = true;
    {
        std::lock_guard guard(lock_);
        ++calls_;
        sizes_.emplace_back(image.width, image.height);
        hook = beforeAnswer_;
        polls = pollsCancellation_;
    }
    if (hook) hook(options);
    if (polls && options.cancelled && options.cancelled())
        return {
            {},
            RecognitionError{RecognitionError::Kind::cancelled, "Text recognition was cancelled."}};
    std::lock_guard guard(lock_);
    if (nextQueued_ < queued_.size()) return queued_[nextQueued_++];
    return answer_;
}

void FakeTextRecognizer::setAnswer(Recognition answer) {
    std::lock_guard guard(lock_);
    answer_ = std::move(answer);
}

void FakeTextRecognizer::queueAnswers(std::vector<Recognition> answers) {
    std::lock_guard guard(lock_);
    queued_ = std::move(answers);
    nextQueued_ = 0;
}

void FakeTextRecognizer::setBeforeAnswer(std::function<void(const RecognitionOptions&)> hook) {
    std::lock_guard guard(lock_);
    beforeAnswer_ = std::move(hook);
}

void FakeTextRecognizer::setPollsCancellation(bool polls) {
    std::lock_guard guard(lock_);
    pollsCancellation_ = polls;
}

std::vector<std::pair<int, int>> FakeTextRecognizer::pictureSizes() const {
    std::lock_guard guard(lock_);
    return sizes_;
}

int FakeTextRecognizer::calls() const {
    std::lock_guard guard(lock_);
    return calls_;
}

}  // namespace tarnix::platform::ocr
