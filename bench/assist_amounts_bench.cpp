// assist-amounts-bench: the Calculate tool's amount reader.
//
// - a 200-page statement of 12,000 lines, 2,000 amounts kept (goal ≤ 150 ms
//   on one core);
// - a 5,000-line semicolon CSV statement (goal ≤ 80 ms);
// - a cancel set while a long text is read: the time from setting it to the
//   reader's return (goal ≤ 5 ms), reported as "cancel_ms".
#include <benchmark/benchmark.h>

#include <QLocale>
#include <QString>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "assist/calculation/amount_extractor.h"
#include "assist/calculation/statement_fixture.h"

namespace {

using tarnix::assist::AmountExtractor;
using tarnix::assist::AssistPageSpan;
using tarnix::assist::testing::statementText;

QString csv(int lines) {
    QString text = u"Date;Description;Money out;Money in;Balance\n"_qs;
    for (int i = 1; i < lines; ++i)
        text += u"0"_qs + QString::number(1 + i % 9) + u"/03/2024;Shop number "_qs +
                QString::number(i) + u";"_qs + QString::number(i % 500) + u",20;;"_qs +
                QString::number(1000 + i) + u",80\n"_qs;
    return text;
}

void BM_Statement(benchmark::State& state) {
    std::vector<AssistPageSpan> pages;
    const QString text = statementText(12000, &pages);
    std::size_t kept = 0;
    for (auto _ : state) {
        const auto e = AmountExtractor::extract(text, pages, QLocale::c(), [] { return false; });
        kept = e->amounts.size();
    }
    state.counters["amounts"] = double(kept);
}
BENCHMARK(BM_Statement)->Unit(benchmark::kMillisecond);

void BM_SemicolonCSV(benchmark::State& state) {
    const QString text = csv(5000);
    for (auto _ : state) {
        const auto e = AmountExtractor::extract(text, {}, QLocale::c(), [] { return false; });
        benchmark::DoNotOptimize(e);
    }
}
BENCHMARK(BM_SemicolonCSV)->Unit(benchmark::kMillisecond);

// The cancel is set from another thread once the reader has polled a few
// times; the figure is the time from setting it to the reader's return.
void BM_Cancel(benchmark::State& state) {
    const QString text = statementText(12000, nullptr);
    double worst = 0;
    for (auto _ : state) {
        std::atomic<bool> cancelled{false};
        std::atomic<int> polls{0};
        std::atomic<std::chrono::steady_clock::time_point::rep> setAt{0};
        std::thread setter([&] {
            while (polls.load() < 20) std::this_thread::yield();
            setAt = std::chrono::steady_clock::now().time_since_epoch().count();
            cancelled = true;
        });
        const auto e = AmountExtractor::extract(text, {}, QLocale::c(), [&] {
            ++polls;
            return cancelled.load();
        });
        const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
        setter.join();
        benchmark::DoNotOptimize(e);
        if (setAt.load() != 0) {
            const double ms = double(now - setAt.load()) / 1e6;
            if (ms > worst) worst = ms;
        }
    }
    state.counters["cancel_ms"] = worst;
}
BENCHMARK(BM_Cancel)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
