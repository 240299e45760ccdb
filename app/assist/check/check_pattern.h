// The requirements check's own pattern helper: an ICU regular expression
// compiled once from a constant text (shareable between threads), searched
// with a fresh matcher on every call, over a QString's UTF-16 units in place,
// so every offset of a match indexes the QString.
//
// Every search runs under an ICU time limit: a pattern that meets input on
// which it would backtrack for too long stops there and reports no further
// match instead of holding the check's worker thread.
#pragma once

#include <QString>
#include <QStringView>

#include <unicode/regex.h>

#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "assist/sources/assist_source.h"

namespace tarnix::assist::check_rules {

// One match: the ranges of its groups (group 0 is the whole match).
class CheckMatch {
  public:
    CheckMatch(QStringView text, std::vector<std::optional<TextRange>> groups)
        : text_(text), groups_(std::move(groups)) {}

    TextRange range(int group = 0) const { return groups_.at(group).value_or(TextRange{-1, 0}); }
    // Whether the group took part in the match.
    bool took(int group) const { return group < int(groups_.size()) && groups_[group].has_value(); }
    // The group's text; empty when it took no part.
    QString captured(int group = 0) const {
        if (!took(group)) return {};
        const TextRange r = *groups_[group];
        return text_.mid(r.location, r.length).toString();
    }
    qsizetype start() const { return range(0).location; }
    qsizetype end() const { return range(0).end(); }

  private:
    QStringView text_;
    std::vector<std::optional<TextRange>> groups_;
};

class CheckPattern {
  public:
    enum class Case { sensitive, insensitive };

    // A pattern that does not compile finds nothing (the patterns are fixed
    // texts, so that happens only to a programming error; tests compile all).
    CheckPattern(std::u16string_view pattern, Case c);
    ~CheckPattern();
    CheckPattern(const CheckPattern&) = delete;
    CheckPattern& operator=(const CheckPattern&) = delete;

    bool valid() const { return pattern_ != nullptr; }

    // Texts, under ICU's full case folding, that the case folding of every
    // match contains: a caller holding a text's folding can tell that a text
    // without one of them has no match, without searching it. None unless
    // set.
    const std::vector<QString>& required() const { return required_; }
    void setRequired(std::vector<QString> folded) { required_ = std::move(folded); }

    // Calls `each` for every match in text order until it returns false. With
    // `within`, the search sees only that range of the text (its ends are the
    // text's ends for anchors, look-arounds and word boundaries).
    void forEach(QStringView text, const std::function<bool(const CheckMatch&)>& each,
                 std::optional<TextRange> within = std::nullopt) const;
    // forEach over the whole text that also asks `isCancelled` before each
    // match and from ICU's progress callback while it scans, and stops when
    // it says so. Gives false when it stopped that way.
    bool forEachUnlessCancelled(QStringView text,
                                const std::function<bool(const CheckMatch&)>& each,
                                const std::function<bool()>& isCancelled) const;
    std::vector<CheckMatch> all(QStringView text) const;
    std::optional<CheckMatch> first(QStringView text,
                                    std::optional<TextRange> within = std::nullopt) const;
    bool search(QStringView text) const { return first(text).has_value(); }
    // The last match in text order.
    std::optional<CheckMatch> last(QStringView text,
                                   std::optional<TextRange> within = std::nullopt) const;
    // The text with every match removed.
    QString removeAll(QStringView text) const;

  private:
    bool run(QStringView text, const std::function<bool(const CheckMatch&)>& each,
             std::optional<TextRange> within, const std::function<bool()>* isCancelled) const;
    std::optional<CheckMatch> pick(QStringView text, std::optional<TextRange> within,
                                   bool first) const;
    std::unique_ptr<icu::RegexPattern> pattern_;
    std::vector<QString> required_;
};

// An ordered list of patterns, each with the kind of reading its matches give.
template <class Kind>
struct KindPattern {
    Kind kind;
    std::unique_ptr<CheckPattern> pattern;
};

template <class Kind>
std::vector<KindPattern<Kind>> kindPatterns(
    std::initializer_list<std::pair<Kind, const char16_t*>> list, CheckPattern::Case c) {
    std::vector<KindPattern<Kind>> out;
    for (const auto& [kind, pattern] : list)
        out.push_back({kind, std::make_unique<CheckPattern>(pattern, c)});
    return out;
}

// Whether two ranges share a unit.
inline bool overlaps(TextRange a, TextRange b) {
    return a.location < b.end() && b.location < a.end();
}

// Character tests by ICU's character properties, on whole code points.
bool isLetter(char32_t c);
bool isUpper(char32_t c);  // upper-case and title-case letters
bool isLower(char32_t c);
bool isLetterOrNumber(char32_t c);
// The space separators and the tab (no line breaks).
bool isSpace(char32_t c);
// isSpace, every other separator, the line breaks (LF, VT, FF, CR, U+0085).
bool isSpaceOrNewline(char32_t c);
// The code point at `at` (a lone surrogate stands for itself).
char32_t codePointAt(QStringView text, qsizetype at);
// The text without leading and trailing units of `drop`.
QStringView trimmedBy(QStringView text, const std::function<bool(char32_t)>& drop);
// Trimmed of spaces and tabs.
QStringView trimmed(QStringView text);
// Pieces between `separator`s, empty pieces dropped.
std::vector<QStringView> pieces(QStringView text, QChar separator);
// Whether some code point of the text is a letter or a number.
bool hasLetterOrNumber(QStringView text);
// Whether some code point of the text is a decimal digit (what `\d` matches).
bool hasDigit(QStringView text);
// The text under ICU's full case folding, the folding its case-insensitive
// patterns match by.
QString folded(QStringView text);
// Whether the case-folded text contains `needle` (folded already): a cheap
// test that lets a reader skip patterns that could not match without it.
bool containsFolded(QStringView text, QStringView needle);
bool containsAny(QStringView foldedText, std::initializer_list<QStringView> needles);
// The user-perceived characters of the text.
qsizetype characterCount(QStringView text);
// Case-insensitive equality by full case folding.
bool equalIgnoringCase(QStringView a, QStringView b);
// Lower case without a locale.
QString lower(QStringView text);
// n with the grouping of the ICU default locale ("2,000" in English).
QString grouped(qint64 n);

}  // namespace tarnix::assist::check_rules
