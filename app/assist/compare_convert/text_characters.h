// Steps over the user-perceived characters of a text (ICU's character
// boundaries: a letter with its marks, an emoji sequence, CR LF as one) while
// every position stays a UTF-16 offset. Latin text below U+0300 needs no
// iterator: two such units are always apart but for CR LF, so the iterator is
// made only when a mark or another script needs it.
#pragma once

#include <QStringView>

#include <memory>

#include <unicode/brkiter.h>
#include <unicode/unistr.h>

namespace tarnix::assist {

class AssistCharacterSteps {
  public:
    // The text must outlive the steps; the iterator reads it in place.
    explicit AssistCharacterSteps(QStringView text);

    // The end of the character that holds `at` (0 ≤ at < the text's length).
    // Inline for the common case, a Latin unit before another one: tables
    // and columns step through millions of them.
    qsizetype next(qsizetype at) {
        if (at + 1 >= text_.size()) return at + 1;
        const char16_t c = text_[at].unicode(), following = text_[at + 1].unicode();
        if (c < 0x300 && following < 0x300 && !(c == '\r' && following == '\n')) return at + 1;
        return nextByIterator(at);
    }

    // The characters from `from` up to `to`.
    qsizetype count(qsizetype from, qsizetype to);

    // The characters of a whole text.
    static qsizetype count(QStringView text);

  private:
    qsizetype nextByIterator(qsizetype at);

    QStringView text_;
    icu::UnicodeString units_;
    std::unique_ptr<icu::BreakIterator> breaks_;
};

}  // namespace tarnix::assist
