/*
 * Scores typed text against a candidate in two steps: target() folds and splits a title with its
 * keywords once, and score() then runs the query's tokens through scoreToken() against that
 * result. Both sides must go through the same fold(), because the later comparisons are exact.
 * scoreToken() tries its rules from the highest value down, so the first hit is the best a token
 * can get. One token without a hit rejects the whole candidate.
 */
#include "launcher/suggestions/suggestion_matcher.h"

#include <algorithm>

namespace tarnix::launcher::SuggestionMatcher {

QString fold(std::string_view text) {
    // Plain ASCII has nothing to decompose or drop: lower case is all of it.
    if (std::all_of(text.begin(), text.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        QString out = QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
        for (QChar& c : out)
            if (c >= u'A' && c <= u'Z') c = QChar(c.unicode() + (u'a' - u'A'));
        return out;
    }
    const QString decomposed = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()))
                                   .normalized(QString::NormalizationForm_KD);
    QString out;
    out.reserve(decomposed.size());
    for (const QChar c : decomposed) {
        const QChar::Category cat = c.category();
        // Decomposition has split "é" into "e" and a combining accent; dropping the accent makes
        // "café" and "cafe" fold to the same text.
        if (cat == QChar::Mark_NonSpacing || cat == QChar::Mark_Enclosing) continue;
        out += c;
    }
    return out.toCaseFolded().toLower();
}

namespace {

// The pieces between separators, empty ones dropped.
template <typename IsSeparator>
QStringList split(const QString& text, IsSeparator isSeparator) {
    QStringList out;
    qsizetype start = 0;
    // Runs one step past the end so that the last piece is closed without a separator after it.
    // For "a--b" the second "-" finds i equal to start and adds nothing, which leaves "a" and "b".
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i < text.size() && !isSeparator(text[i])) continue;
        if (i > start) out << text.mid(start, i - start);
        start = i + 1;
    }
    return out;
}

}  // namespace

QStringList tokens(const QString& folded) {
    return split(folded, [](QChar c) { return c == u' ' || c == u'\t'; });
}

QStringList words(const QString& text) {
    return split(text, [](QChar c) {
        switch (c.unicode()) {
            case u' ':
            case u'\t':
            case u'&':
            case u'-':
            case u'/':
            case u'.':
            case u'(':
            case u')':
            case u',':
            case u'_':
                return true;
            default:
                return false;
        }
    });
}

bool isAnchoredSubsequence(const QString& token, const QString& title) {
    if (token.isEmpty()) return false;
    auto anchor = [&title](qsizetype i) {
        if (i == 0) return true;
        const QChar before = title[i - 1];
        return before == u' ' || before == u'-' || before == u'&' || before == u'/' ||
               before == u'.';
    };
    // Each anchor starts a fresh attempt that takes the earliest fit for every further character.
    // "vsc" in "visual studio code" matches at 0, 2 and 14.
    for (qsizetype i = 0; i < title.size(); ++i) {
        if (!anchor(i) || title[i] != token[0]) continue;
        qsizetype want = 1;
        for (qsizetype j = i + 1; j < title.size() && want < token.size(); ++j)
            if (title[j] == token[want]) ++want;
        if (want == token.size()) return true;
    }
    return false;
}

Target target(std::string_view title, std::span<const std::string> keywords) {
    Target t;
    t.title = fold(title);
    t.titleWords = words(t.title);
    // words() drops empty pieces, so every word has a first character to read.
    for (const QString& w : t.titleWords) t.initials += w[0];
    for (const std::string& k : keywords) {
        t.keywords << fold(k);
        t.keywordWords.push_back(words(t.keywords.back()));
    }
    return t;
}

std::optional<int> scoreToken(const QString& token, const Target& t) {
    // Tokens from tokens() hold no space or tab, so by that way only a title without them can
    // reach 100.
    if (token == t.title) return 100;
    if (t.title.startsWith(token)) return 90;
    for (const QString& w : t.titleWords)
        if (w.startsWith(token)) return 80;
    // "vs" reaches "visual studio" here. A single letter that fits the first initial has already
    // scored 80 or more above.
    if (token.size() >= 2 && t.initials.startsWith(token)) return 70;
    for (const QString& k : t.keywords)
        if (k == token) return 65;
    if (t.title.contains(token)) return 60;
    for (const QStringList& kw : t.keywordWords)
        for (const QString& w : kw)
            if (w.startsWith(token)) return 55;
    for (const QString& k : t.keywords)
        if (k.contains(token)) return 45;
    if (token.size() >= 3 && isAnchoredSubsequence(token, t.title)) return 30;
    return std::nullopt;
}

std::optional<int> score(const QStringList& queryTokens, const Target& target) {
    // Also keeps the division below from dividing by zero.
    if (queryTokens.isEmpty()) return std::nullopt;
    int sum = 0;
    for (const QString& token : queryTokens) {
        const std::optional<int> s = scoreToken(token, target);
        if (!s) return std::nullopt;
        sum += *s;
    }
    // Integer division drops the fraction: tokens scoring 65 and 60 give 62.
    return sum / static_cast<int>(queryTokens.size());
}

std::optional<int> score(std::string_view query, std::string_view title,
                         std::span<const std::string> keywords) {
    return score(tokens(fold(query)), target(title, keywords));
}

}  // namespace tarnix::launcher::SuggestionMatcher
