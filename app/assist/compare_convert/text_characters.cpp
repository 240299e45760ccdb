/*
 * Finds character boundaries with an ICU iterator, made on first need and kept for later steps,
 * and counts characters by stepping.
 */
#include "assist/compare_convert/text_characters.h"

#include <algorithm>

namespace tarnix::assist {

AssistCharacterSteps::AssistCharacterSteps(QStringView text) : text_(text) {}

qsizetype AssistCharacterSteps::nextByIterator(qsizetype at) {
    if (!breaks_) {
        UErrorCode status = U_ZERO_ERROR;
        breaks_.reset(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status) || !breaks_) {
            // Left empty, so the next call tries again; this one steps a single unit.
            breaks_.reset();
            return at + 1;
        }
        // Read-only alias: the iterator looks at the text in place.
        units_.setTo(false, reinterpret_cast<const char16_t*>(text_.utf16()),
                     int32_t(text_.size()));
        breaks_->setText(units_);
    }
    const int32_t boundary = breaks_->following(int32_t(at));
    // Moving at least one unit guarantees that the loop in `count` ends.
    return boundary == icu::BreakIterator::DONE ? at + 1 : std::max(qsizetype(boundary), at + 1);
}

qsizetype AssistCharacterSteps::count(qsizetype from, qsizetype to) {
    qsizetype n = 0;
    // A character straddling `to` counts whole: a letter and its mark give 1 for the range 0 to 1.
    for (qsizetype at = from; at < to; at = next(at)) ++n;
    return n;
}

qsizetype AssistCharacterSteps::count(QStringView text) {
    AssistCharacterSteps steps(text);
    return steps.count(0, text.size());
}

}  // namespace tarnix::assist
