// Reading every money amount of one source text: lines, candidates and their
// judging, what the whole document says about currencies and the decimal
// mark, then each amount's value, sign, currency, label and category.
#include <QStringList>

#include <algorithm>
#include <map>
#include <set>

#include "assist/calculation/amount_extractor.h"
#include "assist/calculation/amount_labels.h"
#include "assist/calculation/amount_lines.h"
#include "assist/calculation/amount_rules.h"
#include "assist/calculation/amount_tables.h"
#include "assist/compare_convert/text_lines.h"

namespace tarnix::assist {
namespace {

using amount_lines::Candidate;
using amount_rules::Rule;

constexpr std::size_t kMaxCandidates = AmountExtractor::kMaxCandidates;

// The set already iterates in ascending order, and literalAlternation folds the codes into a
// prefix tree, so their order does not change what matches. Codes in skip are left out of the
// pattern.
QString sortedCodes(const std::set<QString>& skip = {}) {
    std::vector<QString> codes;
    for (const QString& code : AmountExtractor::codes())
        if (!skip.contains(code)) codes.push_back(code);
    return amount_rules::literalAlternation(codes);
}

// Matches a code after a keyword ("Currency: EUR", group 1) or alone in parentheses ("(EUR)",
// group 2). The keyword may be in either case, the code only in capitals. literalAlternation adds
// no capturing group, which is what keeps these two numbers right for the loop in extract.
const Rule& currencyPhrase() {
    static const Rule rule = [] {
        const QString codes = sortedCodes();
        return Rule(uR"((?i:\b(?:in|currency|währung|devise|moneda|valuta|en)\s*:?\s*)()"_qs +
                    codes + uR"()(?![\p{L}])|\(()"_qs + codes + u")\\)"_qs);
    }();
    return rule;
}

// Finds codes with no letter on either side; a digit may touch them, so "USD5" matches. The
// skipped codes never count as a bare mention: "TRY AGAIN" in capitals does not make a second
// currency out of TRY.
const Rule& bareCode() {
    static const Rule rule(uR"((?<![\p{L}])(?:)"_qs +
                           sortedCodes({u"TRY"_qs, u"CAD"_qs, u"PHP"_qs, u"PEN"_qs, u"SAR"_qs,
                                        u"COP"_qs, u"ARS"_qs, u"ILS"_qs, u"AED"_qs}) +
                           uR"()(?![\p{L}]))"_qs);
    return rule;
}

// The key of the currency written at a candidate: a code before a sign.
std::optional<QString> writtenCurrency(const Candidate& c) {
    std::vector<QString> keys;
    for (const auto& written : {c.prefix, c.suffix})
        if (written)
            if (const auto key = AmountExtractor::currencyKey(*written)) keys.push_back(*key);
    if (keys.empty()) return std::nullopt;
    // A known code beats a sign whichever side it stands on: "$5 CAD" yields the keys "$" and
    // "CAD", and CAD is returned. With no code among them the prefix wins, because it was pushed
    // first.
    for (const QString& key : keys)
        if (AmountExtractor::codes().contains(key)) return key;
    return keys.front();
}

// The code a sign is taken for when that code is the sole candidate seen in the text. "kr" has no
// default, so it is resolved only by an explicit statement.
std::optional<QString> signDefault(const QString& sign) {
    if (sign == u"$"_qs) return u"USD"_qs;
    if (sign == u"¥"_qs) return u"JPY"_qs;
    return std::nullopt;
}

}  // namespace

// Works in two passes, because a number on the first line may depend on evidence from the last.
// The first pass collects the candidates of each row; the votes and currency mentions of the whole
// text are then settled; the second pass gives each candidate its value, sign, currency and label.
// Cancellation is polled only up to the end of the first pass, and returns nothing rather than
// what was found so far.
std::optional<AmountExtractor::Extraction> AmountExtractor::extract(
    const QString& text, std::span<const AssistPageSpan> pages, const QLocale& locale,
    const std::function<bool()>& isCancelled) {
    // An empty std::function throws when called, so it is tested first; a caller may pass none.
    const auto cancelled = [&isCancelled] { return isCancelled && isCancelled(); };
    if (cancelled()) return std::nullopt;
    // Holds the same UTF-16 units as text, so match positions in u index text directly.
    const icu::UnicodeString u = amount_rules::unicode(text);
    const amount_rules::AmountPattern& ap = amount_rules::amountPattern();

    // A delimited text is read row by row: a quoted cell may hold line
    // breaks, and its row is then one "line" of several.
    const std::vector<AssistTextLine> textLines = AssistTextLines::lines(text, pages);
    const std::optional<amount_tables::CSVLayout> layout =
        amount_tables::csvLayout(textLines, text);
    const std::vector<amount_tables::Row> rows =
        layout ? amount_tables::rows(textLines, text, layout->delimiter)
               : amount_tables::lineRows(textLines);
    // From here on a line means a row: lineIndex indexes both lines and rows, and the two must
    // stay the same length and order.
    std::vector<AssistTextLine> lines;
    lines.reserve(rows.size());
    for (const amount_tables::Row& row : rows) lines.push_back(row.line);

    Extraction result;
    std::vector<Candidate> candidates;
    std::map<int, QString> lineCurrencies;
    amount_tables::FieldsByLine fieldsByLine;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i % 64 == 0 && cancelled()) return std::nullopt;
        const TextRange range = lines[i].range;
        const int lineIndex = static_cast<int>(i);
        const std::vector<TextRange> cells = amount_tables::fields(rows[i], text, layout);
        // A single cell is an ordinary line: it gets no entry in fieldsByLine and its candidates
        // carry no field, which later sends them to labelFor instead of the table rules.
        if (cells.size() >= 2) {
            fieldsByLine[lineIndex] = cells;
            if (const auto currency = amount_tables::rowCurrency(cells, text))
                lineCurrencies[lineIndex] = *currency;
        }
        std::vector<Candidate> found;
        bool stopped = false;
        for (std::size_t k = 0; k < cells.size() && !stopped; ++k) {
            int matches = 0;
            const std::optional<int> field =
                cells.size() >= 2 ? std::optional(static_cast<int>(k)) : std::nullopt;
            // A line, or each cell of a row, is searched as a text of its own,
            // so that no look-around sees past its ends.
            const icu::UnicodeString searched =
                amount_rules::unicode(text.mid(cells[k].location, cells[k].length));
            // Matches are relative to the cell, so this offset turns them back into positions of
            // the whole text.
            const qsizetype offset = cells[k].location;
            ap.rule.forEach(searched, 0, cells[k].length, [&](const icu::RegexMatcher& m) {
                // Returning false only ends this one search; stopped also ends the loop over the
                // cells and then discards the whole extraction.
                if (++matches % 512 == 0 && cancelled()) {
                    stopped = true;
                    return false;
                }
                found.push_back(amount_lines::candidate(m, offset, lineIndex, field, text));
                return true;
            });
        }
        if (stopped) return std::nullopt;
        if (found.empty()) continue;
        // Suffixes are released first, so that the join sees each number with the currency that
        // belongs to it.
        found = amount_lines::joinSpaceGroups(amount_lines::releaseSuffixes(std::move(found), text),
                                              text);
        const QString lineText = text.mid(range.location, range.length);
        const std::vector<amount_lines::DateRange> dates =
            amount_lines::dateRanges(lineText, range);
        for (const Candidate& c : found)
            if (amount_lines::keep(c, dates, text, range)) candidates.push_back(c);
        // Tested after a whole line has been added, so the list can pass the limit: 1,998
        // candidates and a line of 5 give 2,003. Those all take part in the votes below, but the
        // second pass stops at 2,000. Exactly 2,000 is not truncated.
        if (candidates.size() > kMaxCandidates) {
            result.truncated = true;
            break;
        }
    }

    // What the whole document says.
    int commaVotes = 0, pointVotes = 0;
    std::set<QString> mentioned, statedCodes;
    std::set<int> linesWithCandidates;
    for (const Candidate& c : candidates) {
        linesWithCandidates.insert(c.lineIndex);
        // "1.234,56" votes for the comma and "12.50" for the point, while "1.500" proves nothing
        // and casts no vote.
        if (const auto mark = decimalEvidence(c.number))
            (*mark == u',' ? commaVotes : pointVotes)++;
        if (const auto written = writtenCurrency(c)) mentioned.insert(*written);
        // A sign and a code around one number explain the sign for the whole document: "$12 CAD"
        // states CAD, provided CAD is among the codes listed for "$".
        if (c.prefix && c.suffix) {
            const auto pre = currencyKey(*c.prefix);
            const auto suf = currencyKey(*c.suffix);
            if (pre && suf && *pre != *suf) {
                const auto signs = ambiguousSigns().find(*pre);
                if (signs != ambiguousSigns().end() && signs->second.contains(*suf))
                    statedCodes.insert(*suf);
            }
        }
    }
    for (const auto& [line, code] : lineCurrencies) mentioned.insert(code);
    currencyPhrase().forEach(u, 0, text.size(), [&](const icu::RegexMatcher& m) {
        for (int group : {1, 2}) {
            const std::optional<TextRange> r = amount_rules::groupRange(m, group);
            if (!r) continue;
            const QString code = text.mid(r->location, r->length);
            mentioned.insert(code);
            // The line is that of the start of the whole match, since the white space after the
            // keyword may run over a line break and leave the code on the next line.
            const auto at = AssistTextLines::index(amount_rules::groupRange(m, 0)->location, lines);
            if (!at) continue;
            const int line = static_cast<int>(*at);
            // On a line with amounts the phrase speaks for that line alone, and try_emplace keeps
            // a currency already found for the row or by an earlier phrase. On a line without
            // amounts, such as "All prices in CAD", it speaks for the document.
            if (linesWithCandidates.contains(line))
                lineCurrencies.try_emplace(line, code);
            else
                statedCodes.insert(code);
        }
        return true;
    });
    std::map<QString, QString> resolvedSigns;
    for (const auto& [sign, signCodes] : ambiguousSigns()) {
        if (!mentioned.contains(sign)) continue;
        std::vector<QString> stated, seen;
        for (const QString& code : signCodes) {
            if (statedCodes.contains(code)) stated.push_back(code);
            if (mentioned.contains(code)) seen.push_back(code);
        }
        std::optional<QString> resolved;
        // One stated code settles the sign; two or more leave it open. With none stated, a code
        // merely seen counts only if it is the sign's default: "$" beside USD becomes USD, but "$"
        // beside CAD stays "$".
        if (stated.size() == 1)
            resolved = stated.front();
        else if (stated.empty() && seen.size() == 1 && signDefault(sign) == seen.front())
            resolved = seen.front();
        if (resolved) {
            resolvedSigns[sign] = *resolved;
            // The sign is now the same currency as its code; left in the set, "$" and "USD" would
            // count as two and rule out a single currency.
            mentioned.erase(sign);
        }
    }
    // A tie, including no votes at all, leaves the convention empty, and read then falls back on
    // the locale.
    std::optional<QChar> convention;
    if (commaVotes > pointVotes) convention = u',';
    if (pointVotes > commaVotes) convention = u'.';
    std::optional<QString> onlyCurrency;
    if (mentioned.size() == 1) {
        const QString only = *mentioned.begin();
        std::vector<QString> bare;
        bareCode().forEach(u, 0, text.size(), [&](const icu::RegexMatcher& m) {
            const TextRange r = *amount_rules::groupRange(m, 0);
            bare.push_back(text.mid(r.location, r.length));
            return true;
        });
        // A different code anywhere in the text, even away from an amount, blocks the inference.
        // If the amounts name only EUR but a footnote mentions USD, numbers without a currency
        // stay without one, and both codes are listed.
        if (std::any_of(bare.begin(), bare.end(), [&](const QString& b) { return b != only; }))
            mentioned.insert(bare.begin(), bare.end());
        else
            onlyCurrency = only;
    }
    result.currencies.assign(mentioned.begin(), mentioned.end());

    // The amounts.
    std::map<int, std::set<int>> amountCells;  // per table row, its cells holding amounts
    for (const Candidate& c : candidates)
        if (c.field) amountCells[c.lineIndex].insert(*c.field);
    std::vector<amount_labels::IndexedFound> found;
    std::map<int, qsizetype> previousEnds;
    const std::size_t count = std::min(candidates.size(), kMaxCandidates);
    int lastLine = -1;
    QString lineText;
    for (std::size_t k = 0; k < count; ++k) {
        const Candidate& c = candidates[k];
        const AssistTextLine& line = lines[static_cast<std::size_t>(c.lineIndex)];
        // Candidates come in line order, so the text of a line is cut out once and reused for its
        // other amounts.
        if (c.lineIndex != lastLine) {
            lineText = text.mid(line.range.location, line.range.length);
            lastLine = c.lineIndex;
        }
        const std::optional<QString> written = writtenCurrency(c);
        std::optional<QString> resolved = written;
        if (written)
            if (const auto it = resolvedSigns.find(*written); it != resolvedSigns.end())
                resolved = it->second;
        // Both keys are tested, so a written sign in the whole-unit set counts even while it is
        // unresolved. read cares only whether the currency is a whole-unit one, so JPY is passed
        // for each of them.
        const bool wholeUnit = (written && wholeUnitCurrencies().contains(*written)) ||
                               (resolved && wholeUnitCurrencies().contains(*resolved));
        bool tooLong = false;
        const std::optional<Reading> reading =
            read(c.number, convention, locale, wholeUnit ? std::optional(u"JPY"_qs) : resolved,
                 &tooLong);
        // A number that is merely too long goes on, to be reported with its label and place; one
        // that is unreadable for another reason is dropped.
        if (!reading && !tooLong) continue;
        Found f;
        // The note that a number may be two takes precedence over a note about its decimal mark.
        f.ambiguity = (c.joined || c.number.contains(u' ')) ? amount_lines::mergedNote(c.number)
                      : reading                             ? reading->ambiguity
                                                            : std::nullopt;
        const amount_lines::Signed s = amount_lines::sign(c, text, line.range);
        // The nearest evidence wins: the currency at the amount, then that of its line, then the
        // only one of the document. Just the last is marked as inferred.
        if (resolved) {
            f.currency = resolved;
        } else if (const auto it = lineCurrencies.find(c.lineIndex); it != lineCurrencies.end()) {
            f.currency = it->second;
        } else if (onlyCurrency) {
            f.currency = onlyCurrency;
            f.currencyInferred = true;
        }
        if (c.field && fieldsByLine.contains(c.lineIndex)) {
            const std::optional<amount_tables::TableAmount> table = amount_tables::tableAmount(
                *c.field, c.lineIndex, fieldsByLine, amountCells[c.lineIndex], text);
            // The table rules can reject a cell, and its amount is then left out altogether.
            if (!table) continue;
            f.label = table->label;
            f.forcedCategory = table->category;
            f.creditRow = table->creditRow;
        } else {
            const auto previous = previousEnds.find(c.lineIndex);
            f.label = labelFor(
                lineText, line.range.location, s.range,
                previous == previousEnds.end() ? std::nullopt : std::optional(previous->second));
        }
        // Set for too-long amounts as well, so the label of the next amount on the line starts
        // after their digits. The end includes a sign or marker taken into the range.
        previousEnds[c.lineIndex] = s.range.end();
        f.page = line.page;
        f.line = line.number;
        f.lineRange = line.range;
        f.range = s.range;
        f.lineText = lineText;
        f.raw = text.mid(s.range.location, s.range.length);
        f.fromTable = c.field.has_value();
        // These leave before the label and category steps below, so their label may be empty and
        // their category stays the default.
        if (!reading) {
            result.tooLong.push_back(std::move(f));
            continue;
        }
        f.value = s.negative ? -reading->value : reading->value;
        f.fractionDigits = reading->fractionDigits;
        found.emplace_back(c.lineIndex, std::move(f));
    }

    // Taken before markUnitPrices, which may itself fill in labels and would change which amounts
    // count as label-less.
    const std::map<int, QString> above = amount_labels::labelsFromAbove(found, lines, text);
    amount_labels::markUnitPrices(found, lines, text);
    for (auto& [line, f] : found) {
        // Only a label still empty is filled, so one from the amount's own line or from the unit
        // price stays. The category follows, because it is judged by the final label, or by the
        // whole line if there is none.
        if (f.label.isEmpty())
            if (const auto it = above.find(line); it != above.end()) f.label = it->second;
        f.category = f.forcedCategory ? *f.forcedCategory
                                      : category(f.label.isEmpty() ? f.lineText : f.label);
        result.amounts.push_back(std::move(f));
    }
    // Searches every line, so a truncated text can still yield a period stated after the point
    // where the amounts stopped.
    result.period = amount_labels::period(lines, text);
    return result;
}

std::vector<AssistAmount> AmountExtractor::amounts(const AssistSource& source,
                                                   const Extraction& extraction, int& nextID) {
    std::vector<AssistAmount> out;
    out.reserve(extraction.amounts.size());
    for (const Found& f : extraction.amounts) {
        AssistAmount a;
        // The counter is raised before use: with nextID at 4 the first record is "A5". The
        // caller's variable keeps the new value, so passing it on to the next source avoids
        // repeated ids.
        a.id = u"A"_qs + QString::number(++nextID);
        a.sourceID = source.id;
        a.sourceTitle = source.title;
        a.sourceRevision = source.revision;
        a.page = f.page;
        a.line = f.line;
        a.lineRange = f.lineRange;
        a.range = f.range;
        a.lineText = f.lineText;
        a.raw = f.raw;
        a.label = f.label.isEmpty() ? u"(no label)"_qs : f.label;
        a.value = f.value;
        a.currency = f.currency;
        a.currencyInferred = f.currencyInferred;
        a.sourceCurrencies = extraction.currencies;
        a.fractionDigits = f.fractionDigits;
        a.category = f.category;
        a.ambiguity = f.ambiguity;
        a.fromTable = f.fromTable;
        a.creditRow = f.creditRow;
        if (source.image) {
            a.recognized = true;
        } else if (f.page && source.pages) {
            // The flag is per page: an amount counts as recognized if its page has recognizedLines
            // at all, whether or not its own line is among them. Without a matching page span the
            // flag stays false.
            for (const AssistPageSpan& span : *source.pages)
                if (span.number == *f.page) {
                    a.recognized = span.recognizedLines.has_value();
                    break;
                }
        }
        out.push_back(std::move(a));
    }
    return out;
}

}  // namespace tarnix::assist
