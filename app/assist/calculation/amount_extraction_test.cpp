/*
 * Pins what AmountExtractor reads out of plain text: which numbers count as money, and the label,
 * category, currency, line and page they get. Most tests walk a table of cases: a text goes
 * through extraction, the fields under test are copied into a simple list, and that list is
 * compared with the expected one. The free-text tests mostly read with a US locale, while the
 * table, fixture and long-statement tests use the C locale. Further tests cover the cancel
 * predicate, the limit of 2000 amounts, the numbering of ids across calls and the regex helpers in
 * amount_rules. The fixture test needs TARNIX_SOURCE_DIR in the environment to find its text
 * files.
 */
#include <gtest/gtest.h>
#include <QCryptographicHash>
#include <QFile>

#include "assist/compare_convert/test_print.h"

#include "assist/calculation/amount_extractor.h"
#include "assist/calculation/amount_rules.h"
#include "assist/calculation/statement_fixture.h"

namespace tarnix::assist {
namespace {

using Category = AssistAmount::Category;
using numeric::Decimal;

// AmountExtractor::read falls back on the locale's decimal point when one separator stands before
// three digits and neither the currency nor the rest of the text settles it. Fixing the locale
// here keeps such cases from depending on the machine the tests run on.
const QLocale kUs(QLocale::English, QLocale::UnitedStates);

// Reads with a predicate that never cancels, so an empty result is a failure of the test. The
// failure is recorded without stopping, and an empty Extraction is handed back, so callers can go
// on without testing an optional.
AmountExtractor::Extraction extract(const QString& text,
                                    std::span<const AssistPageSpan> pages = {}) {
    auto e = AmountExtractor::extract(text, pages, kUs, [] { return false; });
    EXPECT_TRUE(e);
    return e.value_or(AmountExtractor::Extraction{});
}

// "raw=value" of every amount, in order: the shape the judging cases compare.
QStringList readings(const QString& text) {
    // The raw part keeps the text as written, with its sign and currency, while the value is
    // printed in the decimal type's own form. That is why "9.00" appears as "9.00=9" and "(45.00)"
    // as "(45.00)=-45".
    QStringList out;
    for (const auto& f : extract(text).amounts) out << f.raw + u'=' + f.value.toString().c_str();
    return out;
}

// Many cases come in near pairs that differ in the one thing that decides. "Due 12.05." could be a
// date and gives nothing, but "Due € 12.05." is money because of the sign. "Rooms 1 234" stays a
// count, while "$ 1 234.56" is one amount. A price per night, per kg or each is no amount, yet one
// per month is. A trailing S makes "12,50" negative, but "12.50 S" gives nothing. When a rule
// changes, check both halves of a pair.
TEST(AmountLinesTest, WhatIsMoney) {
    // An empty list means that no number in the line may be taken as money. The hyphen in
    // "ab-12.50" follows a letter and is no minus, so the value stays positive, whereas "Fee:
    // -12.50" is negative. The number of 39 nines must give no amount at all rather than a rounded
    // one.
    const struct {
        QString line;
        QStringList amounts;
    } cases[] = {
        {u"Opening hours Mon 9.00–17.30"_qs, {}},
        {u"Meeting 9.00–17.30"_qs, {u"9.00=9"_qs, u"17.30=17.3"_qs}},
        {u"Pay by 12.05.2024 € 10,00"_qs, {u"€ 10,00=10"_qs}},
        {u"Delivered 2024-05-12 at 17:45 cost 9.99"_qs, {u"9.99=9.99"_qs}},
        {u"Due € 12.05."_qs, {u"€ 12.05=12.05"_qs}},
        {u"Due 12.05."_qs, {}},
        {u"Qty 2 EUR 15.00"_qs, {u"EUR 15.00=15"_qs}},
        {u"Total $ 1 234.56"_qs, {u"$ 1 234.56=1234.56"_qs}},
        {u"Rooms 1 234"_qs, {}},
        {u"Fee 12,50 S"_qs, {u"12,50 S=-12.5"_qs}},
        {u"Fee 12,50 H"_qs, {u"12,50 H=12.5"_qs}},
        {u"Fee 12.50 S"_qs, {}},
        {u"Refund (45.00)"_qs, {u"(45.00)=-45"_qs}},
        {u"Refund 45.00-"_qs, {u"45.00-=-45"_qs}},
        {u"Refund 45.00 CR"_qs, {u"45.00 CR=-45"_qs}},
        {u"ab-12.50"_qs, {u"12.50=12.5"_qs}},
        {u"Fee: -12.50"_qs, {u"-12.50=-12.5"_qs}},
        {u"-12.50 reversal"_qs, {u"-12.50=-12.5"_qs}},
        {u"Refund €-5.00"_qs, {u"€-5.00=-5"_qs}},
        {u"VAT 19,00 %"_qs, {}},
        {u"Apples 2,50 kg"_qs, {}},
        {u"Power € 0,25 kWh"_qs, {}},
        {u"Rent 120.00 /month"_qs, {u"120.00=120"_qs}},
        {u"Apples 4.50 /kg"_qs, {}},
        {u"Pens 3.20 each"_qs, {}},
        {u"Room 80.00 per night"_qs, {}},
        {u"Gym 30.00 per month"_qs, {u"30.00=30"_qs}},
        {u"Gym 30.00 per direct debit"_qs, {u"30.00=30"_qs}},
        {u"Start 10.30 am"_qs, {}},
        {u"Milk 2,50 l"_qs, {}},
        {u"Fee 12,50 am"_qs, {u"12,50=12.5"_qs}},
        {u"Widget 2 x 3.50 7.00"_qs, {u"7.00=7"_qs}},
        {u"Widget @ 3.50"_qs, {}},
        {u"Abholung um 18.30"_qs, {}},
        {u"Abholung um\n18.30 Gebühr"_qs, {u"18.30=18.3"_qs}},  // a line ends its search
        {u"Number 1234"_qs, {}},
        {u"Ratio 1.234"_qs, {}},
        {u"Price ١٢٫٥٠ €"_qs, {}},
        {u"Big € "_qs + QString(39, u'9'), {}},
    };
    for (const auto& c : cases) EXPECT_EQ(readings(c.line), c.amounts) << c.line.toStdString();
}

// Joining "1" and "234.56" over a space is a guess, since the 1 might be a quantity. The value is
// still given, but the amount has to carry a note the user can act on, and its wording is pinned
// here.
TEST(AmountLinesTest, MergedNumbersAreNoted) {
    const auto e = extract(u"Total $ 1 234.56"_qs);
    // Stops the test on a wrong count, because the next check indexes the first amount.
    ASSERT_EQ(e.amounts.size(), 1u);
    EXPECT_EQ(
        e.amounts[0].ambiguity,
        u"“1 234.56” was read as one number; if it is two (a quantity and an amount), correct it"_qs);
}

// Calls the category rules directly on label texts, so no number has to be found first. The cases
// pin which phrase wins when several fit: "Total VAT" is a subtotal but "Total incl. VAT" a total,
// and "Paid" is a payment but "Paid parking" a charge. Charge is also what a label without a known
// phrase gets, such as "Coffee". Phrases must match as whole words, so "Subtotals" and "Amountdue"
// fall through to charge as well.
TEST(AmountLabelsTest, Categories) {
    const std::pair<QString, Category> cases[] = {
        {u"Amount due"_qs, Category::total},
        {u"Subtotal"_qs, Category::subtotal},
        {u"davon MwSt 19 %"_qs, Category::subtotal},
        {u"VAT 20%"_qs, Category::tax},
        {u"Total VAT"_qs, Category::subtotal},
        {u"Total incl. VAT"_qs, Category::total},
        {u"Total payments"_qs, Category::payment},
        {u"Rabatt"_qs, Category::discount},
        {u"Credit card fee"_qs, Category::charge},
        {u"Balance brought forward"_qs, Category::previousBalance},
        {u"Closing balance"_qs, Category::balance},
        {u"Credit balance"_qs, Category::balance},
        {u"You saved"_qs, Category::subtotal},
        {u"Total discount"_qs, Category::subtotal},
        {u"Paid parking"_qs, Category::charge},
        {u"Paid"_qs, Category::payment},
        {u"Visa"_qs, Category::payment},
        {u"Change due"_qs, Category::payment},
        {u"Coffee"_qs, Category::charge},
        // Any case and any run of white space between a phrase's words, in
        // ASCII texts and in others.
        {u"AMOUNT\tDUE"_qs, Category::total},
        {u"amount  \r\n due"_qs, Category::total},
        {u"Sub-Total"_qs, Category::subtotal},
        {u"Zu\u00A0zahlen"_qs, Category::total},
        {u"FÄLLIGER BETRAG"_qs, Category::total},
        {u"Œuvre total"_qs, Category::total},
        {u"À PAYER"_qs, Category::total},
        {u"Amountdue"_qs, Category::charge},
        {u"Subtotals"_qs, Category::charge},
    };
    for (const auto& [text, category] : cases)
        EXPECT_EQ(AmountExtractor::category(text), category) << text.toStdString();
}

TEST(AmountLabelsTest, LabelsOnTheLineAndAbove) {
    const struct {
        QString text;
        QStringList labels;
    } cases[] = {
        {u"Netto 100,00 MwSt 19,00"_qs, {u"Netto"_qs, u"MwSt"_qs}},
        {u"45.00 Parking fee"_qs, {u"Parking fee"_qs}},
        {u"Header\n\nRent\nWater\n500.00\n30.00"_qs, {u"Rent"_qs, u"Water"_qs}},
        {u"Intro\nRent\nWater\nGas\n500.00\n30.00"_qs, {u""_qs, u""_qs}},
        {u"Parking\n\n12.00"_qs, {u"Parking"_qs}},
        {u"Fee 5.00\n12.00"_qs, {u"Fee"_qs, u""_qs}},
        // A line total after its unit price is the same item's.
        {u"Monitor 27\" 4 $149.99 $599.96"_qs, {u"Monitor 27\" 4"_qs, u"Monitor 27\" 4"_qs}},
        {u"Widget 2 3.50 7.00 shipped"_qs, {u"Widget 2"_qs, u"shipped"_qs}},
        {u"Latte 3.50 3.50"_qs, {u"Latte"_qs, u""_qs}},  // no quantity: no unit price
    };
    // Only the labels are compared, in the order of the amounts, so an unlabelled amount must show
    // up as an empty string and not be left out.
    for (const auto& c : cases) {
        QStringList labels;
        for (const auto& f : extract(c.text).amounts) labels << f.label;
        EXPECT_EQ(labels, c.labels) << c.text.toStdString();
    }
}

// With a quantity before them, two amounts in a row are read as a unit price and a line total: in
// "Widget 2 3.50 7.00" the 3.50 is the unit price and 7.00 the charge. Without a quantity, "Latte
// 3.50 3.50" is two charges, though the numbers are equal. A quantity of 1 is enough to tell them
// apart. Amounts in different currencies, € and USD in the last case, are not paired.
TEST(AmountLabelsTest, UnitPrices) {
    const struct {
        QString line;
        std::vector<Category> categories;
    } cases[] = {
        {u"Widget 2 3.50 7.00"_qs, {Category::unitPrice, Category::charge}},
        {u"Latte 3.50 3.50"_qs, {Category::charge, Category::charge}},
        {u"Latte 1 3.50 3.50"_qs, {Category::unitPrice, Category::charge}},
        {u"Latte 3.50 @ 3.50 3.50"_qs, {Category::unitPrice, Category::charge}},
        {u"Widget 2 € 3.50 7.00 USD"_qs, {Category::charge, Category::charge}},
    };
    // Comparing the whole vector also checks the count: the case with "@" writes 3.50 three times
    // but must give two amounts.
    for (const auto& c : cases) {
        std::vector<Category> got;
        for (const auto& f : extract(c.line).amounts) got.push_back(f.category);
        EXPECT_EQ(got, c.categories) << c.line.toStdString();
    }
}

// The expected Period holds no page, as the text has no page spans, then the line counted from 1,
// then the text after the colon. The two refused texts are a period without dates and a line that
// runs on for 400 more characters.
TEST(AmountLabelsTest, BillingPeriod) {
    EXPECT_EQ(extract(u"Bill\nPeriod: 01.03.2024 – 31.03.2024\nFee 5.00"_qs).period,
              (AmountExtractor::Period{std::nullopt, 2, u"01.03.2024 – 31.03.2024"_qs}));
    EXPECT_FALSE(extract(u"Billing period: monthly"_qs).period);
    EXPECT_FALSE(extract(u"Period: 2024 "_qs + QString(400, u'x')).period);
}

// The heading is matched in capitals and with an accent, and a space may stand before the colon,
// as in "Période :". The first text has no colon after its heading and gives no period.
TEST(AmountLabelsTest, PeriodInAnyCase) {
    EXPECT_EQ(extract(u"BILLING  DATES 1-31 March"_qs).period, std::nullopt);
    EXPECT_EQ(extract(u"BILLING DATES: 1-31 March"_qs).period,
              (AmountExtractor::Period{std::nullopt, 1, u"1-31 March"_qs}));
    EXPECT_EQ(extract(u"Période : 1-31 mars"_qs).period,
              (AmountExtractor::Period{std::nullopt, 1, u"1-31 mars"_qs}));
}

// Digit counts written without counters find what the counted pattern finds.
TEST(AmountRulesTest, WithoutCountersMatchesTheSame) {
    // The patterns cover what a rewrite could break: a count inside a repeated group, a back
    // reference with look-arounds, and counts at the ends of alternatives. The \1 in the second
    // one depends on group numbers, so the rewrite may add only groups that do not capture.
    const QString patterns[] = {
        uR"(\d{1,3}(?:,\d{3})*)"_qs,
        uR"((?<!\d)\d{1,2}([./-])\d{1,2}\1\d{2,4}(?!\d))"_qs,
        uR"(\d{4}x|\d{2}\d{1,2}y|a\d{0,2})"_qs,
    };
    // The texts hold runs that are too short, exact and too long for the counts, such as 12y,
    // 123y, 1234y and 12345x, so a bound that is off by one changes the matches found.
    const QString texts[] = {u"1,234,56 12 123456"_qs, u"1.2.2024 31-12-99 2024/1/1 1.2.3"_qs,
                             u"12345x 1234y 123y 12y a a1 a123"_qs};
    for (const QString& pattern : patterns) {
        const amount_rules::Rule counted(pattern);
        const amount_rules::Rule rewritten(amount_rules::withoutCounters(pattern));
        // A rewrite that does not compile has no pattern, and comparing its matches would say
        // nothing useful.
        ASSERT_TRUE(rewritten.pattern()) << pattern.toStdString();
        for (const QString& text : texts) {
            // Collects the range of the whole match, group 0, for each match in the text. The
            // callback returns true to go on to the next one. Comparing ranges rather than matched
            // strings also catches a match that has the same text at another place.
            const auto all = [&](const amount_rules::Rule& rule) {
                std::vector<TextRange> found;
                rule.forEach(amount_rules::unicode(text), 0, text.size(),
                             [&](const icu::RegexMatcher& m) {
                                 found.push_back(*amount_rules::groupRange(m, 0));
                                 return true;
                             });
                return found;
            };
            EXPECT_EQ(all(rewritten), all(counted))
                << pattern.toStdString() << " on " << text.toStdString();
        }
    }
    // Pins the written form too. \d{1,3} becomes one digit and two nested optional ones, \d{2}
    // becomes \d\d, and \d+ is left as it is because it has no counter.
    EXPECT_EQ(amount_rules::withoutCounters(uR"(\d{1,3}\d{2}\d+)"_qs),
              uR"(\d(?:\d(?:\d)?)?\d\d\d+)"_qs);
}

// Follows one small document from text to finished amounts. The comma is taken as the decimal mark
// despite the US locale, because two digits follow it, not three: "12,50" reads as 12.5 with two
// fraction digits. The currency is written beside both numbers, so it must not be marked as
// inferred.
TEST(AmountExtractionTest, Invoice) {
    const auto e = extract(u"Invoice\nService fee € 12,50\nTotal due € 12,50"_qs);
    ASSERT_EQ(e.amounts.size(), 2u);
    const struct {
        int line;
        QString label;
        Category category;
    } expected[] = {{2, u"Service fee"_qs, Category::charge},
                    {3, u"Total due"_qs, Category::total}};
    for (std::size_t i = 0; i < 2; ++i) {
        const auto& f = e.amounts[i];
        EXPECT_EQ(f.line, expected[i].line);
        EXPECT_EQ(f.label, expected[i].label);
        EXPECT_EQ(f.category, expected[i].category);
        EXPECT_EQ(f.value, Decimal::parse("12.5").value());
        EXPECT_EQ(f.fractionDigits, 2);
        EXPECT_EQ(f.currency, u"EUR"_qs);
        EXPECT_FALSE(f.currencyInferred);
        EXPECT_EQ(f.raw, u"€ 12,50"_qs);
    }
    EXPECT_EQ(e.currencies, std::vector<QString>{u"EUR"_qs});
    EXPECT_FALSE(e.period);
    EXPECT_FALSE(e.truncated);

    AssistSource source;
    source.title = u"Invoice"_qs;
    source.revision = 4;
    // The caller owns the counter and amounts() moves it on. Two calls with two amounts each
    // therefore give A1 and A2, then A3 and A4, which keeps ids distinct when several sources are
    // listed together.
    int next = 0;
    const auto first = AmountExtractor::amounts(source, e, next);
    const auto second = AmountExtractor::amounts(source, e, next);
    EXPECT_EQ(first[0].id, u"A1"_qs);
    EXPECT_EQ(second[1].id, u"A4"_qs);
    // Title and revision are copied from the source, and the line comes from the extraction. As
    // the source has no pages, the location names the line.
    EXPECT_EQ(first[1].location(), u"Invoice, line 3"_qs);
    EXPECT_EQ(first[1].sourceRevision, 4);
    EXPECT_EQ(first[0].sourceCurrencies, std::vector<QString>{u"EUR"_qs});
}

// Cancelling gives no result at all, whereas an empty text gives a result that is empty. Callers
// can tell the two apart.
TEST(AmountExtractionTest, CancelledAndEmpty) {
    EXPECT_FALSE(AmountExtractor::extract(u"Fee € 1,00"_qs, {}, kUs, [] { return true; }));
    EXPECT_EQ(extract(u""_qs), AmountExtractor::Extraction{});
    // Cancelled once the reading is under way: still nothing.
    QString many;
    // The text is long enough for the extractor to ask the predicate several times on its way
    // through.
    for (int i = 0; i < 300; ++i) many += u"Fee € 1,00\n"_qs;
    int polls = 0;
    // The predicate says no twice and yes from the third call on. The test passes only if extract
    // polls at least three times here and then drops what it has read so far.
    EXPECT_FALSE(AmountExtractor::extract(many, {}, kUs, [&] { return ++polls > 2; }));
}

TEST(AmountExtractionTest, Pages) {
    const QString text = u"Fee € 1,00\nTax € 2,00\nMore\nTotal € 3,00"_qs;
    std::vector<AssistPageSpan> pages(2);
    pages[0].number = 1;
    // Each of the first two lines has 10 characters and a line break, so 22 is where "More" begins
    // and where the second page starts. The two ranges meet there and together cover the whole
    // text.
    pages[0].range = {0, 22};
    pages[1].number = 2;
    pages[1].range = {22, text.size() - 22};
    // The list is empty but present, and that alone marks the page as recognized text. Page 1
    // leaves it unset, so its amounts come out as not recognized.
    pages[1].recognizedLines = std::vector<AssistRecognizedLine>{};
    const auto e = extract(text, pages);
    ASSERT_EQ(e.amounts.size(), 3u);
    EXPECT_EQ(e.amounts[2].page, 2);
    EXPECT_EQ(e.amounts[2].line, 2);
    AssistSource source;
    source.title = u"Scan"_qs;
    source.pages = pages;
    int next = 0;
    const auto amounts = AmountExtractor::amounts(source, e, next);
    EXPECT_FALSE(amounts[0].recognized);
    EXPECT_EQ(amounts[2].location(), u"Scan, page 2 (recognized text)"_qs);
}

// Tests both sides of the limit. With 2000 amounts nothing is lost and truncated stays false; with
// 2001 the list still has 2000 entries and truncated is true. A text that just fits must not be
// reported as cut.
TEST(AmountExtractionTest, AtMostTwoThousand) {
    for (const int lines : {2000, 2001}) {
        QString text;
        for (int i = 0; i < lines; ++i) text += u"Fee € 1,00\n"_qs;
        const auto e = extract(text);
        EXPECT_EQ(e.amounts.size(), 2000u) << lines;
        EXPECT_EQ(e.truncated, lines > 2000) << lines;
    }
}

// The long statement the reader is timed on: what it reads there is pinned
// whole (every field of every amount), so a faster reader reads the same.
TEST(AmountExtractionTest, TheLongStatementReadsTheSame) {
    std::vector<AssistPageSpan> pages;
    // The fixture builds the text and fills in the matching page spans, which have to be passed on
    // together.
    const QString text = testing::statementText(12000, &pages);
    const auto e = AmountExtractor::extract(text, pages, QLocale::c(), [] { return false; });
    ASSERT_TRUE(e);
    // The count equals the limit while truncated is false, so the fixture's amounts all fit and
    // none is left out of the digest below.
    ASSERT_EQ(e->amounts.size(), 2000u);
    EXPECT_FALSE(e->truncated);
    EXPECT_FALSE(e->period);
    EXPECT_EQ(e->currencies, std::vector<QString>{u"GBP"_qs});
    // The first amount is also checked field by field, since a differing digest does not say which
    // field changed.
    const auto& first = e->amounts.front();
    EXPECT_EQ(first.page, 1);
    EXPECT_EQ(first.line, 1);
    EXPECT_EQ(first.raw, u"£ 10.10"_qs);
    EXPECT_EQ(first.label, u"Card payment Tesco Stores 12 Mar"_qs);
    EXPECT_EQ(first.category, Category::payment);

    // Writes a missing value as "-" and a present one with a leading "+", so a value that is
    // present but empty still differs from one that is missing.
    const auto optional = [](const auto& value) {
        return value ? u"+"_qs + QString(*value) : u"-"_qs;
    };
    QCryptographicHash digest(QCryptographicHash::Sha256);
    for (const auto& f : e->amounts) {
        // The digest depends on the order of these fields and on the numeric values of Category.
        // Adding a field, or inserting a category before existing ones, changes it even when the
        // reading is the same.
        const QStringList fields = {
            f.page ? QString::number(*f.page) : u"-"_qs,
            QString::number(f.line),
            QString::number(f.lineRange.location),
            QString::number(f.lineRange.length),
            QString::number(f.range.location),
            QString::number(f.range.length),
            f.lineText,
            f.raw,
            f.label,
            QString::fromStdString(f.value.toString()),
            optional(f.currency),
            QString::number(f.currencyInferred),
            QString::number(f.fractionDigits),
            QString::number(int(f.category)),
            optional(f.ambiguity),
            f.forcedCategory ? QString::number(int(*f.forcedCategory)) : u"-"_qs,
            QString::number(f.fromTable),
            QString::number(f.creditRow)};
        // The separator keeps neighbouring fields apart: without it "1" and "23" would hash like
        // "12" and "3". The line break does the same between amounts.
        digest.addData(fields.join(QChar(0x1F)).toUtf8() + '\n');
    }
    EXPECT_EQ(digest.result().toHex().toStdString(),
              "4e1183c1fe0ad5f02b4fa1995f984d4258ccc4d5f5954b0739d8a6909b46d4f0");
}

// A sign or a missing currency is settled by the rest of the document. "Tip 2,00" takes EUR when
// that is the one currency named, but a bare "USD" elsewhere leaves it without one. "$" becomes
// USD when USD is written beside such an amount, and AUD after "Prices in AUD". It stays "$" when
// CAD stands at a different amount.
TEST(AmountExtractionTest, DocumentCurrencies) {
    const struct {
        const char* name;
        QString text;
        std::vector<std::optional<QString>> currencies;
        std::vector<QString> mentioned;
        bool inferred;
    } cases[] = {
        {"the only currency is inferred",
         u"Fee € 5,00\nTip 2,00"_qs,
         {u"EUR"_qs, u"EUR"_qs},
         {u"EUR"_qs},
         true},
        {"a bare code elsewhere stops the inference",
         u"Fee € 5,00\nTip 2,00\nPaid in USD"_qs,
         {u"EUR"_qs, std::nullopt},
         {u"EUR"_qs, u"USD"_qs},
         false},
        {"dollar with USD written",
         u"Fee $5.00\nTotal $5.00 USD"_qs,
         {u"USD"_qs, u"USD"_qs},
         {u"USD"_qs},
         false},
        {"dollar with CAD written",
         u"Fee $5.00\nTotal CAD 5.00"_qs,
         {u"$"_qs, u"CAD"_qs},
         {u"$"_qs, u"CAD"_qs},
         false},
        {"a currency line resolves the sign",
         u"Prices in AUD\nFee $5.00"_qs,
         {u"AUD"_qs},
         {u"AUD"_qs},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto e = extract(c.text);
        std::vector<std::optional<QString>> got;
        for (const auto& f : e.amounts) got.push_back(f.currency);
        EXPECT_EQ(got, c.currencies);
        EXPECT_EQ(e.currencies, c.mentioned);
        // Only the last amount's flag is compared, so a case about inference has to put the amount
        // without a currency last.
        EXPECT_EQ(e.amounts.back().currencyInferred, c.inferred);
    }
}

// The same "€ 1.250" is read in two ways, depending on its neighbours. "12,50" and "3,99" show
// that the comma is the decimal mark, so the point groups thousands and the value is 1250. That
// goes against the US locale, which shows that the document outranks it. With "12.50" and "3.99"
// the value is 1.25.
TEST(AmountExtractionTest, DecimalMarkVotes) {
    const auto comma = extract(u"Tea 12,50\nCake 3,99\nRoom € 1.250"_qs);
    ASSERT_EQ(comma.amounts.size(), 3u);
    EXPECT_EQ(comma.amounts[2].value, Decimal::fromInt(1250));
    EXPECT_FALSE(comma.amounts[2].ambiguity);
    const auto point = extract(u"Tea 12.50\nCake 3.99\nRoom € 1.250"_qs);
    ASSERT_EQ(point.amounts.size(), 3u);
    EXPECT_EQ(point.amounts[2].value, Decimal::parse("1.25").value());
    // Fraction digits are counted as written, so the final zero of 1.250 counts although the value
    // is 1.25.
    EXPECT_EQ(point.amounts[2].fractionDigits, 3);
}

}  // namespace
}  // namespace tarnix::assist

namespace tarnix::assist {
namespace {

// The part of an amount that the table tests compare. creditRow defaults to false, so expected
// rows name it only where it is true.
struct Row {
    QString raw;
    QString label;
    AssistAmount::Category category;
    bool creditRow = false;
};

// Reads a text and reduces its amounts to Rows. It also expects all of them to come from a table,
// so a text whose columns were not recognized fails here even if the line reader finds the same
// numbers.
std::vector<Row> rows(const QString& text) {
    std::vector<Row> out;
    const auto e = AmountExtractor::extract(text, {}, QLocale::c(), [] { return false; });
    for (const auto& f : e->amounts) {
        EXPECT_TRUE(f.fromTable) << f.raw.toStdString();
        out.push_back({f.raw, f.label, f.category, f.creditRow});
    }
    return out;
}

// Lets gtest compare vectors of Row. A field added to Row has to be added here as well, or
// differences in it go unnoticed.
bool operator==(const Row& a, const Row& b) {
    return a.raw == b.raw && a.label == b.label && a.category == b.category &&
           a.creditRow == b.creditRow;
}

// gtest finds this by argument-dependent lookup, so it must stay in the namespace of Row. Without
// it a failed comparison would print raw bytes.
void PrintTo(const Row& r, std::ostream* os) {
    *os << r.raw.toStdString() << " | " << r.label.toStdString() << " | "
        << AssistAmount::rawValue(r.category).toStdString() << (r.creditRow ? " | credit" : "");
}

// The headers decide what a column is. "Price" alone is money, but beside "Total" it is left out,
// so an item is not counted twice. Text cells are joined with " · " to form the label, and the
// header is added in brackets when several columns hold money, as in "Tea (Net)". An empty cell
// gives no amount, so the Shop row has a debit and a balance but no credit. A Credit column or a
// CR cell makes the amount a payment and sets creditRow.
TEST(AmountTablesTest, Rows) {
    using C = AssistAmount::Category;
    const struct {
        const char* name;
        QString text;
        std::vector<Row> rows;
    } cases[] = {
        {"semicolon statement",
         u"Date;Text;Amount\n01.03.;Rent;-850,00\n02.03.;Salary;2.400,00"_qs,
         {{u"-850,00"_qs, u"Rent"_qs, C::charge}, {u"2.400,00"_qs, u"Salary"_qs, C::charge}}},
        {"quoted cell keeps its comma",
         u"Name,Item,Amount\n\"Smith, John\",Tea,3.50\nAnn,Cake,4.20\nBob,Pie,5.10"_qs,
         {{u"3.50"_qs, u"Smith, John · Tea"_qs, C::charge},
          {u"4.20"_qs, u"Ann · Cake"_qs, C::charge},
          {u"5.10"_qs, u"Bob · Pie"_qs, C::charge}}},
        {"unit price column is not money",
         u"Item;Qty;Unit price;Total\nTea;2;4,50;9,00\nCake;1;3,00;3,00\nPie;1;2,00;2,00"_qs,
         {{u"9,00"_qs, u"Tea"_qs, C::charge},
          {u"3,00"_qs, u"Cake"_qs, C::charge},
          {u"2,00"_qs, u"Pie"_qs, C::charge}}},
        {"price beside total is not money",
         u"Item;Price;Total\nTea;4,50;9,00\nCake;3,00;3,00\nPie;2,00;2,00"_qs,
         {{u"9,00"_qs, u"Tea"_qs, C::charge},
          {u"3,00"_qs, u"Cake"_qs, C::charge},
          {u"2,00"_qs, u"Pie"_qs, C::charge}}},
        {"price alone is money",
         u"Item;Price\nTea;4,50\nCake;3,00\nPie;2,00"_qs,
         {{u"4,50"_qs, u"Tea"_qs, C::charge},
          {u"3,00"_qs, u"Cake"_qs, C::charge},
          {u"2,00"_qs, u"Pie"_qs, C::charge}}},
        {"debit, credit and balance columns",
         u"Text;Debit;Credit;Balance\nShop;12,00;;88,00\nPay;;100,00;188,00\nFee CR;;1,00;189,00"_qs,
         {{u"12,00"_qs, u"Shop (Debit)"_qs, C::charge},
          {u"88,00"_qs, u"Shop (Balance)"_qs, C::balance},
          {u"100,00"_qs, u"Pay (Credit)"_qs, C::payment, true},
          {u"188,00"_qs, u"Pay (Balance)"_qs, C::balance},
          {u"1,00"_qs, u"Fee CR (Credit)"_qs, C::payment, true},
          {u"189,00"_qs, u"Fee CR (Balance)"_qs, C::balance}}},
        {"credit row marker",
         u"Text;Mark;Amount\nShop;DR;12,00\nRefund;CR;5,00\nCafe;DR;3,00"_qs,
         {{u"12,00"_qs, u"Shop · DR"_qs, C::charge},
          {u"5,00"_qs, u"Refund · CR"_qs, C::payment, true},
          {u"3,00"_qs, u"Cafe · DR"_qs, C::charge}}},
        {"two money columns name their header",
         u"Item;Net;Gross\nTea;10,00;11,90\nPie;20,00;23,80\nCake;1,00;1,19"_qs,
         {{u"10,00"_qs, u"Tea (Net)"_qs, C::subtotal},
          {u"11,90"_qs, u"Tea (Gross)"_qs, C::charge},
          {u"20,00"_qs, u"Pie (Net)"_qs, C::subtotal},
          {u"23,80"_qs, u"Pie (Gross)"_qs, C::charge},
          {u"1,00"_qs, u"Cake (Net)"_qs, C::subtotal},
          {u"1,19"_qs, u"Cake (Gross)"_qs, C::charge}}},
        {"tabs split without a layout",
         u"Item\tAmount\nTea\t4.50"_qs,
         {{u"4.50"_qs, u"Tea"_qs, C::charge}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(rows(c.text), c.rows);
    }
}

// A bank export's quoted cell may hold line breaks: its row runs on to the
// line where the cell's quotes close, as the Convert tool's table reader
// reads it, and the amount keeps its own row's label, currency and line.
TEST(AmountTablesTest, QuotedCellsOverLineBreaks) {
    struct Read {
        QString raw;
        QString label;
        int line;
        std::optional<QString> currency;
        bool operator==(const Read&) const = default;
    };
    const struct {
        const char* name;
        QString text;
        std::vector<Read> amounts;
    } cases[] = {
        {"comma export",
         u"Date,Description,Amount\n2024-03-01,\"Card payment\nTesco Stores GBP\",-12.50\n"
         u"2024-03-02,Salary,2400.00\n2024-03-03,\"Rent \"\"March\"\"\",-850.00\n"
         u"2024-03-04,Water,-30.00"_qs,
         {{u"-12.50"_qs, u"Card payment Tesco Stores GBP"_qs, 2, std::nullopt},
          {u"2400.00"_qs, u"Salary"_qs, 4, std::nullopt},
          // Labels are trimmed of quotes; a doubled quote stays doubled.
          {u"-850.00"_qs, u"Rent \"\"March"_qs, 5, std::nullopt},
          {u"-30.00"_qs, u"Water"_qs, 6, std::nullopt}}},
        {"semicolon export with a currency column and CR LF",
         u"Datum;Text;Betrag;Währung\r\n01.03.;\"Miete\r\nMärz\r\n2024\";-850,00;EUR\r\n"
         u"02.03.;Gehalt;2.400,00;EUR\r\n03.03.;Strom;-45,10;EUR"_qs,
         {{u"-850,00"_qs, u"Miete März 2024"_qs, 2, u"EUR"_qs},
          {u"2.400,00"_qs, u"Gehalt"_qs, 5, u"EUR"_qs},
          {u"-45,10"_qs, u"Strom"_qs, 6, u"EUR"_qs}}},
        {"a quote inside a cell is text",
         u"Item;Note;Amount\nTV;55\" screen;499,00\nCable;2 m;9,90\nStand;oak;89,00"_qs,
         {{u"499,00"_qs, u"TV · 55\" screen"_qs, 2, std::nullopt},
          {u"9,90"_qs, u"Cable · 2 m"_qs, 3, std::nullopt},
          {u"89,00"_qs, u"Stand · oak"_qs, 4, std::nullopt}}},
        {"a quote never closed is text",
         u"Item;Note;Amount\nTV;\"big;499,00\nCable;short;9,90\nStand;oak;89,00"_qs,
         {{u"499,00"_qs, u"TV · big"_qs, 2, std::nullopt},
          {u"9,90"_qs, u"Cable · short"_qs, 3, std::nullopt},
          {u"89,00"_qs, u"Stand · oak"_qs, 4, std::nullopt}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // No page spans are passed, so the lines are counted through the whole text, including
        // those inside quoted cells.
        const auto e = AmountExtractor::extract(c.text, {}, QLocale::c(), [] { return false; });
        ASSERT_TRUE(e);
        std::vector<Read> got;
        for (const auto& f : e->amounts) {
            EXPECT_TRUE(f.fromTable) << f.raw.toStdString();
            got.push_back({f.raw, f.label, f.line, f.currency});
        }
        // A wrong count is recorded without ending the test. The loop then stops at the shorter
        // list, so the rows present on both sides are still compared field by field and show where
        // the reading went off.
        EXPECT_EQ(got.size(), c.amounts.size());
        for (std::size_t i = 0; i < std::min(got.size(), c.amounts.size()); ++i) {
            EXPECT_EQ(got[i].raw, c.amounts[i].raw) << i;
            EXPECT_EQ(got[i].label, c.amounts[i].label) << i;
            EXPECT_EQ(got[i].line, c.amounts[i].line) << i;
            EXPECT_EQ(got[i].currency, c.amounts[i].currency) << i;
        }
    }
}

// Texts with separators that must not be taken for a table. They still hold amounts, which have to
// come from the ordinary line reader.
TEST(AmountTablesTest, NoLayout) {
    const QString cases[] = {
        u"Tea 1,5\nCake 2,25\nPie 3,75\nFee 1,50"_qs,              // commas between digits
        u"Hello, world\nHello, again\nHello, there\nFee 1,50"_qs,  // comma and a space
        u"a;b;Fee 1,50\nc;d;Tax 2,50"_qs,                          // two rows only
    };
    for (const QString& text : cases) {
        const auto e = AmountExtractor::extract(text, {}, QLocale::c(), [] { return false; });
        ASSERT_TRUE(e);
        for (const auto& f : e->amounts) EXPECT_FALSE(f.fromTable) << text.toStdString();
        // Without this check the loop above would also pass on a text from which nothing was read.
        EXPECT_FALSE(e->amounts.empty()) << text.toStdString();
    }
}

}  // namespace
}  // namespace tarnix::assist

namespace tarnix::assist {
namespace {

// Realistic sources: how many amounts each gives and what its last one is.
TEST(AmountExtractionTest, Fixtures) {
    // The value is written as a string and parsed, so that it is compared as an exact decimal and
    // not through a double. The last page defaults to none, which fits the files without form
    // feeds.
    const struct {
        const char* file;
        std::size_t count;
        const char* lastValue;
        std::optional<QString> lastCurrency;
        AssistAmount::Category lastCategory;
        std::optional<int> lastPage = std::nullopt;
    } cases[] = {
        {"rechnung.txt", 5, "502.78", u"EUR"_qs, AssistAmount::Category::total},
        {"facture.txt", 6, "40.8", u"EUR"_qs, AssistAmount::Category::total},
        {"receipt.txt", 6, "12.79", u"$"_qs, AssistAmount::Category::payment},
        {"invoice-in.txt", 4, "141600", u"INR"_qs, AssistAmount::Category::total},
        {"statement.csv", 7, "3472.8", std::nullopt, AssistAmount::Category::balance},
        {"export.tsv", 2, "38", std::nullopt, AssistAmount::Category::charge},
        {"statement.txt", 8, "3472.8", u"GBP"_qs, AssistAmount::Category::previousBalance},
        // Paid by gift card and card: the till's change line is the last amount.
        {"till-receipt.txt", 9, "0", u"GBP"_qs, AssistAmount::Category::payment},
        // Pages split at form feeds; the total sits on the second page.
        {"two-pages.txt", 5, "1547", u"EUR"_qs, AssistAmount::Category::total, 2},
    };
    // The files are read from the source tree, so the variable must hold its root. If a file is
    // not found, the test stops at the check after open.
    const QString dir =
        qEnvironmentVariable("TARNIX_SOURCE_DIR") + u"/app/assist/calculation/testdata/"_qs;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        QFile file(dir + QString::fromUtf8(c.file));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());
        std::vector<AssistPageSpan> pages;
        // A file without form feeds is read with no page spans, and its amounts then have no page.
        if (text.contains(u'\f')) {
            qsizetype start = 0;
            for (const QString& page : text.split(u'\f')) {
                AssistPageSpan span;
                span.number = int(pages.size()) + 1;
                span.range = {start, page.size()};
                pages.push_back(span);
                // The form feed belongs to neither page, so the next one starts a character
                // further on. Pages of 10 and 5 characters give the ranges {0, 10} and {11, 5}.
                start += page.size() + 1;
            }
        }
        const auto e = AmountExtractor::extract(text, pages, QLocale::c(), [] { return false; });
        ASSERT_TRUE(e);
        // Must stop the test on a mismatch, because back() needs at least one amount.
        ASSERT_EQ(e->amounts.size(), c.count);
        const auto& last = e->amounts.back();
        EXPECT_EQ(last.page, c.lastPage);
        EXPECT_EQ(last.value, numeric::Decimal::parse(c.lastValue).value());
        EXPECT_EQ(last.currency, c.lastCurrency);
        EXPECT_EQ(last.category, c.lastCategory);
    }
}

}  // namespace
}  // namespace tarnix::assist

namespace tarnix::assist {
namespace {

// The tree of literals matches what a longest-first list matches: the
// longest literal that lets the rest of the pattern match.
TEST(LiteralAlternationTest, MatchesLikeALongestFirstList) {
    // Several literals begin or end like another one: "Rs" and "Rs.", "$" and "US$", "US$" and
    // "USD". Sharing their beginnings in a tree must not lose the shorter ones.
    const QString literals[] = {u"$"_qs, u"US$"_qs, u"USD"_qs, u"Rs"_qs, u"Rs."_qs, u"€"_qs};
    // The optional space and the digit after the literal are what force a choice. "Rs.5" needs the
    // longer literal, as no digit follows "Rs" directly, and "Rs 5" needs the shorter one. In
    // "U$5" no literal starts at U, so the match begins at "$".
    const amount_rules::Rule rule(u"("_qs + amount_rules::literalAlternation(literals) +
                                  uR"()\s?\d)"_qs);
    const struct {
        QString text;
        std::optional<QString> found;
    } cases[] = {
        {u"US$5"_qs, u"US$5"_qs},    {u"USD 5"_qs, u"USD 5"_qs}, {u"Rs.5"_qs, u"Rs.5"_qs},
        {u"Rs 5"_qs, u"Rs 5"_qs},    {u"€ 5"_qs, u"€ 5"_qs},     {u"U$5"_qs, u"$5"_qs},
        {u"USX 5"_qs, std::nullopt}, {u"5"_qs, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const auto r = rule.find(c.text);
        // Compares the matched text, or nothing where no match is expected, so a match that starts
        // too early or too late fails too.
        EXPECT_EQ(r ? std::optional(c.text.mid(r->location, r->length)) : std::nullopt, c.found);
    }
}

}  // namespace
}  // namespace tarnix::assist
