// The locale whose conventions the numbers and orderings shown to people
// follow. The C and POSIX locales (Debian's default when no locale is set,
// which ICU names "en_US_POSIX") stand for no language: their number format
// has no grouping and their collation orders ASCII letters by case. They are
// read as the root locale instead, so that "600,000 words" is grouped and
// "apple" sorts beside "Apple" there as in every other locale.
#pragma once

#include <unicode/locid.h>

namespace tarnix::numeric {

// `locale`, or the root locale when it is C or POSIX.
icu::Locale displayLocale(const icu::Locale& locale);

}  // namespace tarnix::numeric
