// The comparison's tokens: words with the numbers written inside them kept
// whole, single marks and symbols, single characters of scripts written
// without spaces and, where asked for, runs of white space.
//
// Classes are tested on single UTF-16 units by their general category; a
// surrogate (half of a character outside the Basic Multilingual Plane) is
// never tested against them and always belongs to a word. Composed character
// sequences come from ICU's character break iterator, made only when a mark,
// a symbol or a script character needs one.
#include "assist/compare_convert/comparison.h"
#include "assist/compare_convert/text_characters.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>

#include <unicode/uchar.h>

namespace tarnix::assist {
namespace {

bool isSurrogate(char16_t c) {
    return c >= 0xD800 && c <= 0xDFFF;
}

bool isSpace(char16_t c) {
    if (c < 0x80) return c == ' ' || (c >= 0x09 && c <= 0x0D);
    if (c == 0x85) return true;
    return (U_GET_GC_MASK(c) & U_GC_Z_MASK) != 0;
}

bool isAlnum(char16_t c) {
    if (c < 0x80) return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    return (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0;
}

// ASCII letters and digits: what `isAlnum` and `isDigit` say of them, in one
// lookup.
constexpr std::uint8_t kLetter = 1;
constexpr std::uint8_t kDigit = 2;
constexpr std::array<std::uint8_t, 128> kAsciiAlnum = [] {
    std::array<std::uint8_t, 128> table{};
    for (char c = '0'; c <= '9'; ++c) table[std::size_t(c)] = kDigit;
    for (char c = 'a'; c <= 'z'; ++c) table[std::size_t(c)] = kLetter;
    for (char c = 'A'; c <= 'Z'; ++c) table[std::size_t(c)] = kLetter;
    return table;
}();

bool isDigit(char16_t c) {
    if (c < 0x80) return c >= '0' && c <= '9';
    return !isSurrogate(c) && u_charType(c) == U_DECIMAL_DIGIT_NUMBER;
}

// Thai, Hiragana and Katakana, CJK ideographs, Hangul syllables: written
// without spaces, so each character is a token of its own.
// Asked of nearly every unit of a word: anything below Thai answers at once.
bool isSingleScript(char16_t c) {
    return c >= 0x0E00 && (c <= 0x0E7F || (c >= 0x3040 && c <= 0x30FF) ||
                           (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) ||
                           (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0xF900 && c <= 0xFAFF));
}

bool isHyphenLike(char16_t c) {
    return c == '\'' || c == '-' || c == 0x2010 || c == 0x2019;
}

// Units cut between two questions to the cancellation test.
constexpr qsizetype kCutPollUnits = 65536;

class Cutter {
  public:
    // What the cut gives: tokens with their texts, their spans alone (into
    // `spans`), or only their number.
    enum class Output { tokens, spans, count };

    Cutter(const QString& text, TextRange range, bool spaces,
           const std::function<bool()>* isCancelled = nullptr, Output output = Output::tokens,
           std::vector<AssistComparison::TokenSpan>* spans = nullptr)
        : t_(reinterpret_cast<const char16_t*>(text.utf16())),
          text_(text),
          start_(range.location),
          end_(range.end()),
          spaces_(spaces),
          isCancelled_(isCancelled),
          output_(output),
          spans_(spans) {}

    // False when the cancellation test stopped it.
    bool run() {
        // About one token per five units of prose: growing the list from
        // empty costs more than the cutting itself.
        const std::size_t expected = std::size_t((end_ - start_) / 5 + 8);
        if (output_ == Output::tokens) out_.reserve(expected);
        if (output_ == Output::spans) spans_->reserve(spans_->size() + expected);
        qsizetype i = start_;
        qsizetype nextPoll = start_ + kCutPollUnits;
        while (i < end_) {
            if (isCancelled_ && i >= nextPoll) {
                if ((*isCancelled_)()) return false;
                nextPoll = i + kCutPollUnits;
            }
            const char16_t c = t_[i];
            if (isSurrogate(c)) {
                i = word(i, false);
            } else if (isSpace(c)) {
                qsizetype j = i + 1;
                while (j < end_ && !isSurrogate(t_[j]) && isSpace(t_[j])) ++j;
                if (spaces_) emit(i, j, true, false);
                i = j;
            } else if (isSingleScript(c) || !isAlnum(c)) {
                const qsizetype to = std::max(i + 1, std::min(clusterEnd(i), end_));
                emit(i, to, false, false);
                i = to;
            } else {
                i = word(i, isDigit(c));
            }
        }
        return true;
    }

    std::vector<AssistComparison::Token> take() { return std::move(out_); }
    qsizetype count() const { return count_; }

  private:
    enum Joined : unsigned { comma = 1, period = 2, dashOrColon = 4 };

    // The digits from `from` onwards before the end of the range.
    qsizetype digitRun(qsizetype from) const {
        qsizetype at = from;
        while (at < end_ && isDigit(t_[at])) ++at;
        return at - from;
    }

    // The end of the composed character sequence that holds `at`.
    qsizetype clusterEnd(qsizetype at) { return characters_.next(at); }

    void emit(qsizetype from, qsizetype to, bool space, bool number) {
        ++count_;
        if (output_ == Output::tokens)
            out_.push_back({{from, to - from}, text_.mid(from, to - from), space, number});
        else if (output_ == Output::spans)
            spans_->push_back({{from, to - from}, space, number});
    }

    // The word that begins at `i`; returns where the next token begins.
    qsizetype word(qsizetype i, bool startsWithDigit) {
        qsizetype j = i + 1;
        unsigned joined = 0;
        qsizetype run = startsWithDigit ? 1 : 0;
        const bool afterDigitComma = i - 2 >= start_ && t_[i - 1] == ',' && isDigit(t_[i - 2]);
        bool atSeparator = false;
        while (j < end_) {
            const char16_t u = t_[j];
            // Most units of most words: an ASCII letter or digit.
            if (u < 0x80 && kAsciiAlnum[u] != 0) {
                run = kAsciiAlnum[u] == kDigit ? run + 1 : 0;
                ++j;
                continue;
            }
            if (isSurrogate(u)) {
                run = 0;
                ++j;
                continue;
            }
            if (isSingleScript(u)) {
                atSeparator = true;
                break;
            }
            if (isAlnum(u)) {
                run = isDigit(u) ? run + 1 : 0;
                ++j;
                continue;
            }
            atSeparator = true;
            if (j + 1 >= end_) break;
            const char16_t p = t_[j - 1], q = t_[j + 1];
            bool join = false;
            if (u == '.' || u == '/' || u == ':') {
                join = isDigit(p) && isDigit(q);
            } else if (isHyphenLike(u)) {
                if (!isSurrogate(p) && !isAlnum(p))
                    join = false;
                else if (isSurrogate(q))
                    join = true;
                else
                    join = isAlnum(q) && !isSingleScript(q);
            } else if (u == ',') {
                join = commaJoins(j, run, joined, afterDigitComma);
            }
            if (!join) break;
            joined |= u == ','                     ? unsigned(comma)
                      : u == '.'                   ? unsigned(period)
                      : (u == '\'' || u == 0x2019) ? 0u
                                                   : unsigned(dashOrColon);
            run = 0;
            ++j;
            atSeparator = false;
        }
        qsizetype to = std::min(j, end_);
        if (atSeparator) to = std::max(to, std::min(clusterEnd(j - 1), end_));
        emit(i, to, false, startsWithDigit);
        return to;
    }

    // Whether the comma at `j`, after `r` digits, joins the word: grouped
    // thousands (1,234 and 1,234,567, not 1234,567) and decimal commas (3,50,
    // 1.234,56), but not a list (1,2,3) nor a range's second half (1,000-2,000).
    bool commaJoins(qsizetype j, qsizetype r, unsigned joined, bool afterDigitComma) {
        if (!(isDigit(t_[j - 1]) && isDigit(t_[j + 1]) && r >= 1)) return false;
        if (joined & dashOrColon) return false;
        const qsizetype l = digitRun(j + 1);
        const qsizetype k = j + 1 + l;
        const auto grouping = [&](bool d) {
            if (((joined & comma) && r != 3) || (joined & period)) return false;
            if (d && t_[k] == ',') return digitRun(k + 1) == 3;
            return true;
        };
        const auto decimal = [&] { return !(joined & comma); };
        if (k + 1 < end_ && (t_[k] == ',' || t_[k] == '.') && !isSurrogate(t_[k + 1])) {
            const bool d = isDigit(t_[k + 1]);
            if (l == 3 && r <= 3) return grouping(d);
            if ((l == 1 || l == 2) && !afterDigitComma && !d) return decimal();
            return false;
        }
        if (l == 3) return r < 4 && grouping(false);
        if ((l == 1 || l == 2) && !afterDigitComma) return decimal();
        return false;
    }

    const char16_t* t_;
    const QString& text_;
    const qsizetype start_;
    const qsizetype end_;
    const bool spaces_;
    const std::function<bool()>* isCancelled_;
    const Output output_;
    std::vector<AssistComparison::TokenSpan>* const spans_;
    std::vector<AssistComparison::Token> out_;
    qsizetype count_ = 0;
    AssistCharacterSteps characters_{text_};
};

}  // namespace

namespace {

// A range outside the text is cut to it.
TextRange within(const QString& text, TextRange range) {
    const qsizetype from = std::clamp<qsizetype>(range.location, 0, text.size());
    const qsizetype to = std::clamp<qsizetype>(range.end(), from, text.size());
    return {from, to - from};
}

}  // namespace

std::vector<AssistComparison::Token> AssistComparison::tokens(const QString& text, TextRange range,
                                                              bool spaces) {
    Cutter cutter(text, within(text, range), spaces);
    cutter.run();
    return cutter.take();
}

std::optional<std::vector<AssistComparison::Token>> AssistComparison::tokens(
    const QString& text, TextRange range, bool spaces, const std::function<bool()>& isCancelled) {
    Cutter cutter(text, within(text, range), spaces, isCancelled ? &isCancelled : nullptr);
    if (!cutter.run()) return std::nullopt;
    return cutter.take();
}

void AssistComparison::tokenSpans(const QString& text, TextRange range, bool spaces,
                                  std::vector<TokenSpan>& out) {
    out.clear();
    Cutter cutter(text, within(text, range), spaces, nullptr, Cutter::Output::spans, &out);
    cutter.run();
}

std::optional<qsizetype> AssistComparison::wordCount(const QString& text,
                                                     const std::function<bool()>& isCancelled) {
    Cutter cutter(text, {0, text.size()}, false, isCancelled ? &isCancelled : nullptr,
                  Cutter::Output::count);
    if (!cutter.run()) return std::nullopt;
    return cutter.count();
}

}  // namespace tarnix::assist
