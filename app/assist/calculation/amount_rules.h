// The amount reader's own pattern helper and the shared amount pattern (not
// part of the reader's interface). A rule is an ICU pattern compiled once
// from a constant text; a matcher is made per search, so one rule serves
// many threads. A search within a range keeps ICU's default opaque and
// anchoring bounds: the range's ends are the text's ends.
#pragma once

#include <QString>

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "assist/sources/assist_source.h"

namespace tarnix::assist::amount_rules {

// The text's UTF-16 units, copied.
icu::UnicodeString unicode(const QString& text);
QString toQString(const icu::UnicodeString& text);
// An ICU literal: the text quoted whole.
QString quoted(const QString& literal);
// An ICU alternation of the literals that matches what a longest-first list
// of them matches, but fails at the first character that none can take.
QString literalAlternation(std::span<const QString> literals);

// The pattern with every `\d{n}` and `\d{m,n}` written without a counter:
// the matcher keeps counter slots for each counted repeat in the state it
// saves at every branch, and copying them is most of what a search costs.
// Nested greedy optionals try the same counts in the same order, most
// first: `\d{1,3}` becomes `\d(?:\d(?:\d)?)?`. For patterns with no such
// repeat inside a set.
QString withoutCounters(const QString& pattern);

class Rule {
  public:
    explicit Rule(const QString& pattern, bool caseless = false);

    // Calls `each` for every match within `from`..`to` of `text` until it
    // returns false. A rule whose text did not compile finds nothing.
    void forEach(const icu::UnicodeString& text, qsizetype from, qsizetype to,
                 const std::function<bool(const icu::RegexMatcher&)>& each) const;
    // The first match within the range.
    std::optional<TextRange> find(const icu::UnicodeString& text, qsizetype from,
                                  qsizetype to) const;
    std::optional<TextRange> find(const QString& text) const;
    bool matches(const QString& text) const { return find(text).has_value(); }
    int group(const char* name) const;
    const icu::RegexPattern* pattern() const { return pattern_.get(); }

  private:
    std::unique_ptr<icu::RegexMatcher> takeMatcher(const icu::UnicodeString& text) const;
    void returnMatcher(std::unique_ptr<icu::RegexMatcher> matcher) const;

    std::unique_ptr<icu::RegexPattern> pattern_;
    // Matchers are costly to make and a reading makes tens of thousands of
    // searches, so finished ones wait here for the next search (on any
    // thread; a matcher is used by one search at a time).
    struct Spare {
        std::mutex lock;
        std::vector<std::unique_ptr<icu::RegexMatcher>> matchers;
    };
    std::unique_ptr<Spare> spare_ = std::make_unique<Spare>();
};

// The range of `group` in the current match; nothing when it took no part.
std::optional<TextRange> groupRange(const icu::RegexMatcher& m, int group);

// The amount pattern with its group numbers: `pre` (currency before), `psign`
// (a minus between it and the number), `num`, `suf` (currency after).
struct AmountPattern {
    Rule rule;
    int pre = 0, psign = 0, num = 0, suf = 0;
};
const AmountPattern& amountPattern();

}  // namespace tarnix::assist::amount_rules
