/*
 * Feeds displayLocale the C and POSIX spellings, which must give the root locale's empty name, and
 * ordinary locales and root itself, which must pass through.
 */
#include "numeric/display_locale.h"

#include <gtest/gtest.h>

namespace tarnix::numeric {
namespace {

TEST(DisplayLocaleTest, CAndPosixReadAsRoot) {
    const std::pair<const char*, const char*> cases[] = {
        {"en_US_POSIX", ""}, {"C", ""},          {"c", ""},    {"POSIX", ""},
        {"de_DE", "de_DE"},  {"en_US", "en_US"}, {"fr", "fr"}, {"", ""},
    };
    for (const auto& [name, shown] : cases)
        EXPECT_STREQ(displayLocale(icu::Locale(name)).getName(), shown) << name;
}

}  // namespace
}  // namespace tarnix::numeric
