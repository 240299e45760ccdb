// Totals per currency, formulas, and the checks, warnings and notes of a
// calculation.
#include <QStringList>

#include <algorithm>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "assist/calculation/assist_calculator.h"

namespace tarnix::assist {
namespace {

using numeric::Decimal;
using Category = AssistAmount::Category;
using Entry = AssistCalculationEntry;

// The mathematical minus sign, not the ASCII hyphen, so a formula that opens with a negative term
// reads −5.00 + 12.50.
constexpr QChar kCalculatorMinus(0x2212);
// The cap applies per currency total, not to the whole result. Stated totals beyond it are counted
// in one closing sentence instead of being compared.
constexpr int kComparedTotals = 3;

// Amounts without a currency form a group of their own, so the mixed-currency warning needs words
// for it, as in "$, EUR, no currency and JPY".
QString currencyName(const std::optional<QString>& currency) {
    return currency ? *currency : u"no currency"_qs;
}

// Lines that add up exactly to a later line of the same source and currency,
// in one direction ("above": the lines in order; "below": reversed).
void findRuns(const std::vector<const Entry*>& pass, bool above,
              const std::vector<AssistCalculationResult::Total>& totals,
              const std::vector<Entry>& stated, std::set<QString>& flagged,
              std::vector<QString>& warnings) {
    // The search uses prefix sums: sums[k] is the sum of the first k lines since start, so the
    // lines from start + j up to the one before i add up to sums[n] - sums[j]. Line i repeats them
    // when that equals its own value, which means looking up sums[n] - value in firstAt. With 10,
    // 20, 30 the third line has n = 2 and sums[2] = 30; 30 - 30 = 0 is the key stored for j = 0,
    // so the first two lines are named. One lookup per line replaces a scan over all earlier
    // starts.
    std::size_t start = 0;
    std::vector<Decimal> sums{Decimal()};
    std::unordered_map<Decimal, std::size_t> firstAt;
    for (std::size_t i = 0; i < pass.size(); ++i) {
        const Entry& line = *pass[i];
        // Both neighbours need an amount read from a document, so a typed line ends the run before
        // it and no run starts from it. A change of source or currency does the same, because a
        // subtotal is sought only among lines of its own document and currency.
        const bool continues = i > 0 && pass[i - 1]->amount && line.amount &&
                               pass[i - 1]->amount->sourceID == line.amount->sourceID &&
                               pass[i - 1]->currency == line.currency;
        if (!continues) {
            // All three must be reset together: the indexes in firstAt count from start, and old
            // prefix sums would match lines of another source or currency.
            start = i;
            sums.assign(1, Decimal());
            firstAt.clear();
        }
        const std::size_t n = i - start;
        // Delayed by one: a run always covers at least two lines.
        if (n >= 2) firstAt[sums[n - 2]] = n - 2;
        const Decimal value = line.signedValue();
        // A zero would match lines that merely cancel out, such as 5 and -5. Lines already in
        // flagged have had their warning, either for their category or from the pass in the other
        // direction.
        if (line.amount && !value.isZero() && !flagged.contains(line.id)) {
            const auto found = firstAt.find(sums[n] - value);
            if (found != firstAt.end()) {
                Decimal total;
                for (const auto& t : totals)
                    if (t.currency == line.currency) total = t.value;
                // A stated total that equals the calculated one in this currency supports the
                // selection as it stands, so the match is taken as a coincidence. For 10, 20, 30
                // and a stated 60, the 30 is not reported as a subtotal of the other two.
                const bool stateMatches =
                    std::any_of(stated.begin(), stated.end(), [&](const Entry& e) {
                        return e.currency == line.currency && e.value == total;
                    });
                if (!stateMatches) {
                    QStringList ids;
                    for (std::size_t j = start + found->second; j < i; ++j) ids << pass[j]->id;
                    // The second pass walks the lines backwards, so the ids come out reversed.
                    // Turning them round restores the order of the rows: A1 + A2, not A2 + A1.
                    if (!above) std::reverse(ids.begin(), ids.end());
                    warnings.push_back(line.id + u" (“"_qs + line.label + u"”) equals "_qs +
                                       ids.join(u" + "_qs) + u' ' +
                                       (above ? u"above"_qs : u"below"_qs) +
                                       u" it; if it is their subtotal or summary, it is counted "
                                       u"twice."_qs);
                    flagged.insert(line.id);
                }
            }
        }
        // Pushed for zero and flagged lines too, since sums must hold exactly n + 1 entries when
        // line start + n is reached.
        sums.push_back(sums[n] + value);
    }
}

}  // namespace

int AssistCalculator::displayDigits(const std::optional<QString>& currency,
                                    std::span<const qint64> inputs) {
    // The currency sets a minimum: none for whole-unit currencies, two digits for others and for
    // amounts without a currency. The longest input can raise it, up to four. EUR with inputs of 0
    // and 3 digits gives 3, an input of 6 gives 4, and a whole-unit currency with a two-digit
    // input gives 2.
    const int base = currency && AmountExtractor::wholeUnitCurrencies().contains(*currency) ? 0 : 2;
    qint64 most = 0;
    for (qint64 d : inputs) most = std::max(most, d);
    return static_cast<int>(std::min<qint64>(std::max<qint64>(base, most), 4));
}

std::vector<AssistCalculationEntry> AssistCalculator::statedTotalEntries(
    std::span<const AssistCalculationEntry> entries) {
    std::vector<AssistCalculationEntry> out;
    // Ticked and unticked entries both pass, subtotals do not. Each entry returned has an amount,
    // which evaluate relies on when it reads the source of a stated total without checking again.
    for (const auto& e : entries)
        if (e.amount && e.amount->category == Category::total) out.push_back(e);
    return out;
}

AssistCalculationResult AssistCalculator::evaluate(std::span<const AssistCalculationEntry> entries,
                                                   int people, const QString& shareSpec,
                                                   const QLocale& locale) {
    AssistCalculationResult r;
    // Set before the early return, so a result with no lines still carries the number of people,
    // raised to at least 1.
    r.people = std::max(people, 1);
    // The lines are copied once and the vector does not grow afterwards. The groups and passes
    // below hold pointers into it, so adding or removing lines later in this method would leave
    // those pointers dangling.
    for (const auto& e : entries)
        if (e.included) r.lines.push_back(e);
    if (r.lines.empty()) return r;

    // Totals and formulas, one per currency in order of first appearance.
    std::vector<std::optional<QString>> currencies;
    // A missing currency compares equal to another missing one, so these lines share a single
    // group and get a total of their own.
    for (const auto& line : r.lines)
        if (std::find(currencies.begin(), currencies.end(), line.currency) == currencies.end())
            currencies.push_back(line.currency);
    for (const auto& currency : currencies) {
        std::vector<const Entry*> group;
        std::vector<qint64> digitsIn;
        Decimal value;
        bool rounded = false;
        for (const auto& line : r.lines)
            if (line.currency == currency) {
                group.push_back(&line);
                digitsIn.push_back(line.fractionDigits);
                // signedValue already takes in the operation, so a plain addition serves
                // subtracted lines too. The rounded flag is what reveals a sum with more digits
                // than the decimal holds.
                value = Decimal::sum(value, line.signedValue(), &rounded);
            }
        const int digits = displayDigits(currency, digitsIn);
        r.totals.push_back({currency, value, digits, static_cast<int>(group.size())});
        // A sum the decimal cannot hold is not passed off as exact.
        if (rounded)
            r.warnings.push_back(u"A total has more than "_qs +
                                 QString::number(Decimal::kMaxDigits) +
                                 u" significant digits, so Tarnix rounded it: "_qs +
                                 money(value, currency, digits, locale) + u" is not exact."_qs);
        // The first term carries its sign directly, while later ones turn it into an operator
        // before the bare magnitude. Signed values -5, 12.5 and -2 in dollars become "−5.00 +
        // 12.50 − 2.00 = $5.50". The terms use the digits of the total so that the columns agree,
        // and just the result names the currency.
        QString formula;
        for (std::size_t i = 0; i < group.size(); ++i) {
            const bool negative = group[i]->signedValue().isNegative();
            const QString magnitude = format(group[i]->value.abs(), digits, locale);
            if (i == 0)
                formula += negative ? kCalculatorMinus + magnitude : magnitude;
            else
                formula += (negative ? u" − "_qs : u" + "_qs) + magnitude;
        }
        formula += u" = "_qs + money(value, currency, digits, locale);
        r.formulas.push_back(formula);
    }

    if (r.totals.size() >= 2) {
        std::vector<QString> names;
        for (const auto& t : r.totals) names.push_back(currencyName(t.currency));
        r.warnings.push_back(u"The ticked amounts are in "_qs + list(names) +
                             u". Tarnix doesn't convert currencies, so there is one total per "
                             u"currency."_qs);
    }

    // Lines that summarise others.
    std::set<QString> flagged;
    // With a single ticked line there is nothing it could count twice, so a total ticked alone
    // stays quiet.
    if (r.lines.size() >= 2)
        for (const auto& line : r.lines) {
            if (!line.amount) continue;
            const Category c = line.amount->category;
            if (c != Category::subtotal && c != Category::total) continue;
            r.warnings.push_back(u"“"_qs + line.label + u"” ("_qs + line.id +
                                 u") looks like a "_qs +
                                 (c == Category::total ? u"total"_qs : u"subtotal"_qs) +
                                 u" of other lines; ticking it with the lines it adds up counts "
                                 u"them twice."_qs);
            // Keeps findRuns from warning about the same line again when its value also equals the
            // sum of its neighbours.
            flagged.insert(line.id);
        }

    // Taken from all entries, not from the ticked lines, because the total printed in a document
    // is normally left unticked. The vector must outlive candidates, which points into it.
    const std::vector<Entry> stated = statedTotalEntries(entries);
    {
        std::vector<const Entry*> pass;
        for (const auto& line : r.lines) pass.push_back(&line);
        findRuns(pass, true, r.totals, stated, flagged, r.warnings);
        // The second pass finds summaries printed before their parts. It shares flagged with the
        // first, so a line that matches in both directions is reported for the run above it.
        std::reverse(pass.begin(), pass.end());
        findRuns(pass, false, r.totals, stated, flagged, r.warnings);
    }

    // What the categories and readings say about single lines.
    for (const auto& line : r.lines) {
        if (!line.amount) continue;
        const auto& a = *line.amount;
        switch (a.category) {
            case Category::previousBalance:
                r.warnings.push_back(line.id + u" is a previous balance (“"_qs + line.label +
                                     u"”). Leave it out if it has already been paid."_qs);
                break;
            case Category::balance:
                r.warnings.push_back(line.id + u" is an account balance (“"_qs + line.label +
                                     u"”), not a charge; balances are not usually added up."_qs);
                break;
            case Category::payment:
                // Only a payment that raises the sum is questioned. Subtracting it, or reading it
                // with a minus sign, already gives the expected effect.
                if (!line.signedValue().isNegative() && !line.signedValue().isZero())
                    r.warnings.push_back(line.id + u" looks like a payment already made (“"_qs +
                                         line.label + u"”), but it is added."_qs);
                break;
            case Category::unitPrice:
                // The warning needs another ticked amount from the same line of the same source. A
                // unit price ticked alone may be just what is wanted.
                if (std::any_of(r.lines.begin(), r.lines.end(), [&](const Entry& other) {
                        return other.id != line.id && other.amount &&
                               other.amount->sourceID == a.sourceID &&
                               other.amount->lineRange == a.lineRange;
                    }))
                    r.warnings.push_back(line.id +
                                         u" is a unit price; the amount at the end of its line "
                                         u"already includes it."_qs);
                break;
            default:
                break;
        }
        if (const auto ambiguity = line.unresolvedAmbiguity())
            r.warnings.push_back(line.id + u": "_qs + *ambiguity +
                                 u" (select it and press Return to correct it)."_qs);
    }

    // Notes.
    std::vector<std::pair<QString, QString>> inferred;
    // Comparing with the currency that was read leaves out lines whose currency has since been
    // changed, as the note would no longer hold for them. Pairs are kept unique, so many lines
    // from one document give one note per currency.
    for (const auto& line : r.lines)
        if (line.amount && line.amount->currencyInferred && line.currency &&
            line.currency == line.amount->currency) {
            std::pair pair(*line.currency, line.amount->sourceTitle);
            if (std::find(inferred.begin(), inferred.end(), pair) == inferred.end())
                inferred.push_back(pair);
        }
    for (const auto& [currency, title] : inferred)
        r.notes.push_back(u"Amounts in "_qs + title +
                          u" without a currency sign were taken as "_qs + currency +
                          u", the only currency it mentions."_qs);
    for (const auto& line : r.lines)
        if (line.currencyAssumed)
            r.notes.push_back(line.id + u": no currency typed; taken as "_qs +
                              line.currency.value_or(u"?"_qs) +
                              u", the currency of the other ticked amounts."_qs);
    std::vector<QString> titles;
    for (const auto& line : r.lines) {
        // Typed lines have no source to name and are covered by one general note further down. For
        // the others, the first line seen under a title decides the wording, and later lines with
        // that title add nothing.
        if (!line.amount || line.currency) continue;
        const auto& a = *line.amount;
        if (std::find(titles.begin(), titles.end(), a.sourceTitle) != titles.end()) continue;
        titles.push_back(a.sourceTitle);
        if (a.sourceCurrencies.size() < 2)
            r.notes.push_back(u"Amounts in "_qs + a.sourceTitle +
                              u" without a currency sign have no currency, and it doesn't name "
                              u"one."_qs);
        else
            r.notes.push_back(u"Amounts in "_qs + a.sourceTitle +
                              u" without a currency sign have no currency: it names several ("_qs +
                              list(a.sourceCurrencies) + u"), so none was assumed."_qs);
    }
    if (std::any_of(r.lines.begin(), r.lines.end(),
                    [](const Entry& e) { return !e.currency && !e.amount; }))
        r.notes.push_back(u"Some amounts you entered have no currency."_qs);
    QStringList corrected;
    for (const auto& line : r.lines)
        if (line.isCorrected()) corrected << line.id;
    if (!corrected.isEmpty())
        r.notes.push_back(u"Corrected by you: "_qs + corrected.join(u", "_qs) + u'.');

    // Comparisons with the totals the documents state.
    std::unordered_set<Uuid, UuidHash> sources;
    // Stated totals are compared just for documents that contributed a ticked line; the total of
    // an unrelated document would say nothing about this sum.
    for (const auto& line : r.lines)
        if (line.amount) sources.insert(line.amount->sourceID);
    std::vector<const Entry*> candidates;
    // A ticked total is part of the sum itself, so comparing the sum with it would be meaningless.
    for (const auto& e : stated)
        if (!e.included && sources.contains(e.amount->sourceID)) candidates.push_back(&e);
    for (const auto& total : r.totals) {
        std::vector<const Entry*> mine;
        for (const Entry* c : candidates)
            if (c->currency == total.currency) mine.push_back(c);
        // Matches move to the front so that the cap cannot hide one behind several differing
        // totals. The partition is stable, which keeps the order of the entries within both
        // halves.
        std::stable_partition(mine.begin(), mine.end(),
                              [&](const Entry* c) { return c->value == total.value; });
        for (std::size_t i = 0; i < mine.size() && i < kComparedTotals; ++i) {
            const Entry& c = *mine[i];
            // The finer of the two precisions is shown, up to four digits, so that both numbers of
            // a comparison read alike: a stated 30.5 with three digits beside a two-digit total
            // prints as 30.500.
            const int digits = static_cast<int>(
                std::min<qint64>(std::max<qint64>(c.fractionDigits, total.digits), 4));
            const QString stated = money(c.value, c.currency, digits, locale);
            const QString tail =
                c.unresolvedAmbiguity() ? u" Its value may be misread; check it."_qs : QString();
            if (c.value == total.value)
                r.checks.push_back(u"Matches “"_qs + c.label + u"” on "_qs + c.amount->location() +
                                   u" ("_qs + stated + u")."_qs + tail);
            else
                r.checks.push_back(
                    u"Differs from “"_qs + c.label + u"” on "_qs + c.amount->location() + u" ("_qs +
                    stated + u") by "_qs +
                    money((total.value - c.value).abs(), total.currency, digits, locale) + u'.' +
                    tail);
        }
        if (mine.size() > kComparedTotals)
            r.checks.push_back(QString::number(mine.size() - kComparedTotals) +
                               u" more stated totals not compared."_qs);
    }
    // Candidates in a currency without a calculated total were passed over by the loop above. They
    // are listed here so that they do not vanish silently.
    for (const Entry* c : candidates)
        if (std::none_of(r.totals.begin(), r.totals.end(),
                         [&](const auto& t) { return t.currency == c->currency; }))
            r.checks.push_back(u"“"_qs + c->label + u"” on "_qs + c->amount->location() +
                               u" is in "_qs + c->currency.value_or(u"no stated currency"_qs) +
                               u" and was not compared."_qs);

    // A share spec takes precedence over the number of people, and one of nothing but white space
    // counts as absent. An equal split needs exactly one total; with several currencies no shares
    // are made.
    const QString spec = shareSpec.trimmed();
    if (!spec.isEmpty())
        applyShareSpec(r, spec, locale);
    else if (r.people >= 2 && r.totals.size() == 1) {
        r.shares = split(r.totals.front().value, r.people, r.totals.front().digits);
        // An empty answer from split means that no shares could be formed that add up to the
        // total, so it is reported instead of left unexplained.
        if (r.shares.empty()) r.warnings.push_back(kTooLargeToSplit);
    }
    return r;
}

}  // namespace tarnix::assist
