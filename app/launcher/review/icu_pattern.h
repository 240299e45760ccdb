// ICU regular expressions over Qt strings: the project's patterns follow
// ICU's rules for `\w`, `\b` and `\d` (combining marks belong to a word).
// Both sides are UTF-16, so the offsets of a match index the QString.
// A pattern is compiled once and may be used from any thread.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include <QString>

#include <unicode/regex.h>

namespace tarnix::launcher {

struct PatternMatch {
    struct Group {
        qsizetype start = -1;  // -1 when the group took no part
        QString text;
    };
    std::vector<Group> groups;  // group 0 is the whole match
    qsizetype start() const { return groups.front().start; }
    const QString& captured(std::size_t group) const { return groups.at(group).text; }
};

class IcuPattern {
  public:
    // An invalid pattern matches nothing.
    explicit IcuPattern(const char16_t* pattern);
    ~IcuPattern();
    IcuPattern(const IcuPattern&) = delete;
    IcuPattern& operator=(const IcuPattern&) = delete;

    std::optional<PatternMatch> first(const QString& text) const;
    // Every match, left to right, none overlapping.
    std::vector<PatternMatch> all(const QString& text) const;

  private:
    std::vector<PatternMatch> find(const QString& text, bool onlyFirst) const;
    std::unique_ptr<icu::RegexPattern> pattern_;
};

}  // namespace tarnix::launcher
