#include "assist/calculation/amount_rules.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <map>
#include <string_view>
#include <vector>

#include "assist/calculation/amount_extractor.h"

namespace tarnix::assist::amount_rules {

icu::UnicodeString unicode(const QString& text) {
    return icu::UnicodeString(reinterpret_cast<const char16_t*>(text.utf16()),
                              static_cast<int32_t>(text.size()));
}

QString toQString(const icu::UnicodeString& text) {
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

QString quoted(const QString& literal) {
    return u"\\Q"_qs + literal + u"\\E"_qs;
}

Rule::Rule(const QString& text, bool caseless) {
    UErrorCode status = U_ZERO_ERROR;
    UParseError parse;
    pattern_.reset(icu::RegexPattern::compile(unicode(text), caseless ? UREGEX_CASE_INSENSITIVE : 0,
                                              parse, status));
    if (U_FAILURE(status)) pattern_.reset();
}

void Rule::forEach(const icu::UnicodeString& text, qsizetype from, qsizetype to,
                   const std::function<bool(const icu::RegexMatcher&)>& each) const {
    if (!pattern_ || from > to) return;
    std::unique_ptr<icu::RegexMatcher> m = takeMatcher(text);
    if (!m) return;
    UErrorCode status = U_ZERO_ERROR;
    m->region(static_cast<int64_t>(from), static_cast<int64_t>(to), status);
    while (U_SUCCESS(status) && m->find(status) && U_SUCCESS(status))
        if (!each(*m)) break;
    returnMatcher(std::move(m));
}

std::unique_ptr<icu::RegexMatcher> Rule::takeMatcher(const icu::UnicodeString& text) const {
    std::unique_ptr<icu::RegexMatcher> m;
    {
        std::lock_guard guard(spare_->lock);
        if (!spare_->matchers.empty()) {
            m = std::move(spare_->matchers.back());
            spare_->matchers.pop_back();
        }
    }
    if (m) {
        m->reset(text);
        return m;
    }
    UErrorCode status = U_ZERO_ERROR;
    m.reset(pattern_->matcher(text, status));
    if (U_FAILURE(status)) return nullptr;
    return m;
}

void Rule::returnMatcher(std::unique_ptr<icu::RegexMatcher> matcher) const {
    std::lock_guard guard(spare_->lock);
    spare_->matchers.push_back(std::move(matcher));
}

std::optional<TextRange> Rule::find(const icu::UnicodeString& text, qsizetype from,
                                    qsizetype to) const {
    std::optional<TextRange> found;
    forEach(text, from, to, [&](const icu::RegexMatcher& m) {
        found = groupRange(m, 0);
        return false;
    });
    return found;
}

std::optional<TextRange> Rule::find(const QString& text) const {
    return find(unicode(text), 0, text.size());
}

int Rule::group(const char* name) const {
    if (!pattern_) return 0;
    UErrorCode status = U_ZERO_ERROR;
    const int32_t n = pattern_->groupNumberFromName(name, -1, status);
    return U_SUCCESS(status) ? n : 0;
}

std::optional<TextRange> groupRange(const icu::RegexMatcher& m, int group) {
    UErrorCode status = U_ZERO_ERROR;
    const int32_t start = m.start(group, status);
    const int32_t end = m.end(group, status);
    if (U_FAILURE(status) || start < 0) return std::nullopt;
    return TextRange{start, end - start};
}

QString withoutCounters(const QString& pattern) {
    static const QRegularExpression counted(uR"(\\d\{(\d+)(?:,(\d+))?\})"_qs);
    QString out;
    qsizetype at = 0;
    for (auto it = counted.globalMatch(pattern); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        out += pattern.mid(at, m.capturedStart() - at);
        const int least = m.captured(1).toInt();
        const int most = m.captured(2).isEmpty() ? least : m.captured(2).toInt();
        for (int i = 0; i < least; ++i) out += uR"(\d)"_qs;
        QString optional;
        for (int i = least; i < most; ++i) optional = uR"((?:\d)"_qs + optional + u")?"_qs;
        out += optional;
        at = m.capturedEnd();
    }
    return out + pattern.mid(at);
}

namespace {

// The literals as a tree of their shared beginnings: "US$", "USD" and "$"
// become `[$]|U(?:S(?:[$D]))`. A flat list of two hundred literals is
// tried one by one at every digit and capital of every line; the tree fails
// at the first character. A literal that begins a longer one takes part as a
// greedy optional, so the longest literal that fits is tried first, as in a
// longest-first list ("US$" before "$", "Rs." before "Rs").
struct LiteralTree {
    std::map<char32_t, LiteralTree> next;
    bool ends = false;

    void add(std::u32string_view literal) {
        LiteralTree* node = this;
        for (char32_t c : literal) node = &node->next[c];
        node->ends = true;
    }

    // The matcher tries the branches of an alternation one after another,
    // saving its whole state for each: the characters that end a literal
    // are one set, a single branch, ahead of those that go on.
    QString pattern() const {
        QStringList branches;
        QString last;
        for (const auto& [c, child] : next) {
            if (child.next.empty()) {
                last += member(c);
                continue;
            }
            branches << quoted(QString::fromUcs4(&c, 1)) + u"(?:"_qs + child.pattern() +
                            (child.ends ? u")?"_qs : u")"_qs);
        }
        if (!last.isEmpty()) branches.prepend(u'[' + last + u']');
        return branches.join(u'|');
    }

    // A character as a member of an ICU set.
    static QString member(char32_t c) {
        return uR"(\x{)"_qs + QString::number(static_cast<uint>(c), 16) + u'}';
    }
};

// The characters the literals begin with, as members of an ICU set.
QString firstCharacters(const LiteralTree& tree) {
    QString first;
    for (const auto& [c, child] : tree.next) first += LiteralTree::member(c);
    return first;
}

LiteralTree treeOf(std::span<const QString> literals) {
    LiteralTree tree;
    for (const QString& literal : literals) tree.add(literal.toStdU32String());
    return tree;
}

}  // namespace

QString literalAlternation(std::span<const QString> literals) {
    const LiteralTree tree = treeOf(literals);
    // A look-ahead at the first characters lets a position no literal
    // starts at fail in one step instead of one per branch.
    return u"(?=["_qs + firstCharacters(tree) + u"])(?:"_qs + tree.pattern() + u')';
}

namespace {

std::vector<QString> currencyLiterals() {
    std::vector<QString> all;
    for (const auto& [sign, key] : AmountExtractor::symbols()) all.push_back(sign);
    all.insert(all.end(), AmountExtractor::codes().begin(), AmountExtractor::codes().end());
    return all;
}

QString amountPatternText() {
    const QString cur = u"(?:"_qs + literalAlternation(currencyLiterals()) + u")"_qs;
    // The grouped forms start with at most three digits and a separator;
    // most numbers have neither, and one look-ahead passes over all three
    // forms for them (each would fail only after trying every digit count).
    const QString num = withoutCounters(
        uR"((?=\d{1,3}[.,'’\u00A0\u202F\u2009\u2007 ]))"
        uR"((?:\d{1,2}(?:,\d{2})+,\d{3}(?:\.\d{1,4})?)"
        uR"(|\d{1,3}(?:(?<sep>[.,'’\u00A0\u202F\u2009\u2007])\d{3})(?:\k<sep>\d{3})*(?:[.,]\d{1,4})?)"
        uR"(|\d{1,3}(?: \d{3})+,\d{2}(?!\d)))"
        uR"(|\d+(?:[.,]\d{1,4})?)"_qs);
    return uR"((?<![\p{L}\p{N}_.,'’/]))"_qs + u"(?:(?<pre>"_qs + cur +
           uR"()\s?(?:(?<psign>[-−–])(?=\d))?)?)"_qs + u"(?<num>"_qs + num + u")"_qs +
           uR"((?![\p{N}]|[.,'’]\d))"_qs + uR"((?:\s?(?<suf>)"_qs + cur + uR"()(?![\p{L}]))?)"_qs;
}

}  // namespace

const AmountPattern& amountPattern() {
    static const AmountPattern compiled = [] {
        AmountPattern p{Rule(amountPatternText())};
        p.pre = p.rule.group("pre");
        p.psign = p.rule.group("psign");
        p.num = p.rule.group("num");
        p.suf = p.rule.group("suf");
        return p;
    }();
    return compiled;
}

}  // namespace tarnix::assist::amount_rules
