// assist-calculation-bench: the Calculate tool's calculator and worksheet.
//
// - `evaluate` over 2,000 ticked rows in 3 currencies (goal ≤ 5 ms);
// - the stated-total match over 2,000 rows of one source with 6 stated
//   totals that nothing adds up to, the search's worst case (goal ≤ 25 ms);
// - one reading pass after one of 20 sources changed, with the amounts
//   handed over at once so that what is timed is the main thread's share:
//   building the changed source's rows and rebuilding the worksheet
//   (goal ≤ 3 ms).
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>

#include <vector>

#include "assist/calculation/calculation_worksheet.h"

namespace {

using namespace tarnix::assist;
using tarnix::numeric::Decimal;

void ensureApplication() {
    static int argc = 1;
    static char name[] = "assist-calculation-bench";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) static QCoreApplication app(argc, argv);
}

AssistAmount amount(int i, const QString& currency, AssistAmount::Category category,
                    const tarnix::settings::Uuid& source) {
    AssistAmount a;
    a.id = u"A"_qs + QString::number(i + 1);
    a.sourceID = source;
    a.sourceTitle = u"statement"_qs;
    a.line = i + 1;
    a.lineRange = {i * 40, 30};
    a.label = u"Item "_qs + QString::number(i);
    a.value = Decimal::fromInt(100 + (i * 37) % 9000) / Decimal::fromInt(100);
    a.currency = currency;
    a.fractionDigits = 2;
    a.category = category;
    return a;
}

void BM_Evaluate(benchmark::State& state) {
    const QString currencies[] = {u"EUR"_qs, u"$"_qs, u"GBP"_qs};
    const auto source = tarnix::settings::Uuid::random();
    std::vector<AssistCalculationEntry> rows;
    for (int i = 0; i < 2000; ++i) {
        AssistCalculationEntry e;
        e.amount = amount(i, currencies[i % 3], AssistAmount::Category::charge, source);
        e.id = e.amount->id;
        e.label = e.amount->label;
        e.value = e.amount->value;
        e.currency = e.amount->currency;
        e.included = true;
        rows.push_back(e);
    }
    const QLocale locale(QLocale::English, QLocale::UnitedStates);
    for (auto _ : state) benchmark::DoNotOptimize(AssistCalculator::evaluate(rows, 3, {}, locale));
}
BENCHMARK(BM_Evaluate)->Unit(benchmark::kMillisecond);

// A statement read from text: 2,000 amounts of which every 333rd line is a
// total nothing adds up to.
QString statement(int rows) {
    QString text;
    for (int i = 0; i < rows; ++i)
        text += (i % 333 == 332 ? u"Total 999999.99 EUR\n"_qs
                                : u"Item "_qs + QString::number(i) + u" "_qs +
                                      QString::number(1 + i % 97) + u".25 EUR\n"_qs);
    return text;
}

// Runs one reading pass to its end.
void pass(AssistCalculationWorksheet& sheet) {
    QEventLoop loop;
    QObject::connect(&sheet, &AssistCalculationWorksheet::passFinished, &loop, &QEventLoop::quit);
    sheet.scheduleSync();
    loop.exec();
}

void BM_MatchStatedTotal(benchmark::State& state) {
    ensureApplication();
    AssistCalculationWorksheet sheet(QLocale(QLocale::English, QLocale::UnitedStates));
    AssistSource source;
    source.id = tarnix::settings::Uuid::random();
    source.title = u"statement"_qs;
    source.text = statement(2000);
    FixedSources context;
    context.sources = {source};
    sheet.setSurroundings(&context);
    pass(sheet);
    int totals = 0;
    for (auto _ : state) totals = sheet.matchStatedTotal().totals;
    state.counters["stated_totals"] = totals;
    state.counters["rows"] = double(sheet.entries().size());
}
BENCHMARK(BM_MatchStatedTotal)->Unit(benchmark::kMillisecond);

void BM_PassAfterOneChange(benchmark::State& state) {
    ensureApplication();
    FixedSources context;
    std::vector<AssistSource>& sources = context.sources;
    sources.resize(20);
    for (int i = 0; i < 20; ++i) {
        sources[i].id = tarnix::settings::Uuid::random();
        sources[i].title = u"bill "_qs + QString::number(i);
        sources[i].text = statement(100);
        sources[i].revision = 1;
    }
    // The reading itself is done up front: the pass gets its result at once.
    const auto extraction = *AmountExtractor::extract(
        statement(100), {}, QLocale(QLocale::English, QLocale::UnitedStates), [] { return false; });
    AssistCalculationWorksheet sheet(
        QLocale(QLocale::English, QLocale::UnitedStates),
        [&](const QString&, std::span<const AssistPageSpan>, const QLocale&,
            const std::function<bool()>&) { return std::optional(extraction); });
    sheet.setSurroundings(&context);
    pass(sheet);
    for (auto _ : state) {
        ++sources[7].revision;
        pass(sheet);
    }
    state.counters["rows"] = double(sheet.entries().size());
}
BENCHMARK(BM_PassAfterOneChange)->Unit(benchmark::kMillisecond);

}  // namespace
