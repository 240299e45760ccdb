// How well a typed query matches a suggestion candidate's title and keywords:
// a score from 30 to 100, or none. Pure functions; case, diacritics and
// character width are folded on both sides.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <QString>
#include <QStringList>

namespace tarnix::launcher::SuggestionMatcher {

// A candidate's title and keywords folded and split once, so a keystroke
// scores many candidates without folding them again.
struct Target {
    QString title;
    QStringList titleWords;
    QString initials;  // the first character of every title word
    QStringList keywords;
    std::vector<QStringList> keywordWords;
};
Target target(std::string_view title, std::span<const std::string> keywords);

// Every token of the query must match; the result is their mean score.
std::optional<int> score(std::string_view query, std::string_view title,
                         std::span<const std::string> keywords);
// The same for a query already folded and split.
std::optional<int> score(const QStringList& queryTokens, const Target& target);
std::optional<int> scoreToken(const QString& token, const Target& target);
// The folded text: compatibility-decomposed, marks dropped, lower case.
QString fold(std::string_view text);
// A folded query split at spaces and tabs.
QStringList tokens(const QString& folded);
// A title or keyword split at space, tab, "&", "-", "/", ".", "(", ")", "," and "_".
QStringList words(const QString& text);
// The token's characters in order after an anchor of the title (its start or
// a position after space, "-", "&", "/" or ".").
bool isAnchoredSubsequence(const QString& token, const QString& title);

}  // namespace tarnix::launcher::SuggestionMatcher
