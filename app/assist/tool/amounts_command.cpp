/*
 * Reads each file named on the command line into a source, extracts its amounts and prints a
 * summary line followed by one row per amount. The row counter lives outside the file loop, so ids
 * run on from one file to the next. Files are handled in order and printed as they are read, so
 * one that cannot be read ends the run with status 2 after the output of the earlier files.
 */
#include "assist/tool/amounts_command.h"

#include <QFileInfo>
#include <QLocale>

#include "assist/calculation/amount_extractor.h"
#include "assist/tool/read_document.h"

namespace tarnix::assist::tool {
namespace {

// The value with as many fraction digits as were written ("12.50").
QString written(const AssistAmount& a) {
    QString s = QString::fromStdString(a.value.toString());
    if (a.fractionDigits > 0) {
        // With two fraction digits, "12.5" has its point at 2 and gains one zero, "12.50"; "12"
        // first gains the point and then two zeros, "12.00". Digits are added, never cut.
        qsizetype point = s.indexOf(u'.');
        if (point < 0) {
            s += u'.';
            point = s.size() - 1;
        }
        while (s.size() - point - 1 < a.fractionDigits) s += u'0';
    }
    return s;
}

}  // namespace

int runAmounts(const QStringList& arguments, QTextStream& out, QTextStream& err) {
    if (arguments.isEmpty()) {
        err << "usage: tarnix-assist amounts FILE...\n";
        return 2;
    }
    int nextID = 0;
    for (const QString& path : arguments) {
        const std::optional<AssistSource> read = readDocument(path, err);
        if (!read) return 2;
        const AssistSource& source = *read;
        // A source without page spans is passed on as one with an empty list.
        const std::vector<AssistPageSpan> pages =
            source.pages.value_or(std::vector<AssistPageSpan>{});
        const auto extraction =
            AmountExtractor::extract(source.text, pages, QLocale::system(), [] { return false; });
        // No extraction means no summary line and no rows for this file; the exit status stays as
        // it is.
        if (!extraction) continue;
        out << source.title << ": " << extraction->amounts.size() << " amounts";
        if (!extraction->currencies.empty()) {
            QStringList currencies(extraction->currencies.begin(), extraction->currencies.end());
            out << ", currencies " << currencies.join(u", "_qs);
        }
        if (extraction->period) out << ", period " << extraction->period->text;
        if (extraction->truncated) out << ", stopped after 2,000 amounts";
        out << "\n";
        for (const AssistAmount& a : AmountExtractor::amounts(source, *extraction, nextID)) {
            // Tabs separate the columns, while the currency and the inferred mark stay in the
            // value's column behind spaces. The table column appears just for table amounts, so a
            // note is the sixth or the seventh column.
            out << a.id << "\t" << a.location() << "\t" << a.label << "\t"
                << AssistAmount::rawValue(a.category) << "\t" << written(a);
            if (a.currency) out << " " << *a.currency;
            if (a.currencyInferred) out << " (inferred)";
            if (a.fromTable) out << "\ttable" << (a.creditRow ? " credit row" : "");
            if (a.ambiguity) out << "\tnote: " << *a.ambiguity;
            out << "\n";
        }
    }
    return 0;
}

}  // namespace tarnix::assist::tool
