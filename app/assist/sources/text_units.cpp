#include "assist/sources/text_units.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <memory>

namespace tarnix::assist {

qsizetype graphemeCount(QStringView text) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> chars(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) return text.size();
    const icu::UnicodeString alias(false, reinterpret_cast<const UChar*>(text.utf16()),
                                   static_cast<int32_t>(text.size()));
    chars->setText(alias);
    qsizetype count = 0;
    while (chars->next() != icu::BreakIterator::DONE) ++count;
    return count;
}

}  // namespace tarnix::assist
