/*
 * Text becomes a vector in two stages that embed chains: prepare normalises the bytes into
 * prepared_, and sumWords cuts that into words, lower-cases them and adds up what the model
 * returns. Both stages attach their own break iterator to the same UText in Icu, so one stage must
 * be done iterating before the other attaches. The scratch strings and vectors keep their capacity
 * between calls, and each call rebuilds their content. ICU indexes with 32-bit signed offsets,
 * which is why lengths are capped or cast throughout.
 */
#include "platform/wordvec/word_embedder.h"

#include <unicode/ubrk.h>
#include <unicode/ucasemap.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <climits>

namespace tarnix::platform::wordvec {

bool isValidUtf8(std::string_view text) noexcept {
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    std::size_t n = text.size(), i = 0;
    while (i < n) {
        unsigned char c = s[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t len;
        std::uint32_t cp;
        // Lead bytes C0 and C1 could start only overlong two-byte forms and F5 upwards only values
        // past U+10FFFF, so both fall through to the refusal. Two-byte forms therefore need no
        // range check below.
        if (c >= 0xc2 && c <= 0xdf)
            len = 2, cp = c & 0x1f;
        else if (c >= 0xe0 && c <= 0xef)
            len = 3, cp = c & 0x0f;
        else if (c >= 0xf0 && c <= 0xf4)
            len = 4, cp = c & 0x07;
        else
            return false;
        if (n - i < len) return false;
        for (std::size_t k = 1; k < len; ++k) {
            if ((s[i + k] & 0xc0) != 0x80) return false;
            cp = (cp << 6) | (s[i + k] & 0x3f);
        }
        // The bytes E0 80 AF decode to 0x2F, below the 0x800 where three-byte forms start, so they
        // are refused as overlong. ED A0 80 decodes to 0xD800, the first surrogate.
        if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10ffff)) ||
            (cp >= 0xd800 && cp <= 0xdfff))
            return false;
        i += len;
    }
    return true;
}

namespace {

bool isAsciiSpace(unsigned char c) noexcept {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// Every code point of [from, to) is white space or a line break.
bool allSpace(const char* s, std::size_t from, std::size_t to) noexcept {
    const auto* u = reinterpret_cast<const std::uint8_t*>(s);
    auto i = static_cast<std::int32_t>(from);
    while (static_cast<std::size_t>(i) < to) {
        UChar32 cp;
        U8_NEXT(u, i, static_cast<std::int32_t>(to), cp);
        if (cp < 0 || !u_isUWhiteSpace(cp)) return false;
    }
    return true;
}

// Removes white-space code points at both ends.
void trimSpace(std::string& s) {
    // Works by code point where prepare works by cluster. A leading space that carries an accent
    // is kept by prepare as one piece, yet its space is removed here and the accent stays.
    const auto* u = reinterpret_cast<const std::uint8_t*>(s.data());
    auto n = static_cast<std::int32_t>(s.size());
    std::int32_t end = n;
    while (end > 0) {
        std::int32_t i = end;
        UChar32 cp;
        U8_PREV(u, 0, i, cp);
        if (cp < 0 || !u_isUWhiteSpace(cp)) break;
        end = i;
    }
    std::int32_t begin = 0;
    while (begin < end) {
        std::int32_t i = begin;
        UChar32 cp;
        U8_NEXT(u, i, end, cp);
        if (cp < 0 || !u_isUWhiteSpace(cp)) break;
        begin = i;
    }
    // The tail goes first, because erasing the front would shift the offset in end.
    s.erase(static_cast<std::size_t>(end));
    s.erase(0, static_cast<std::size_t>(begin));
}

}  // namespace

struct WordEmbedder::Icu {
    // Handles start as null so that the destructor can release a set that was only partly opened.
    UText* text = nullptr;
    UBreakIterator* chars = nullptr;
    UBreakIterator* words = nullptr;
    UCaseMap* lower = nullptr;

    ~Icu() {
        if (lower) ucasemap_close(lower);
        if (words) ubrk_close(words);
        if (chars) ubrk_close(chars);
        if (text) utext_close(text);
    }

    // Points `bi` at s[0, n); n is capped to what ICU can index.
    bool attach(UBreakIterator* bi, const char* s, std::size_t n) {
        UErrorCode st = U_ZERO_ERROR;
        // Passing the existing UText reuses it; the first call passes null and ICU allocates one.
        // The bytes are not copied, so s must outlive the iteration.
        text = utext_openUTF8(text, s,
                              static_cast<std::int64_t>(std::min<std::size_t>(n, INT32_MAX)), &st);
        if (U_FAILURE(st)) return false;
        ubrk_setUText(bi, text, &st);
        return U_SUCCESS(st);
    }
};

Result<WordEmbedder> WordEmbedder::create() {
    auto icu = std::make_unique<Icu>();
    UErrorCode st = U_ZERO_ERROR;
    icu->chars = ubrk_open(UBRK_CHARACTER, "en", nullptr, 0, &st);
    icu->words = ubrk_open(UBRK_WORD, "en", nullptr, 0, &st);
    icu->lower = ucasemap_open("en", 0, &st);
    // ICU calls return at once when the status already holds a failure, so one check covers all
    // three opens.
    if (U_FAILURE(st)) return Error::Unavailable;
    return WordEmbedder(std::move(icu));
}

WordEmbedder::WordEmbedder(std::unique_ptr<Icu> icu) noexcept : icu_(std::move(icu)) {}
// Defined here because unique_ptr needs the complete Icu type to destroy it, and the header only
// declares it.
WordEmbedder::WordEmbedder(WordEmbedder&&) noexcept = default;
WordEmbedder& WordEmbedder::operator=(WordEmbedder&&) noexcept = default;
WordEmbedder::~WordEmbedder() = default;

bool WordEmbedder::prepare(std::string_view utf8, std::string& out) {
    out.clear();
    if (!isValidUtf8(utf8)) return false;
    const char* s = utf8.data();
    std::size_t n = std::min<std::size_t>(utf8.size(), INT32_MAX);
    bool attached = false;
    bool prevSpace = false;
    std::size_t pieces = 0;
    for (std::size_t pos = 0; pos < n && pieces < kMaxPieces;) {
        auto c = static_cast<unsigned char>(s[pos]);
        std::size_t end;
        // Two ASCII characters never share a grapheme cluster, except CR LF;
        // only the rest needs the break iterator.
        if (c < 0x80 && (pos + 1 == n || (static_cast<unsigned char>(s[pos + 1]) < 0x80 &&
                                          !(c == '\r' && s[pos + 1] == '\n')))) {
            end = pos + 1;
        } else {
            // Attached on first need, so ASCII text without CR LF never pays for the iterator. By
            // then out may hold pieces, hence the clear on failure.
            if (!attached && !icu_->attach(icu_->chars, s, n)) {
                out.clear();
                return false;
            }
            attached = true;
            // The boundary returned lies strictly after pos, so the loop always advances.
            std::int32_t next = ubrk_following(icu_->chars, static_cast<std::int32_t>(pos));
            end = next == UBRK_DONE ? n : static_cast<std::size_t>(next);
        }
        bool space = end == pos + 1 ? isAsciiSpace(c) : allSpace(s, pos, end);
        // A white-space run adds one piece at its first cluster and none while out is empty, so
        // leading space uses up nothing of kMaxPieces. A trailing space does count, and is trimmed
        // afterwards.
        if (!space) {
            out.append(s + pos, end - pos);
            ++pieces;
        } else if (!prevSpace && !out.empty()) {
            out.push_back(' ');
            ++pieces;
        }
        prevSpace = space;
        pos = end;
    }
    trimSpace(out);
    return true;
}

bool WordEmbedder::sumWords(const Model& model, std::string_view prepared, std::span<float> out) {
    // Zeroed before any check, so that every false return leaves zeros behind.
    std::fill(out.begin(), out.end(), 0.0f);
    if (out.size() != model.dimension() || prepared.empty()) return false;
    if (!icu_->attach(icu_->words, prepared.data(), prepared.size())) return false;

    // All words lower-cased into one buffer first, then looked up together.
    lower_.clear();
    spans_.clear();
    std::int32_t from = ubrk_first(icu_->words);
    for (std::int32_t to = ubrk_next(icu_->words); to != UBRK_DONE;
         from = to, to = ubrk_next(icu_->words)) {
        // The status describes the segment that ends at the current boundary, here [from, to).
        // Numbers rank above this limit too and are looked up like words.
        if (ubrk_getRuleStatus(icu_->words) < UBRK_WORD_NONE_LIMIT)
            continue;  // spaces, punctuation
        std::string_view word =
            prepared.substr(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from));
        std::size_t at = lower_.size();
        if (std::all_of(word.begin(), word.end(),
                        [](char ch) { return static_cast<unsigned char>(ch) < 0x80; })) {
            // ICU lower-cases ASCII exactly so.
            lower_ += word;
            for (std::size_t i = at; i < lower_.size(); ++i)
                if (lower_[i] >= 'A' && lower_[i] <= 'Z')
                    lower_[i] = static_cast<char>(lower_[i] - 'A' + 'a');
        } else {
            // A first guess that leaves room for growth: the 5 bytes of "CAFÉ" get 23, and the
            // surplus is cut off once the real length is known.
            std::size_t room = word.size() * 3 + 8;
            lower_.resize(at + room);
            UErrorCode st = U_ZERO_ERROR;
            std::int32_t len = ucasemap_utf8ToLower(icu_->lower, lower_.data() + at,
                                                    static_cast<std::int32_t>(room), word.data(),
                                                    static_cast<std::int32_t>(word.size()), &st);
            // On overflow len is the full length needed, so the second call fits exactly. The
            // status must be reset first, or ICU would return without converting.
            if (st == U_BUFFER_OVERFLOW_ERROR) {
                lower_.resize(at + static_cast<std::size_t>(len));
                st = U_ZERO_ERROR;
                len = ucasemap_utf8ToLower(icu_->lower, lower_.data() + at, len, word.data(),
                                           static_cast<std::int32_t>(word.size()), &st);
            }
            // Drops this word alone and its partial output, so the next word starts at the same
            // offset.
            if (U_FAILURE(st)) {
                lower_.resize(at);
                continue;
            }
            lower_.resize(at + static_cast<std::size_t>(len));
        }
        spans_.emplace_back(at, lower_.size() - at);
    }

    views_.clear();
    // Views are made only now, since growing lower_ could have moved its buffer; until here spans_
    // holds offsets instead.
    for (auto [at, len] : spans_) views_.emplace_back(lower_.data() + at, len);
    found_.resize(views_.size());
    model.findAll(views_, found_);
    // Tracks whether a word was found, not whether the sum is non-zero: vectors that cancel out
    // still count as success.
    bool any = false;
    for (const float* v : found_) {
        if (v == nullptr) continue;
        for (std::size_t i = 0; i < out.size(); ++i) out[i] += v[i];
        any = true;
    }
    return any;
}

int WordEmbedder::embed(const Model& model, std::string_view utf8, std::span<float> out) {
    if (out.size() != model.dimension()) return 1;
    // Returning here or above leaves out untouched, unlike a failure inside sumWords, which zeroes
    // it.
    if (!prepare(utf8, prepared_) || prepared_.empty()) return 1;
    return sumWords(model, prepared_, out) ? 0 : 1;
}

}  // namespace tarnix::platform::wordvec
