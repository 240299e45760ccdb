// Shared pieces of the conversions' own texts (not part of the frame's
// interface): an output that gives up once it passes the cap, so that no
// conversion builds a text it will never show, and the blank-line test.
#pragma once

#include <QString>
#include <QStringView>

#include <algorithm>
#include <vector>

#include <unicode/uchar.h>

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
