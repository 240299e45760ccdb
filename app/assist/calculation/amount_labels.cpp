// Labels and categories of amounts: the label beside an amount, labels from
// the lines above a column of bare amounts, the kind of amount a label's
// words name, unit prices and the billing period a text states.
#include "assist/calculation/amount_labels.h"

#include <QStringList>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "assist/calculation/amount_extractor.h"

namespace tarnix::assist {
namespace {

using amount_rules::Rule;
using Category = AssistAmount::Category;

// Lower-cased with each run of white space made one space, for a text of
// ASCII alone; nothing otherwise. Every control character that any reading
// of a pattern's `\s` takes for white space counts as one: a phrase must
// still be found wherever the pattern would find it.
std::optional<std::string> asciiFolded(const QString& text) {
    std::string out;
    out.reserve(static_cast<std::size_t>(text.size()));
    for (const QChar q : text) {
        const char16_t c = q.unicode();
        // One character outside ASCII gives up the shortcut for the whole text, because caseless
        // matching can pair such a character with an ASCII letter, as the long s "ſ" with "s". The
        // pattern itself must decide then.
        if (c >= 0x80) return std::nullopt;
        if (c == u' ' || (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x1F)) {
            // A run at the start or end of the text also leaves one space; nothing is trimmed.
            if (out.empty() || out.back() != ' ') out += ' ';
        } else {
            // Adding 0x20 turns an ASCII capital into its small letter: "A" is 0x41 and "a" is
            // 0x61.
            out += static_cast<char>(c >= u'A' && c <= u'Z' ? c + 0x20 : c);
        }
    }
    return out;
}

// A caseless pattern made of phrases, which match only where one of them
// stands. Most texts asked about are ASCII and hold none of the phrases; a
// search for each phrase in the text's `asciiFolded` form rules them out
// without running the pattern, which tries every phrase at every letter.
// A phrase's case folding is ICU's own (the pattern's); a phrase that does
// not fold to ASCII cannot stand in an ASCII text.
class Phrases {
  public:
    // The pattern is `before`, the phrases as alternatives (their words
    // joined by `joiner`), then `after`.
    Phrases(std::initializer_list<const char16_t*> list, const QString& before,
            const QString& after, const QString& joiner = uR"(\s+)"_qs) {
        QStringList parts;
        for (const char16_t* entry : list) {
            const QString phrase = QString::fromUtf16(entry);
            QStringList pieces;
            // Each word is quoted by itself, so the dot of "mwst." is a plain dot while the joiner
            // between words stays a working pattern.
            for (const QString& piece : phrase.split(u' ')) pieces << amount_rules::quoted(piece);
            parts << pieces.join(joiner);
            icu::UnicodeString folded = amount_rules::unicode(phrase);
            folded.foldCase(U_FOLD_CASE_DEFAULT);
            // Phrase and text go through the same folding, so a plain substring search can compare
            // them. "Gebühr" gets no needle, which loses nothing: a text with its "ü" is not ASCII
            // and goes straight to the pattern.
            if (const auto ascii = asciiFolded(amount_rules::toQString(folded)))
                needles_.push_back(*ascii);
        }
        // The group around the alternatives makes `before` and `after` apply to each phrase, not
        // just to the first and the last.
        rule_ = std::make_unique<Rule>(before + u"(?:"_qs + parts.join(u'|') + u')' + after, true);
    }

    const Rule& rule() const { return *rule_; }
    // Whether the pattern may match a text whose `asciiFolded` form is given.
    bool mayMatch(const std::optional<std::string>& folded) const {
        // May say yes too often but must not say no wrongly: "taxi" contains the needle "tax" and
        // passes here, and the pattern then turns it down because a letter follows.
        return !folded || std::any_of(needles_.begin(), needles_.end(), [&](const std::string& n) {
            return folded->find(n) != std::string::npos;
        });
    }
    // Takes the folded form from the caller, so that `category` can fold a text once and ask many
    // lists. `folded` must come from this same `text`.
    bool matches(const QString& text, const std::optional<std::string>& folded) const {
        return mayMatch(folded) && rule_->matches(text);
    }
    bool matches(const QString& text) const { return matches(text, asciiFolded(text)); }

  private:
    // Held by pointer because the pattern is put together in the constructor's body, after the
    // members have been set up.
    std::unique_ptr<Rule> rule_;
    std::vector<std::string> needles_;
};

// One pattern of whole words or phrases; a space matches any white space run.
Phrases words(std::initializer_list<const char16_t*> list) {
    // Letters and underscores bound a word, digits do not: "VAT20" still holds "vat", but
    // "private" does not. Both sides are lookarounds, so neighbouring characters are not part of
    // the match.
    return Phrases(list, uR"((?<![\p{L}_]))"_qs, uR"((?![\p{L}_]))"_qs);
}

// The lists overlap on purpose: "opening balance" stands under both `previousBalance` and
// `balance`, and "net total" contains a phrase of `total`. The order of the checks in `category`
// settles such cases, so a phrase added here has to be weighed against the lists asked before it.
struct WordLists {
    Phrases previousBalance = words(
        {u"previous balance", u"balance brought forward", u"brought forward", u"carried forward",
         u"balance forward", u"last bill", u"previous bill", u"opening balance", u"arrears",
         u"outstanding balance", u"saldovortrag", u"vortrag", u"vorheriger saldo",
         u"solde précédent", u"solde antérieur", u"saldo anterior", u"saldo pendiente"});
    Phrases due = words({u"amount due",
                         u"total due",
                         u"balance due",
                         u"payment due",
                         u"now due",
                         u"amount payable",
                         u"total payable",
                         u"to pay",
                         u"please pay",
                         u"pay this amount",
                         u"grand total",
                         u"balance payable",
                         u"amount to pay",
                         u"remaining balance",
                         u"nachzahlung",
                         u"restbetrag",
                         u"zu zahlen",
                         u"zahlbetrag",
                         u"rechnungsbetrag",
                         u"gesamtsumme",
                         u"rechnungssumme",
                         u"endsumme",
                         u"bruttobetrag",
                         u"fälliger betrag",
                         u"zu zahlender betrag",
                         u"montant ttc",
                         u"totaalbedrag",
                         u"te voldoen",
                         u"net payable",
                         u"amount owing",
                         u"total amount due",
                         u"importe a pagar",
                         u"endbetrag",
                         u"total à payer",
                         u"à payer",
                         u"net à payer",
                         u"a pagar",
                         u"te betalen"});
    Phrases subtotal =
        words({u"subtotal",        u"sub-total",      u"sub total",        u"net total",
               u"total net",       u"net amount",     u"total before tax", u"total excl",
               u"total excluding", u"total ex",       u"zwischensumme",    u"nettobetrag",
               u"netto",           u"summe netto",    u"sous-total",       u"total ht",
               u"montant ht",      u"base imponible", u"subtotaal",        u"taxable amount"});
    Phrases total = words({u"total", u"gesamt", u"gesamtbetrag", u"summe", u"montant total",
                           u"importe total", u"totaal", u"totale"});
    Phrases charge =
        words({u"fee",        u"fees",     u"charge",     u"charges",        u"surcharge",
               u"penalty",    u"interest", u"late fee",   u"service charge", u"gebühr",
               u"gebühren",   u"zuschlag", u"mahngebühr", u"aufschlag",      u"frais",
               u"majoration", u"cargo",    u"recargo",    u"comisión",       u"kosten"});
    Phrases inclusive =
        words({u"incl", u"inkl", u"including", u"inclusive", u"ttc", u"brutto", u"gross"});
    Phrases balance =
        words({u"balance", u"new balance", u"closing balance", u"opening balance",
               u"running balance", u"running bal", u"account balance", u"available balance",
               u"kontostand", u"saldo", u"solde", u"neuer saldo", u"alter saldo"});
    Phrases discount =
        words({u"discount", u"rebate",        u"credit",    u"credits",      u"refund",
               u"refunded", u"promo",         u"promotion", u"voucher",      u"coupon",
               u"saving",   u"savings",       u"you saved", u"waived",       u"waiver",
               u"reversal", u"reversed",      u"rabatt",    u"gutschrift",   u"nachlass",
               u"skonto",   u"erstattung",    u"storno",    u"remise",       u"réduction",
               u"avoir",    u"remboursement", u"descuento", u"bonificación", u"reembolso",
               u"korting"});
    Phrases savingsSummary =
        words({u"you saved", u"your savings", u"total savings", u"savings today",
               u"clubcard savings", u"total saved", u"member savings", u"total discount",
               u"total discounts", u"ersparnis", u"sie sparen"});
    // These phrases hold the word "credit", which alone would mean a discount; `category` asks for
    // them first and returns a balance.
    Phrases creditBalance = words({u"in credit", u"credit balance", u"credit limit",
                                   u"available credit", u"guthaben", u"en crédit", u"tegoed"});
    Phrases included =
        words({u"included", u"including", u"incl", u"inkl", u"dont", u"davon", u"enthalten",
               u"enthaltene", u"inbegriffen", u"inclus", u"incluido", u"inclusief"});
    Phrases tax = words({u"vat", u"tax", u"taxes", u"gst", u"hst", u"pst", u"qst", u"sales tax",
                         u"mwst", u"mwst.", u"ust", u"umsatzsteuer", u"mehrwertsteuer", u"tva",
                         u"iva", u"btw", u"moms", u"igv"});
    Phrases totalPayment = words({u"payments received", u"payment received", u"total payments"});
    // The lookahead after "paid" keeps descriptions from counting as payments: "Paid parking" does
    // not match through "paid" and ends as a charge.
    Rule payment{
        uR"((?i)(?<![\p{L}_])(payments? received|payment|payments|amount paid|deposit paid|advance paid|already paid|paid to date|received|direct debit (received|collected)|paid(?!\s+(in\s+[A-Z]{3}|parking|leave|area|plan|version|app|subscription|member|holiday))|bezahlt|bereits bezahlt|gezahlt|geleistete|anzahlung|vorauszahlungen?|acomptes?|déjà payé|payé|réglé|mensualités( prélevées| payées)?|prélevée?s?|paiement|pagos? a cuenta|pagado|pago|betaling|betaald|betaalde|voorschot(ten)?|termijnbedragen|zahlung|zahlungseingang|abschlagszahlungen|abschläge|tendered|tend|cash|change|change due|visa|mastercard|amex|ec-karte|gegeben|rückgeld|cb|carte bancaire)(?![\p{L}_]))"_qs};
    Rule notCredit{uR"((?i)credit\s*card|kreditkarte|carte de crédit)"_qs};
    // Finds whole numbers of one to three digits that are not a piece of a longer number. In
    // "1,234" the 1 is followed by a comma and a digit, and the 234 is preceded by a comma, so
    // neither matches. A full stop at the end, as in "4.", does no harm.
    Rule integer{uR"((?<![\d.,'’])\d{1,3}(?![\d.,'’]\d|\d))"_qs};
    Rule multiplication{uR"([@×]|\bx\b)"_qs};
    // There is no word boundary in front, so the keyword may end a compound: "Abrechnungszeitraum:
    // 01.03. - 31.03." matches at "zeitraum". Up to 20 characters other than colons and digits may
    // stand before the value, so "Period from 1 May to 31 May" yields "1 May to 31 May".
    Phrases period{{u"period", u"zeitraum", u"période", u"periode", u"periodo", u"billing dates",
                    u"service dates"},
                   QString(),
                   uR"(\b[^:：\p{N}]{0,20}[:：]?\s*(.+)$)"_qs,
                   u" "_qs};
};

const WordLists& lists() {
    // Built on the first call, which C++ makes safe when several threads arrive together, and then
    // shared by the functions below.
    static const WordLists w;
    return w;
}

bool hasDecimalDigit(const QString& text) {
    // Decimal digits of other scripts count too, not just 0 to 9.
    for (QChar c : text)
        if (c.isDigit()) return true;
    return false;
}

// Keeps a column of amounts, and the lines searched for its labels, from running across a page
// break.
bool samePage(const AssistTextLine& a, const AssistTextLine& b) {
    return a.page == b.page;
}

}  // namespace

// Looks at the due list alone, so it can be true where `category` answers differently: "opening
// balance, amount due" has due words but is a previous balance.
bool AmountExtractor::hasDueWords(const QString& text) {
    return lists().due.matches(text);
}

// The first check that hits decides, so their order is the rule. "Balance due" holds a balance
// word but is a total, because due words are asked first. Text that hits no list, empty text
// included, is a charge.
Category AmountExtractor::category(const QString& text) {
    const WordLists& w = lists();
    QString withoutCards = text;
    {
        const icu::UnicodeString u = amount_rules::unicode(text);
        std::vector<TextRange> cards;
        w.notCredit.forEach(u, 0, text.size(), [&](const icu::RegexMatcher& m) {
            // Group 0 is the whole match and is present for every match, so the range can be
            // dereferenced.
            cards.push_back(*amount_rules::groupRange(m, 0));
            return true;
        });
        // Replaced from the last match to the first, because "card" is shorter than what it
        // replaces and would shift the ranges still to come.
        for (auto it = cards.rbegin(); it != cards.rend(); ++it)
            withoutCards.replace(it->location, it->length, u"card"_qs);
    }
    const std::optional<std::string> folded = asciiFolded(text);
    // Discount words are sought with the card names taken out, or the "credit" of "Credit card
    // fee" would make it a discount. It becomes "card fee" here and ends as a charge. The fold is
    // computed anew only if something was replaced.
    const bool discounted =
        w.discount.matches(withoutCards, withoutCards == text ? folded : asciiFolded(withoutCards));
    if (w.previousBalance.matches(text, folded)) return Category::previousBalance;
    if (w.due.matches(text, folded)) return Category::total;
    if (w.balance.matches(text, folded)) return Category::balance;
    if (w.creditBalance.matches(text, folded)) return Category::balance;
    const bool total = w.total.matches(text, folded);
    const bool tax = w.tax.matches(text, folded);
    // Tax named as already contained in a price, as in "incl. VAT", is not a tax amount of its
    // own. "Total incl. VAT" goes on and becomes a total below.
    if (tax && w.included.matches(text, folded) && !total) return Category::subtotal;
    // Has to come before the discount check, as "you saved" is in both lists.
    if (w.savingsSummary.matches(text, folded)) return Category::subtotal;
    // Has to come before the plain total: in "net total" and "sub-total" the word "total" stands
    // free and would match.
    if (w.subtotal.matches(text, folded)) return Category::subtotal;
    // A total of something narrower is not the total: "Total VAT" and "Total refund" become
    // subtotals and "Total payments" a payment. The inclusive check goes first, or the tax word in
    // "Total incl. VAT" would make it a subtotal.
    if (total) {
        if (w.inclusive.matches(text, folded)) return Category::total;
        if (w.totalPayment.matches(text, folded)) return Category::payment;
        if (discounted) return Category::subtotal;
        if (tax) return Category::subtotal;
        return Category::total;
    }
    // Wins over the charge words: "Late fee refund" has both and is a discount.
    if (discounted) return Category::discount;
    // Wins over the payment words: "Cash handling fee" is a charge although "cash" alone means a
    // payment.
    if (w.charge.matches(text, folded)) return Category::charge;
    // This pattern has no phrase list to search beforehand, so it runs on every text that gets
    // this far.
    if (w.payment.matches(text)) return Category::payment;
    if (tax) return Category::tax;
    return Category::charge;
}

// In "Tax 5.00 Tip 2.00" the second amount gets "Tip", as its text starts where the first amount
// ended. In "12.00 EUR Delivery 3 days" nothing stands before the amount, so the text after it is
// taken up to the 3, giving "Delivery". The result is empty when neither side has words.
QString AmountExtractor::labelFor(const QString& lineText, qsizetype lineStart,
                                  TextRange amountRange, std::optional<qsizetype> previousEnd) {
    // Source positions become positions in the line. `from` is held within the line first, because
    // it is the lower bound of the next clamp and must not exceed the line's length.
    const qsizetype from =
        std::clamp<qsizetype>(previousEnd.value_or(lineStart) - lineStart, 0, lineText.size());
    const qsizetype amountStart =
        std::clamp<qsizetype>(amountRange.location - lineStart, from, lineText.size());
    qsizetype start = from;
    // In a very long line the 200 code units nearest the amount are kept, not the first 200.
    if (amountStart - start > 200) start = amountStart - 200;
    const QString before = clean(lineText.mid(start, amountStart - start));
    if (!before.isEmpty()) return before;
    const qsizetype afterStart =
        std::clamp<qsizetype>(amountRange.end() - lineStart, 0, lineText.size());
    QString after = lineText.mid(afterStart, 200);
    // Stops at the next digit so that the label does not swallow a following number.
    for (qsizetype i = 0; i < after.size(); ++i)
        if (after[i].isDigit()) {
            after.truncate(i);
            break;
        }
    return clean(after);
}

// Serves columns where the words stand first and the amounts below them. For the lines "Rent",
// "Heating", an empty line, "950" and "120", the two amounts form a run of two, the two lines
// above match it in number, and they are paired in order: 950 is "Rent" and 120 is "Heating". The
// keys of the result are line indexes into `lines`; a run without a fitting block gets no entry.
std::map<int, QString> amount_labels::labelsFromAbove(std::span<const IndexedFound> found,
                                                      std::span<const AssistTextLine> lines,
                                                      const QString& text) {
    std::map<int, int> perLine;
    for (const auto& [line, f] : found) ++perLine[line];
    // A line counts as bare when its single amount has no label of its own; a line with two
    // amounts does not take part.
    std::set<int> bare;
    for (const auto& [line, f] : found)
        if (f.label.isEmpty() && perLine[line] == 1) bare.insert(line);
    std::map<int, QString> labels;
    for (const int a : bare) {
        // The run is handled once, from its top line. The set is asked before `lines` is indexed,
        // which also keeps index -1 from being read when the first line is bare.
        if (bare.contains(a - 1) && samePage(lines[a - 1], lines[a])) continue;
        int n = 1;
        while (bare.contains(a + n) && samePage(lines[a + n], lines[a])) ++n;
        std::vector<QString> collected;  // nearest last after the reverse below
        for (int l = a - 1; l >= 0; --l) {
            // A line that holds an amount ends the block, since words above it may belong to that
            // amount.
            if (!samePage(lines[l], lines[a]) || perLine.contains(l)) break;
            if (static_cast<int>(collected.size()) > n) break;
            const QString cleaned =
                AmountExtractor::clean(text.mid(lines[l].range.location, lines[l].range.length));
            // Empty lines between the amounts and the words are skipped, but one above the first
            // words found closes the block.
            if (cleaned.isEmpty()) {
                if (!collected.empty()) break;
                continue;
            }
            collected.push_back(cleaned);
            // One line more than needed is enough to show that the block is taller than the run,
            // so the search stops there.
            if (static_cast<int>(collected.size()) > n) break;
        }
        const int got = static_cast<int>(collected.size());
        // With several amounts the counts must agree, as three lines above two amounts leave open
        // which belongs to which. A single amount takes the nearest line however many stand above
        // it.
        if (got == n || (n == 1 && got >= 1)) {
            // collected runs upward: its first n entries are the nearest lines.
            for (int j = 0; j < n; ++j)
                labels[a + j] = collected[static_cast<std::size_t>(n - 1 - j)];
        }
    }
    return labels;
}

// Finds amounts that are the price of one piece by arithmetic: in "Monitor 4 149.99 599.96" the
// free number 4 times 149.99 gives the last amount, so 149.99 is marked as a unit price. Expects
// the amounts of a line in left-to-right order, because the last one is taken as the line's total.
void amount_labels::markUnitPrices(std::span<IndexedFound> found,
                                   std::span<const AssistTextLine> lines, const QString& text) {
    const WordLists& w = lists();
    std::map<int, std::vector<std::size_t>> byLine;
    // Amounts whose category is already fixed are neither marked nor used as the line's total.
    for (std::size_t i = 0; i < found.size(); ++i)
        if (!found[i].second.forcedCategory) byLine[found[i].first].push_back(i);
    const icu::UnicodeString u = amount_rules::unicode(text);
    for (const auto& entry : byLine) {
        // Named, not bound: a lambda below captures them.
        const auto lineIndex = entry.first;
        const auto& members = entry.second;
        if (members.size() < 2) continue;
        AmountExtractor::Found& last = found[members.back()].second;
        const TextRange line = lines[static_cast<std::size_t>(lineIndex)].range;
        std::vector<numeric::Decimal> quantities;
        w.integer.forEach(u, line.location, line.end(), [&](const icu::RegexMatcher& m) {
            const TextRange r = *amount_rules::groupRange(m, 0);
            for (std::size_t i : members) {
                const TextRange a = found[i].second.range;
                // Two ranges overlap when the later start lies before the earlier end. A number
                // inside one of the amounts is part of its writing, not a quantity.
                if (std::max(a.location, r.location) < std::min(a.end(), r.end())) return true;
            }
            const int q = text.mid(r.location, r.length).toInt();
            // A failed `toInt` gives 0, so the lower bound drops it together with a written 0.
            if (q >= 1 && q <= 999) quantities.push_back(numeric::Decimal::fromInt(q));
            return true;
        });
        const numeric::Decimal one = numeric::Decimal::fromInt(1);
        // A multiplication sign without a written 1 still allows a quantity of one, as in "Coffee
        // @ 3.50 3.50". Without the sign, two equal amounts on a line are not enough to call the
        // first a unit price.
        if (w.multiplication.find(u, line.location, line.end()) &&
            std::find(quantities.begin(), quantities.end(), one) == quantities.end())
            quantities.push_back(one);
        for (std::size_t k = 0; k + 1 < members.size(); ++k) {
            AmountExtractor::Found& f = found[members[k]].second;
            // A zero price would fit a zero total with any quantity, so it proves nothing. Amounts
            // in different currencies are not compared.
            if (f.currency != last.currency || f.value.isZero()) continue;
            for (const numeric::Decimal& q : quantities)
                if (f.value * q == last.value) {
                    f.forcedCategory = Category::unitPrice;
                    // The line's total is the same item's: "Monitor 4 149.99
                    // 599.96" leaves it no text of its own.
                    if (last.label.isEmpty()) last.label = f.label;
                    break;
                }
        }
    }
}

// Narrower than the balance category: "credit limit" is a balance to `category`, but has no phrase
// of this list.
bool amount_labels::hasBalanceWords(const QString& text) {
    return lists().balance.matches(text);
}

// True for a mere mention of tax, so "incl. VAT" counts here although `category` calls it a
// subtotal.
bool amount_labels::hasTaxWords(const QString& text) {
    return lists().tax.matches(text);
}

// Returns the first line whose text after the keyword contains a digit. "Period: see overleaf" is
// passed over and the search goes on with the next line.
std::optional<AmountExtractor::Period> amount_labels::period(std::span<const AssistTextLine> lines,
                                                             const QString& text) {
    const WordLists& w = lists();
    for (const AssistTextLine& line : lines) {
        if (line.range.length > 399) continue;
        const QString lineText = text.mid(line.range.location, line.range.length);
        // Rules out most plain lines before the text is converted for ICU and the pattern is run.
        if (!w.period.mayMatch(asciiFolded(lineText))) continue;
        std::optional<TextRange> group;
        // One match per line is enough, so the callback asks for no more.
        w.period.rule().forEach(amount_rules::unicode(lineText), 0, lineText.size(),
                                [&](const icu::RegexMatcher& m) {
                                    group = amount_rules::groupRange(m, 1);
                                    return false;
                                });
        if (!group) continue;
        const QString cleaned =
            AmountExtractor::clean(lineText.mid(group->location, group->length));
        if (hasDecimalDigit(cleaned))
            return AmountExtractor::Period{line.page, line.number, cleaned};
    }
    return std::nullopt;
}

}  // namespace tarnix::assist
