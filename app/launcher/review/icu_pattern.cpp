/*
 * Runs compiled ICU patterns over Qt strings and copies each match, with its groups, into plain
 * structs. first() and all() both go through find(), which makes a matcher of its own for each
 * call, so pattern_ is only read once the constructor is done. A null pattern_ stands for a
 * pattern that did not compile.
 */
#include "launcher/review/icu_pattern.h"

#include <unicode/regex.h>

namespace tarnix::launcher {

IcuPattern::IcuPattern(const char16_t* pattern) {
    UErrorCode status = U_ZERO_ERROR;
    UParseError error;
    pattern_.reset(icu::RegexPattern::compile(icu::UnicodeString(pattern), 0, error, status));
    if (U_FAILURE(status)) pattern_.reset();
}

IcuPattern::~IcuPattern() = default;

std::optional<PatternMatch> IcuPattern::first(const QString& text) const {
    std::vector<PatternMatch> found = find(text, true);
    if (found.empty()) return std::nullopt;
    return std::move(found.front());
}

std::vector<PatternMatch> IcuPattern::all(const QString& text) const {
    return find(text, false);
}

std::vector<PatternMatch> IcuPattern::find(const QString& text, bool onlyFirst) const {
    std::vector<PatternMatch> out;
    if (!pattern_) return out;
    // An alias of the QString's storage: read only, no copy.
    const icu::UnicodeString subject(false, reinterpret_cast<const UChar*>(text.utf16()),
                                     static_cast<int32_t>(text.size()));
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> m(pattern_->matcher(subject, status));
    if (U_FAILURE(status)) return out;
    while (m->find(status) && U_SUCCESS(status)) {
        PatternMatch match;
        for (int32_t g = 0; g <= m->groupCount(); ++g) {
            PatternMatch::Group group;
            // A group that took no part gives -1 here and keeps its defaults: `(a)|(b)` over "b"
            // leaves group 1 at -1 and puts group 2 at 0.
            const int32_t start = m->start(g, status);
            if (U_SUCCESS(status) && start >= 0) {
                const int32_t end = m->end(g, status);
                group.start = start;
                group.text = text.mid(start, end - start);
            }
            // Clears an error met on one group, so that it neither blanks the groups after it nor
            // ends the outer loop.
            status = U_ZERO_ERROR;
            match.groups.push_back(std::move(group));
        }
        out.push_back(std::move(match));
        if (onlyFirst) break;
    }
    return out;
}

}  // namespace tarnix::launcher
