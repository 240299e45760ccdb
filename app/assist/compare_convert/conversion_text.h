// Shared pieces of the conversions' own texts (not part of the frame's
// interface): an output that gives up once it passes the cap, so that no
// conversion builds a text it will never show, and the blank-line test.
#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringDecoder>
#include <QStringView>

#include <algorithm>
#include <charconv>
#include <memory>
#include <vector>

#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "assist/compare_convert/converter.h"

namespace tarnix::assist::conversion {

// Grows an output until it passes `AssistConverter::maxOutput`; after that
// every append is dropped and `over()` is true.
class CappedText {
  public:
    explicit CappedText(qsizetype expected = 0) {
        text_.reserve(std::min(expected, AssistConverter::maxOutput + 1));
    }
    void append(QStringView piece) {
        if (over_) return;
        if (text_.size() + piece.size() > AssistConverter::maxOutput) {
            over_ = true;
            text_.clear();
            text_.squeeze();
            return;
        }
        text_.append(piece);
    }
    void append(QChar c) { append(QStringView(&c, 1)); }
    bool over() const { return over_; }
    QString take() { return std::move(text_); }

  private:
    QString text_;
    bool over_ = false;
};

// A pattern compiled once (held in a function-local static) and shared by
// every later call; each call takes a matcher of its own.
class Pattern {
  public:
    explicit Pattern(const char16_t* source) {
        UErrorCode status = U_ZERO_ERROR;
        UParseError parse;
        pattern_.reset(icu::RegexPattern::compile(icu::UnicodeString(source), 0, parse, status));
        if (U_FAILURE(status)) pattern_.reset();
    }
    // A matcher over `source`, which must outlive it; nothing when the
    // pattern did not compile.
    std::unique_ptr<icu::RegexMatcher> matcher(const icu::UnicodeString& source) const {
        if (!pattern_) return nullptr;
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::RegexMatcher> m(pattern_->matcher(source, status));
        return U_SUCCESS(status) ? std::move(m) : nullptr;
    }
    // `whole`: the pattern matches the whole text; else somewhere in it.
    bool in(const QString& text, bool whole) const {
        const icu::UnicodeString source = view(text);
        const std::unique_ptr<icu::RegexMatcher> m = matcher(source);
        if (!m) return false;
        UErrorCode status = U_ZERO_ERROR;
        const bool found = whole ? m->matches(status) : m->find(status);
        return U_SUCCESS(status) && found;
    }
    // A read-only ICU view of a Qt string, no copy.
    static icu::UnicodeString view(const QString& text) {
        return icu::UnicodeString(false, reinterpret_cast<const char16_t*>(text.utf16()),
                                  int32_t(text.size()));
    }

  private:
    std::unique_ptr<icu::RegexPattern> pattern_;
};

// UTF-8 bytes as text, a leading byte-order mark kept as the character it
// is: QString::fromUtf8 drops it, and a decoder must give back every
// character it was given.
inline QString utf8Text(QByteArrayView bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless |
                                                     QStringDecoder::Flag::ConvertInitialBom);
    return decoder.decode(bytes);
}

inline QString fromIcu(const icu::UnicodeString& text) {
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

// "%.2f", "%.4f" with "." whatever the locale.
inline QString fixed(double value, int places) {
    char buffer[64];
    const auto end =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, places);
    return QString::fromLatin1(buffer, end.ptr - buffer);
}

// Space, tab and the other space separators; not line breaks.
inline bool isHorizontalSpace(QChar c) {
    return u_isblank(c.unicode());
}

// Empty once such white space is trimmed.
inline bool isBlank(QStringView line) {
    for (QChar c : line)
        if (!isHorizontalSpace(c)) return false;
    return true;
}

// "3, 7, 12": the first `most` numbers in plain digits.
template <typename Number>
QString joinNumbers(const std::vector<Number>& numbers, std::size_t most) {
    QString out;
    for (std::size_t i = 0; i < std::min(most, numbers.size()); ++i) {
        if (i) out += u", "_qs;
        out += QString::number(numbers[i]);
    }
    return out;
}

}  // namespace tarnix::assist::conversion
