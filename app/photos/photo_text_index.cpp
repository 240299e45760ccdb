#include "photos/photo_text_index.h"

#include <unicode/uchar.h>

#include "core/redact.h"
#include "photos/photo_stamp_cache.h"
#include "photos/photo_text.h"
#include "platform/ocr/gray_picture.h"
#include "platform/ocr/text_recognizer.h"

namespace tarnix::photos {

namespace {

bool isLetter(char32_t c) {
    return u_isalpha(static_cast<UChar32>(c)) != 0;
}

bool containsWord(std::u32string_view text, std::u32string_view word) {
    std::size_t from = 0;
    while (true) {
        const std::size_t at = text.find(word, from);
        if (at == std::u32string_view::npos) return false;
        const std::size_t end = at + word.size();
        const bool before = at > 0 && isLetter(text[at - 1]);
        const bool after = end < text.size() && isLetter(text[end]);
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

std::vector<std::u32string> lowered(const std::vector<std::string>& texts) {
    std::vector<std::u32string> out;
    for (const std::string& t : texts)
        if (!t.empty()) out.push_back(decodeUtf8(lowerCase(t)));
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
    for (const auto& line : text.lines) {
        const std::u32string decoded = decodeUtf8(line.text);
        const std::u32string_view kept = trimmed(decoded);
        if (!kept.empty()) lines.push_back(redactedSecrets(encodeUtf8(kept)));
    }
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
        const std::u32string line = decodeUtf8(lowerCase(lines[i]));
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
