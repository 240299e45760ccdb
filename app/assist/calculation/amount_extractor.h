// The amount reader of the assistant's Calculate tool: the records of money
// amounts read from a context source, and the rules that read them without a
// model. This layer reads one written number and one written currency: the
// currency tables, the pattern that finds an amount (a number with a currency
// before or after it), the decimal mark a number proves, the reading of a
// number into an exact decimal and the reading of an amount the user typed.
//
// Positions and ranges count UTF-16 code units of the source's text. Values
// are exact decimals, never floating point; currencies are never converted.
// The tables and patterns are built once and only read afterwards, so every
// operation is safe on any thread.
#pragma once

#include <QLocale>
#include <QString>

#include <array>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <vector>

#include "assist/sources/assist_source.h"
#include "numeric/decimal.h"

namespace tarnix::assist {

// One money amount read from one context source.
struct AssistAmount {
    // What kind of line the amount stands on; `charge` is the default.
    enum class Category {
        charge,
        tax,
        discount,
        payment,
        previousBalance,
        subtotal,
        total,
        balance,
        unitPrice
    };
    static const std::array<Category, 9> allCategories;  // in the order above
    // The case's name ("previousBalance"); case-sensitive both ways.
    static QString rawValue(Category category);
    static std::optional<Category> categoryFromRaw(const QString& rawValue);

    QString id;  // "A" and a number, unique over the worksheet's life
    Uuid sourceID;
    QString sourceTitle;
    int sourceRevision = 0;
    std::optional<int> page;  // the page span's number; absent without pages
    int line = 1;             // from 1, within the page for a paged source
    TextRange lineRange;      // without the line's terminator
    TextRange range;          // number, currency, sign and debit/credit marker
    QString lineText;
    QString raw;                            // the text of `range`
    QString label;                          // "(no label)" when none was found
    numeric::Decimal value;                 // signed
    std::optional<QString> currency;        // a code, "RUB", or an unresolved "$", "¥", "kr"
    bool currencyInferred = false;          // taken from the only currency the source names
    std::vector<QString> sourceCurrencies;  // ascending
    int fractionDigits = 0;
    Category category = Category::charge;
    std::optional<QString> ambiguity;  // a note when the reading was uncertain
    bool fromTable = false;
    bool creditRow = false;
    bool recognized = false;  // came from text recognition

    // "Invoice, page 2", "Notes, line 14 (recognized text)".
    QString location() const;

    bool operator==(const AssistAmount&) const = default;
};

// A billing period a source states.
struct AssistStatedPeriod {
    Uuid sourceID;
    QString sourceTitle;
    std::optional<int> page;
    int line = 1;
    QString text;  // as written after its keyword, cleaned
    bool operator==(const AssistStatedPeriod&) const = default;
};

class AmountExtractor {
  public:
    AmountExtractor() = delete;

    // The most amounts read from one source; a source with more is read
    // only up to here and marked truncated.
    static constexpr std::size_t kMaxCandidates = 2000;

    // The reading of one written number.
    struct Reading {
        numeric::Decimal value;  // never negative
        int fractionDigits = 0;
        std::optional<QString> ambiguity;
        bool operator==(const Reading&) const = default;
    };

    // An amount the user typed for a row.
    struct Typed {
        QString label;  // may be empty
        numeric::Decimal value;
        std::optional<QString> currency;
        int fractionDigits = 0;
        bool operator==(const Typed&) const = default;
    };

    // One amount as the reader found it, before it becomes an `AssistAmount`.
    struct Found {
        std::optional<int> page;
        int line = 1;
        TextRange lineRange;
        TextRange range;
        QString lineText;
        QString raw;
        QString label;  // may be empty
        numeric::Decimal value;
        std::optional<QString> currency;
        bool currencyInferred = false;
        int fractionDigits = 0;
        AssistAmount::Category category = AssistAmount::Category::charge;
        std::optional<QString> ambiguity;
        // Fixed by the table or unit-price rules; wins over the label's words.
        std::optional<AssistAmount::Category> forcedCategory;
        bool fromTable = false;
        bool creditRow = false;
        bool operator==(const Found&) const = default;
    };

    // A billing period as a text states it.
    struct Period {
        std::optional<int> page;
        int line = 1;
        QString text;
        bool operator==(const Period&) const = default;
    };

    // The reading of one source text.
    struct Extraction {
        std::vector<Found> amounts;  // line by line, left to right
        std::optional<Period> period;
        bool truncated = false;           // more than 2,000 candidates: reading stopped
        std::vector<QString> currencies;  // ascending
        // Amounts written with more significant digits than the decimal type
        // holds (no value): never added, but never left out unsaid.
        std::vector<Found> tooLong;
        bool operator==(const Extraction&) const = default;
    };

    // Every money amount of a text (with its page spans, when it has them).
    // `locale` decides only numbers whose decimal mark the text leaves open.
    // `isCancelled` is polled every 64 lines and every 512 matches of one
    // search; nothing when it said so (never a partial result).
    static std::optional<Extraction> extract(const QString& text,
                                             std::span<const AssistPageSpan> pages,
                                             const QLocale& locale,
                                             const std::function<bool()>& isCancelled);

    // The worksheet's records of an extraction of `source`, numbered on from
    // `nextID` ("A" and the raised counter).
    static std::vector<AssistAmount> amounts(const AssistSource& source,
                                             const Extraction& extraction, int& nextID);

    // The kind of amount the words of a label (or a line) name.
    static AssistAmount::Category category(const QString& text);
    // Whether the text says an amount is due ("amount due", "zu zahlen"…).
    static bool hasDueWords(const QString& text);

    // The label of an amount from its own line: the text since the previous
    // amount of the line (or the line's start), else the text after it up to
    // the next digit. Positions are in the source; `lineText` starts at
    // `lineStart`.
    static QString labelFor(const QString& lineText, qsizetype lineStart, TextRange amountRange,
                            std::optional<qsizetype> previousEnd);

    // The ISO 4217 codes the reader knows (43).
    static const std::set<QString>& codes();
    // Written sign to currency key; "$", "¥" and "kr" map to themselves.
    static const std::map<QString, QString>& symbols();
    // The codes an ambiguous sign may stand for.
    static const std::map<QString, std::set<QString>>& ambiguousSigns();
    // Currencies written without minor units (a lone separator before three
    // digits groups thousands).
    static const std::set<QString>& wholeUnitCurrencies();

    // The key of a written currency: a known code as it stands, or the key of
    // a sign; surrounding spaces (not line breaks) are ignored. Nothing for
    // anything else ("eur" in lower case, "KR").
    static std::optional<QString> currencyKey(const QString& text);

    // The number of characters after the last "." or "," (0 without either).
    static int digitsAfterLastSeparator(const QString& number);

    // The decimal mark one number proves: the last separator when both kinds
    // occur, a single separator not followed by exactly three characters;
    // nothing otherwise.
    static std::optional<QChar> decimalEvidence(const QString& number);

    // The value of a written number, its fraction digits and, when the
    // decimal mark was a guess, a note saying so. `convention` is the
    // document's decimal mark when its numbers decided it; `locale` decides
    // otherwise; `currency` matters only as a whole-unit currency. Nothing
    // for a number with other digits than ASCII ones or with more
    // significant digits than the decimal type holds exactly (then
    // `tooLong`, when given, is set).
    static std::optional<Reading> read(const QString& number, std::optional<QChar> convention,
                                       const QLocale& locale,
                                       const std::optional<QString>& currency,
                                       bool* tooLong = nullptr);

    // The label and amount of a typed row ("Taxi -12.50 €"): the last amount
    // of the text, its sign, currency and the rest of the text as the label.
    // Nothing when the text holds no readable amount; `tooLong`, when given,
    // is then set when its amount has too many digits to hold.
    static std::optional<Typed> parseTyped(const QString& text, const QLocale& locale,
                                           bool* tooLong = nullptr);
    // What is said of an amount written with too many digits to add exactly.
    static QString tooLongText(const QString& written);

    // A label cleaned for showing: white space runs become one space, edge
    // punctuation is trimmed, and more than 80 characters are cut to 79 and
    // an ellipsis.
    static QString clean(const QString& text);
};

}  // namespace tarnix::assist
