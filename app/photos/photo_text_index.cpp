#include "photos/photo_text_index.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <unicode/uchar.h>

#include "core/redact.h"
#include "photos/photo_classifier.h"
#include "photos/photo_stamp_cache.h"
#include "photos/photo_text.h"
#include "platform/ocr/gray_picture.h"
#include "platform/ocr/text_recognizer.h"

namespace tarnix::photos {

namespace {

bool isLetter(char32_t c) {
    return u_isalpha(static_cast<UChar32>(c)) != 0;
}

bool isDigit(char32_t c) {
    return u_isdigit(static_cast<UChar32>(c)) != 0;
}

// A word stands alone between letters; an amount between digits too ("47.82"
// is not in "147.82").
bool containsWord(std::u32string_view text, std::u32string_view word) {
    if (word.empty()) return false;
    const auto joins = [](char32_t edge, char32_t next) {
        return isLetter(next) || (isDigit(edge) && isDigit(next));
    };
    std::size_t from = 0;
    while (true) {
        const std::size_t at = text.find(word, from);
        if (at == std::u32string_view::npos) return false;
        const std::size_t end = at + word.size();
        const bool before = at > 0 && joins(word.front(), text[at - 1]);
        const bool after = end < text.size() && joins(word.back(), text[end]);
        if (!before && !after) return true;
        from = end;
    }
}

std::u32string_view trimmed(std::u32string_view text) {
    const auto blank = [](char32_t c) { return u_isWhitespace(static_cast<UChar32>(c)) != 0; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

// `gray` (8-bit grey) turned back by `skewDegrees` about its centre, the
// corners that come in white; `gray` itself when it is turned too little
// to matter.
QImage levelled(const QImage& gray, double skewDegrees) {
    if (std::abs(skewDegrees) < PhotoTextIndex::kLeastSkewDegrees) return gray;
    QImage out(gray.size(), QImage::Format_Grayscale8);
    const cv::Mat from(gray.height(), gray.width(), CV_8UC1, const_cast<uchar*>(gray.constBits()),
                       static_cast<std::size_t>(gray.bytesPerLine()));
    cv::Mat to(out.height(), out.width(), CV_8UC1, out.bits(),
               static_cast<std::size_t>(out.bytesPerLine()));
    // OpenCV turns counter-clockwise for a positive angle.
    const cv::Mat turn =
        cv::getRotationMatrix2D(cv::Point2f(static_cast<float>(gray.width()) / 2.0f,
                                            static_cast<float>(gray.height()) / 2.0f),
                                skewDegrees, 1.0);
    cv::warpAffine(from, to, turn, to.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT,
                   cv::Scalar(255));
    return out;
}

// Lower case, with a decimal comma read as a point: receipts write either,
// and the recognizer takes one for the other in small print.
std::u32string comparable(const std::string& text) {
    std::u32string out = decodeUtf8(lowerCase(text));
    for (std::size_t i = 1; i + 1 < out.size(); ++i)
        if (out[i] == U',' && isDigit(out[i - 1]) && isDigit(out[i + 1])) out[i] = U'.';
    return out;
}

std::vector<std::u32string> lowered(const std::vector<std::string>& texts) {
    std::vector<std::u32string> out;
    for (const std::string& t : texts)
        if (!t.empty()) out.push_back(comparable(t));
    return out;
}

}  // namespace

PhotoTextIndex::PhotoTextIndex(std::optional<std::string> file,
                               std::shared_ptr<platform::ocr::TextRecognizer> recognizer)
    : recognizer_(std::move(recognizer)),
      cache_(std::make_unique<PhotoStampCache<std::vector<std::string>>>(
          std::move(file), kVersion, "lines", "photo text cache",
          [](const PhotoCacheJson::Entry& entry,
             PhotoCacheJson::Item& stored) -> std::optional<std::vector<std::string>> {
              using Kind = PhotoCacheJson::Item::Kind;
              if (stored.kind != Kind::array) return std::nullopt;
              std::vector<std::string> lines;
              bool usable = true;
              entry.each(stored, [&](PhotoCacheJson::Item& line) {
                  usable = usable && line.kind == Kind::string;
                  if (usable) lines.push_back(std::move(line.text));
              });
              if (!usable) return std::nullopt;
              return lines;
          },
          [](PhotoCacheJson::Writer& out, const std::vector<std::string>& lines) {
              out.key("lines");
              out.beginArray();
              for (const std::string& line : lines) out.string(line);
              out.endArray();
          })) {
    if (!recognizer_) recognizer_ = std::make_shared<platform::ocr::TesseractRecognizer>();
}

PhotoTextIndex::~PhotoTextIndex() = default;

std::optional<std::vector<std::string>> PhotoTextIndex::cachedLines(const PhotoItem& item) {
    return cache_->cached(item);
}

void PhotoTextIndex::store(const std::vector<std::string>& lines, const PhotoItem& item) {
    // Terminal and browser screenshots show keys and tokens: they are never
    // written to the file.
    std::vector<std::string> kept;
    kept.reserve(lines.size());
    for (const std::string& line : lines) kept.push_back(redactedSecrets(line));
    cache_->store(std::move(kept), item);
}

void PhotoTextIndex::save() {
    cache_->save();
}

void PhotoTextIndex::forget() {
    cache_->forget();
}

std::size_t PhotoTextIndex::size() {
    return cache_->size();
}

void PhotoTextIndex::prepare() const {
    recognizer_->prepare();
}

std::optional<std::vector<std::string>> PhotoTextIndex::recognize(const QImage& image) const {
    if (image.isNull()) return std::nullopt;
    const auto started = std::chrono::steady_clock::now();
    const QImage gray = platform::ocr::grayOnWhite(image);
    platform::ocr::RecognitionOptions options;
    options.minimumWordConfidence = kWordConfidence;
    options.deadline = kDeadline;
    const platform::ocr::GrayImage view{
        {gray.constBits(), static_cast<std::size_t>(gray.sizeInBytes())},
        gray.width(),
        gray.height(),
        static_cast<int>(gray.bytesPerLine())};
    const platform::ocr::Recognition text = recognizer_->recognize(view, options);
    if (text.error) return std::nullopt;
    std::vector<std::string> lines;
    const auto keep = [&](const std::vector<platform::ocr::RecognizedLine>& read, bool onlyNew) {
        const std::size_t before = lines.size();
        for (const auto& line : read) {
            const std::u32string decoded = decodeUtf8(line.text);
            const std::u32string_view kept = trimmed(decoded);
            if (kept.empty()) continue;
            std::string redacted = redactedSecrets(encodeUtf8(kept));
            const auto first = lines.begin();
            const auto last = first + static_cast<std::ptrdiff_t>(before);
            if (!onlyNew || std::find(first, last, redacted) == last)
                lines.push_back(std::move(redacted));
        }
    };
    keep(text.lines, false);
    if (lines.size() < kBlockReadingLines) return lines;
    // A screen is drawn level and its layout is what the first reading
    // expects: a second reading there doubled the time of a text question
    // over screenshots and found nothing more.
    if (PhotoClassifier::looksLikeScreen(image)) return lines;
    // A photographed receipt turned a degree or two loses its amounts to the
    // page layout (their column is sparse and set aside), and the amounts
    // are what is asked for; read as one block, every line keeps them. The
    // second reading has what the first left of the picture's time.
    // Turned back first by the turn the first reading measured: a line
    // turned a few degrees climbs or falls by more than its own height
    // across a receipt, and its far words are then read poorly or not at
    // all.
    const QImage level = levelled(gray, text.skewDegrees);
    const platform::ocr::GrayImage levelView{
        {level.constBits(), static_cast<std::size_t>(level.sizeInBytes())},
        level.width(),
        level.height(),
        static_cast<int>(level.bytesPerLine())};
    const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - started);
    if (spent >= kDeadline) return lines;
    options.layout = platform::ocr::RecognitionOptions::Layout::block;
    options.deadline = kDeadline - spent;
    const platform::ocr::Recognition again = recognizer_->recognize(levelView, options);
    if (!again.error) keep(again.lines, true);
    return lines;
}

std::optional<PhotoTextIndex::TextMatch> PhotoTextIndex::match(
    const std::vector<std::string>& lines, const std::vector<std::string>& phrases,
    const std::vector<std::string>& terms) {
    const std::vector<std::u32string> p = lowered(phrases);
    const std::vector<std::u32string> t = lowered(terms);
    if (p.empty() && t.empty()) return std::nullopt;
    std::u32string whole;
    std::size_t best = lines.size();
    int bestScore = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::u32string line = comparable(lines[i]);
        if (i > 0) whole += U'\n';
        whole += line;
        int score = 0;
        for (const auto& phrase : p)
            if (line.find(phrase) != std::u32string::npos) score += 10;
        for (const auto& term : t)
            if (containsWord(line, term)) score += 1;
        if (score > bestScore) {
            bestScore = score;
            best = i;
        }
    }
    if (best == lines.size()) return std::nullopt;
    TextMatch out;
    const std::u32string original = decodeUtf8(lines[best]);
    std::u32string_view excerpt = trimmed(original);
    if (excerpt.size() > kExcerptCharacters)
        out.excerpt = encodeUtf8(excerpt.substr(0, kExcerptCharacters - 1)) + "\u2026";
    else
        out.excerpt = encodeUtf8(excerpt);
    out.isComplete =
        std::all_of(p.begin(), p.end(),
                    [&](const auto& x) { return whole.find(x) != std::u32string::npos; }) &&
        std::all_of(t.begin(), t.end(), [&](const auto& x) { return containsWord(whole, x); });
    return out;
}

}  // namespace tarnix::photos
