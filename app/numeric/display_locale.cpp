/*
 * Answers the root locale when the variant is POSIX or the language is c or posix, and otherwise
 * returns the locale unchanged.
 */
#include "numeric/display_locale.h"

#include <cstring>

namespace tarnix::numeric {

icu::Locale displayLocale(const icu::Locale& locale) {
    const char* language = locale.getLanguage();
    if (std::strcmp(locale.getVariant(), "POSIX") == 0 || std::strcmp(language, "c") == 0 ||
        std::strcmp(language, "posix") == 0)
        return icu::Locale::getRoot();
    return locale;
}

}  // namespace tarnix::numeric
