// The numbers that differ inside one change: both texts' tokens with signs
// and parentheses joined to their numbers, one diff over them, and each
// replaced number paired with the one that took its place.
#include <algorithm>
#include <unordered_set>

#include "assist/compare_convert/comparison_builder.h"

namespace tarnix::assist {
namespace {

using Token = AssistComparison::Token;

bool isSign(const QString& text) {
    return text == u"-"_qs || text == u"+"_qs || text == QString(QChar(0x2212));
}

}  // namespace

bool AssistComparison::Builder::anyDigit(std::initializer_list<std::span<const QString>> texts) {
    for (std::span<const QString> list : texts)
        for (const QString& text : list)
            if (std::any_of(text.begin(), text.end(), [](QChar c) { return c.isDigit(); }))
                return true;
    return false;
}

std::vector<AssistComparison::Token> AssistComparison::Builder::numberTokens(const QString& text) {
    const std::vector<Token> all = tokens(text, {0, text.size()}, false);
    std::vector<Token> out;
    out.reserve(all.size());
    const auto joined = [&](std::size_t first, std::size_t last) {
        const qsizetype from = all[first].range.location;
        const qsizetype length = all[last].range.end() - from;
        return Token{{from, length}, text.mid(from, length), false, true};
    };
    for (std::size_t i = 0; i < all.size();) {
        const Token& t = all[i];
        if (isSign(t.text) && i + 1 < all.size() && all[i + 1].isNumber &&
            all[i + 1].range.location == t.range.end() &&
            (i == 0 || all[i - 1].range.end() < t.range.location)) {
            out.push_back(joined(i, i + 1));
            i += 2;
        } else if (t.text == u"("_qs && i + 2 < all.size() && all[i + 1].isNumber &&
                   all[i + 2].text == u")"_qs && all[i + 1].range.location == t.range.end() &&
                   all[i + 2].range.location == all[i + 1].range.end()) {
            out.push_back(joined(i, i + 2));
            i += 3;
        } else {
            out.push_back(t);
            ++i;
        }
    }
    return out;
}

std::vector<AssistComparison::NumberChange> AssistComparison::Builder::numberChanges(
    const QString& original, const QString& changed) {
    std::vector<NumberChange> out;
    // A spent budget lists no numbers; not even the tokens are worth cutting.
    if (detailBudget_ <= 0) {
        if (anyDigit({{&original, 1}, {&changed, 1}})) numbersIncomplete_ = true;
        return out;
    }
    const std::vector<Token> ta = numberTokens(original);
    const std::vector<Token> tb = numberTokens(changed);
    const auto hasNumber = [](const std::vector<Token>& list) {
        return std::any_of(list.begin(), list.end(), [](const Token& t) { return t.isNumber; });
    };
    if (!hasNumber(ta) && !hasNumber(tb)) return out;

    AssistTextIds ids;
    const std::vector<TextDiff::Id> idsA = ids.ids(ta);
    const std::vector<TextDiff::Id> idsB = ids.ids(tb);
    const std::optional<TextDiff::Result> diff = detailDiff(idsA, idsB);
    if (!diff) return out;
    // Past the work limit a stretch comes out removed and added whole, its
    // numbers paired by place, not by what stands around them; unless its
    // two sides share no token, when that is what a full diff gives too.
    for (const TextDiff::Region& region : diff->regions) {
        if (numbersIncomplete_) break;
        std::unordered_set<TextDiff::Id> removed(idsA.begin() + region.a.lo,
                                                 idsA.begin() + region.a.hi);
        numbersIncomplete_ = std::any_of(idsB.begin() + region.b.lo, idsB.begin() + region.b.hi,
                                         [&](TextDiff::Id id) { return removed.contains(id); });
    }

    std::vector<QString> pending;
    const auto flush = [&] {
        for (QString& from : pending) out.push_back({std::move(from), std::nullopt});
        pending.clear();
    };
    for (const TextDiff::Run& run : diff->runs) {
        switch (run.op) {
            case TextDiff::Op::equal:
                flush();
                break;
            case TextDiff::Op::del:
                for (Index k = run.a.lo; k < run.a.hi; ++k)
                    if (ta[std::size_t(k)].isNumber) pending.push_back(ta[std::size_t(k)].text);
                break;
            case TextDiff::Op::insert: {
                std::vector<QString> added;
                for (Index k = run.b.lo; k < run.b.hi; ++k)
                    if (tb[std::size_t(k)].isNumber) added.push_back(tb[std::size_t(k)].text);
                for (std::size_t k = 0; k < std::max(pending.size(), added.size()); ++k) {
                    // The same number on both sides is no change.
                    if (k < pending.size() && k < added.size() && pending[k] == added[k]) continue;
                    NumberChange change;
                    if (k < pending.size()) change.from = std::move(pending[k]);
                    if (k < added.size()) change.to = std::move(added[k]);
                    out.push_back(std::move(change));
                }
                pending.clear();
                break;
            }
        }
    }
    flush();
    return out;
}

}  // namespace tarnix::assist
