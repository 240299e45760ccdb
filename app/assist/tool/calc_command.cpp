/*
 * Drives the calculation worksheet without a window: options are parsed first, then the files are
 * read into a fixed context, and an event loop runs until the worksheet has finished its pass over
 * them. Match, ticks, operations and split settings need the rows of that pass and are applied
 * afterwards, in that order. The rows and the calculation text are printed last, so they show the
 * final state. A refused document does not stop the run but is remembered in the exit status.
 */
#include "assist/tool/calc_command.h"

#include <QEventLoop>
#include <QFileInfo>

#include <variant>

#include "assist/calculation/calculation_worksheet.h"
#include "assist/tool/read_document.h"

namespace tarnix::assist::tool {
namespace {

constexpr const char* kCalcUsage =
    "usage: tarnix-assist calc FILE... [--tick IDS] [--subtract IDS] [--people N] "
    "[--shares SPEC] [--match]\n";

using Outcome = AssistCalculationWorksheet::MatchOutcome;

// The file as the assistant would hold it; nothing when it cannot be read
// (status 2) or the document loader refuses it (status 1, and the others go on).
std::optional<AssistSource> sourceFor(const QString& path, QTextStream& err, int& status) {
    bool refused = false;
    auto source = readDocument(path, err, &refused);
    // The status is left alone on success, so a 1 from an earlier refused file survives the files
    // read after it.
    if (!source) status = refused ? 1 : 2;
    return source;
}

void printRows(AssistCalculationWorksheet& sheet, QTextStream& out) {
    const auto& result = sheet.result();
    for (const auto& e : sheet.entries()) {
        // A row is shown with the digits of its currency's total, so that rows and total line up:
        // a total with 0 digits gives rows without decimals. Where no total has the row's
        // currency, two digits are used.
        int digits = 2;
        for (const auto& t : result.totals)
            if (t.currency == e.currency) digits = t.digits;
        out << e.id << "\t" << (e.included ? "[x]" : "[ ]") << " "
            << (e.operation == AssistCalculationEntry::Operation::add ? "+" : "\u2212") << "\t"
            << e.label << "\t"
            << AssistCalculator::money(e.value, e.currency, digits, sheet.locale()) << "\t"
            << (e.amount ? e.amount->location() : u"entered by you"_qs);
        // A row without an amount behind it has no category, and its line ends one column earlier.
        if (e.amount) out << "\t" << AssistAmount::rawValue(e.amount->category);
        out << "\n";
    }
}

}  // namespace

int runCalc(const QStringList& arguments, QTextStream& out, QTextStream& err) {
    QStringList files, tick, subtract;
    std::optional<int> people;
    std::optional<QString> shares;
    bool match = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        // Evaluated before the index moves, so an option standing last is answered with the usage
        // text instead of reading past the list.
        const bool hasValue = i + 1 < arguments.size();
        if (a == u"--match"_qs) {
            match = true;
        } else if (a == u"--tick"_qs || a == u"--subtract"_qs || a == u"--people"_qs ||
                   a == u"--shares"_qs) {
            if (!hasValue) {
                err << kCalcUsage;
                return 2;
            }
            const QString& value = arguments[++i];
            if (a == u"--tick"_qs) {
                // Ids pile up when the option is repeated, and empty parts are dropped: "A1,,A3"
                // gives A1 and A3. For --people and --shares the last value given wins.
                tick << value.split(u',', Qt::SkipEmptyParts);
            } else if (a == u"--subtract"_qs) {
                subtract << value.split(u',', Qt::SkipEmptyParts);
            } else if (a == u"--shares"_qs) {
                shares = value;
            } else {
                bool ok = false;
                // The check here is for a whole number and nothing more; 0 or a negative count
                // parses and is handed to the worksheet.
                people = value.toInt(&ok);
                if (!ok) {
                    err << kCalcUsage;
                    return 2;
                }
            }
        } else {
            // Whatever matches no option is a file path, an unknown option included.
            files << a;
        }
    }
    if (files.isEmpty()) {
        err << kCalcUsage;
        return 2;
    }
    int status = 0;
    FixedSources context;
    for (const QString& path : files) {
        auto source = sourceFor(path, err, status);
        // Status 2 ends the run at once; with 1 the file is left out and the next one is read.
        if (status == 2) return 2;
        if (source) context.sources.push_back(std::move(*source));
    }

    AssistCalculationWorksheet sheet(QLocale::system());
    // The worksheet is given a pointer, so the context is declared before it and is destroyed
    // after it.
    sheet.setSurroundings(&context);
    QEventLoop loop;
    // Connected before the pass is scheduled, so the signal has its receiver in time. It has to
    // arrive once exec is running: quitting a loop that has not started has no effect, and exec
    // would then go on waiting.
    QObject::connect(&sheet, &AssistCalculationWorksheet::passFinished, &loop, &QEventLoop::quit);
    sheet.scheduleSync();
    loop.exec();

    for (const auto& title : sheet.truncatedSources())
        out << title << ": reading stopped after 2,000 amounts\n";
    for (const QString& line : sheet.tooLongAmounts()) out << line << "\n";
    if (match) {
        // Runs ahead of the ticks and operations, so the ids given by hand act on the rows as the
        // match leaves them.
        const Outcome outcome = sheet.matchStatedTotal();
        switch (outcome.kind) {
            case Outcome::Kind::matched:
                out << "matched " << outcome.count << " rows to " << outcome.total->id << " (\u201C"
                    << outcome.total->label << "\u201D, "
                    << AssistCalculator::money(outcome.total->value, outcome.total->currency,
                                               outcome.total->fractionDigits, sheet.locale())
                    << ")\n";
                break;
            case Outcome::Kind::noMatch:
                out << "no run of amounts adds up to the " << outcome.totals
                    << (outcome.totals == 1 ? " stated total" : " stated totals") << " tried\n";
                break;
            case Outcome::Kind::noStatedTotal:
                out << "no stated total found\n";
                break;
        }
    }
    // The return type is written out because a pointer to an entry and nullptr would not deduce to
    // the same type.
    auto row = [&](const QString& id) -> const AssistCalculationEntry* {
        for (const auto& e : sheet.entries())
            if (e.id == id) return &e;
        err << "no row " << id << "\n";
        return nullptr;
    };
    for (const QString& id : tick) {
        const AssistCalculationEntry* e = row(id);
        if (!e) return 2;
        // The worksheet offers a toggle here, so a row already ticked, by the match or by an id
        // given twice, must be skipped or it would be unticked.
        if (!e->included) sheet.toggleIncluded(id);
    }
    for (const QString& id : subtract) {
        if (!row(id)) return 2;
        sheet.setOperation(id, AssistCalculationEntry::Operation::subtract);
    }
    // Without the option the setter is not called, and the worksheet keeps its own setting.
    if (people) sheet.setPeople(*people);
    if (shares) sheet.setShareSpec(*shares);

    printRows(sheet, out);
    out << "\n" << sheet.copyText().value_or(u"Nothing is ticked."_qs) << "\n";
    // Either 0 or 1 by now, since each case of 2 has already returned.
    return status;
}

}  // namespace tarnix::assist::tool
