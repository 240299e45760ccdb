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
    qsizetype next(qsizetype at);

    // The characters from `from` up to `to`.
    qsizetype count(qsizetype from, qsizetype to);

    // The characters of a whole text.
    static qsizetype count(QStringView text);

  private:
    QStringView text_;
    icu::UnicodeString units_;
    std::unique_ptr<icu::BreakIterator> breaks_;
};

}  // namespace tarnix::assist
