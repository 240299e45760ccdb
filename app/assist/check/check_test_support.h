// What the requirements check's tests share: the ICU default locale held for
// one test, and short makers of limits and dates.
#pragma once

#include <gtest/gtest.h>

#include <unicode/locid.h>

#include <ostream>

#include "assist/check/check_records.h"

namespace tarnix::assist {

// Sets the ICU default locale for the test's life, then puts the old one back.
class ScopedLocale {
  public:
    // The initialiser saves the current default before the body replaces it, so nested instances
    // unwind in reverse: the inner one puts back the outer one's locale. ICU's default is
    // process-wide, so code on other threads sees the change too.
    explicit ScopedLocale(const char* name) : previous_(icu::Locale::getDefault()) {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale(name), status);
    }
    ~ScopedLocale() {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(previous_, status);
    }
    // A copy would restore the saved locale a second time when it died, possibly in the middle of
    // a test.
    ScopedLocale(const ScopedLocale&) = delete;
    ScopedLocale& operator=(const ScopedLocale&) = delete;

  private:
    icu::Locale previous_;
};

// English grouping for every test of a fixture.
class EnglishTest : public ::testing::Test {
  private:
    // GoogleTest builds a new fixture object for each test, so the locale is set before SetUp runs
    // and put back after TearDown.
    ScopedLocale locale_{"en_GB"};
};

// The unit stays at the record's default; characters() below overwrites it. For example,
// words(std::nullopt, 500) is a maximum of 500 with no minimum or target.
inline AssistLengthLimit words(std::optional<int> min, std::optional<int> max,
                               std::optional<int> target = std::nullopt) {
    AssistLengthLimit l;
    l.min = min;
    l.max = max;
    l.target = target;
    return l;
}

inline AssistLengthLimit characters(std::optional<int> min, std::optional<int> max,
                                    std::optional<int> target = std::nullopt) {
    AssistLengthLimit l = words(min, max, target);
    l.unit = AssistLengthLimit::Unit::characters;
    return l;
}

inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

// GoogleTest finds this overload through the argument's namespace, so it has to stay in
// tarnix::assist. An absent number prints as "-", which keeps it apart from a real 0.
inline void PrintTo(const AssistLengthLimit& l, std::ostream* os) {
    const auto opt = [](std::optional<int> v) { return v ? std::to_string(*v) : std::string("-"); };
    *os << (l.unit == AssistLengthLimit::Unit::words ? "words" : "characters") << " min "
        << opt(l.min) << " max " << opt(l.max) << " target " << opt(l.target) << " scope "
        << int(l.scope.kind()) << ":" << l.scope.name().toStdString() << " excluded [";
    for (const QString& e : l.excluded) *os << e.toStdString() << ";";
    *os << "] spaces " << l.excludesSpaces << " note "
        << (l.toleranceNote ? l.toleranceNote->toStdString() : std::string("-"));
}

inline void PrintTo(const AssistPageLimit& l, std::ostream* os) {
    const auto opt = [](std::optional<int> v) { return v ? std::to_string(*v) : std::string("-"); };
    *os << "pages min " << opt(l.min) << " max " << opt(l.max) << " target " << opt(l.target);
}

// The main date prints as year-month-day but the alternative as month/day: an alternative of 3
// April shows as "alt 4/3".
inline void PrintTo(const AssistBriefDate& d, std::ostream* os) {
    const auto opt = [](std::optional<int> v) { return v ? std::to_string(*v) : std::string("-"); };
    *os << "date kind " << int(d.kind) << " " << opt(d.year) << "-" << d.month << "-" << d.day
        << " " << opt(d.hour) << ":" << opt(d.minute) << " weekday " << opt(d.weekday) << " alt "
        << (d.alternative
                ? std::to_string(d.alternative->month) + "/" + std::to_string(d.alternative->day)
                : std::string("-"));
}

// Each accessor that yields a value adds its part after the kind number, so a failed comparison
// shows the content as well as the kind.
inline void PrintTo(const AssistRequirement::Check& c, std::ostream* os) {
    *os << "check " << int(c.kind()) << ": ";
    if (c.lengthLimit()) PrintTo(*c.lengthLimit(), os);
    if (c.pageLimit()) PrintTo(*c.pageLimit(), os);
    if (c.briefDate()) PrintTo(*c.briefDate(), os);
    if (c.text()) *os << c.text()->toStdString();
    if (c.fileTypes())
        for (const QString& t : *c.fileTypes()) *os << t.toStdString() << " ";
}

}  // namespace tarnix::assist
