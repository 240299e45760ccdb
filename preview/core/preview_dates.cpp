/*
 * Turns a date into card text through two ICU formatters, each a function-local static that lives
 * until the program ends. When ICU could not make one, its null pointer sends every call to Qt's
 * short format.
 */
#include "preview/core/preview_dates.h"

#include <unicode/datefmt.h>
#include <unicode/unistr.h>

#include <memory>

namespace tarnix::preview {

namespace {

QString formatted(const icu::DateFormat* format, const QDateTime& when) {
    if (!format) return QLocale().toString(when, QLocale::ShortFormat);
    icu::UnicodeString text;
    format->format(UDate(when.toMSecsSinceEpoch()), text);
    // Both libraries hold UTF-16, so the units are copied as they are, with an explicit length.
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

}  // namespace

QString mediumDateShortTime(const QDateTime& when) {
    static const std::unique_ptr<icu::DateFormat> format(
        icu::DateFormat::createDateTimeInstance(icu::DateFormat::kMedium, icu::DateFormat::kShort));
    return formatted(format.get(), when);
}

QString relativeMediumDateShortTime(const QDateTime& when) {
    static const std::unique_ptr<icu::DateFormat> format(icu::DateFormat::createDateTimeInstance(
        icu::DateFormat::kMediumRelative, icu::DateFormat::kShort));
    return formatted(format.get(), when);
}

}  // namespace tarnix::preview
