// assist_session_bench: the assistant session's main-thread costs and its
// preparation of a question, over an in-process scripted backend.
//
// - A 4,000-event answer stream (the answer grows by 4 characters an event to
//   16,000): main-thread time per text event. Goal: p99 ≤ 0.1 ms.
// - A question over 20 pasted sources of about 100 passages each (2,000 in
//   all), a 24,000-unit budget: the worker's segmenting, selection and prompt
//   build (goal ≤ 40 ms) and the main thread's CPU time from ask until the
//   stream opens (goal ≤ 1 ms).
// - The fit estimate of that context: AssistFitEstimate::describe with the
//   prompt builder's fixed cost, off the main thread. Goal ≤ 40 ms.
#include <benchmark/benchmark.h>

#include <ctime>
#include <vector>

#include "assist/session/assist_session.h"
#include "assist/session/manual_session_clock.h"
#include "assist/session/scripted_backend.h"
#include "assist/session/session_passages.h"
#include "percentile.h"

using namespace tarnix::assist;

namespace {

QCoreApplication& app() {
    static int argc = 1;
    static char arg0[] = "assist_session_bench";
    static char* argv[] = {arg0, nullptr};
    static QCoreApplication instance(argc, argv);
    return instance;
}

double threadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// One source: 100 paragraphs of about 600 characters, a blank line apart.
QString sourceText(int seed) {
    static const char* words[] = {"invoice", "payment", "due",      "tenant",  "clause",
                                  "notice",  "within",  "thirty",   "days",    "the",
                                  "amount",  "of",      "report",   "quarter", "revenue",
                                  "growth",  "section", "schedule", "deliver", "customer"};
    QString text;
    unsigned state = 2166136261u ^ unsigned(seed);
    for (int p = 0; p < 100; ++p) {
        const qsizetype start = text.size();
        while (text.size() - start < 600) {
            state = state * 16777619u + 2654435761u;
            text += QLatin1StringView(words[(state >> 8) % std::size(words)]);
            text += (state >> 3) % 11 == 0 ? QStringLiteral(". ") : QStringLiteral(" ");
        }
        text += QStringLiteral("\n\n");
    }
    return text;
}

struct Fixture {
    std::shared_ptr<BackendScript> script = std::make_shared<BackendScript>();
    std::unique_ptr<AssistSession> session;

    Fixture() {
        app();
        script->budget = {24000, 2048};
        script->holdEvents = true;
        session =
            std::make_unique<AssistSession>(std::make_shared<ScriptedBackends>(script),
                                            std::make_shared<MemoryModeStore>(AssistMode::local),
                                            std::make_shared<ManualSessionClock>());
        QCoreApplication::processEvents();
    }
    // Blocks between events, so the main thread's CPU time is its own work.
    static void runUntil(const std::function<bool()>& done) {
        while (!done()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
};

void BM_TextEventMainThread(benchmark::State& state) {
    std::vector<double> perEvent;
    for (auto _ : state) {
        Fixture f;
        f.session->ask(QStringLiteral("Question"));
        Fixture::runUntil([&] { return f.script->streamOpen(); });
        QString answer;
        for (int i = 0; i < 4000; ++i) {
            answer += QStringLiteral("abc ");
            const AssistStreamItem item = AssistStreamEvent::piece(answer);
            const double start = threadCpuMs();
            f.script->push(item);
            perEvent.push_back(threadCpuMs() - start);
        }
        f.script->push(AssistStreamEvent::finished(AssistFinishReason::complete()));
    }
    state.counters["p50_ms"] = tarnix::bench::percentile(perEvent, 0.50);
    state.counters["p99_ms"] = tarnix::bench::percentile(perEvent, 0.99);
}
BENCHMARK(BM_TextEventMainThread)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_PrepareMainThread(benchmark::State& state) {
    // One session, as in the program: its worker threads are started once.
    Fixture f;
    std::vector<double> mainMs;
    for (auto _ : state) {
        state.PauseTiming();
        f.session->reset();
        for (int i = 0; i < 20; ++i) f.session->addText(sourceText(i), AssistSourceKind::pasted());
        QCoreApplication::processEvents();
        state.ResumeTiming();
        const double start = threadCpuMs();
        f.session->ask(QStringLiteral("When is the invoice payment due?"));
        Fixture::runUntil([&] { return f.script->streamOpen(); });
        mainMs.push_back(threadCpuMs() - start);
        state.counters["sent_passages"] = double(f.session->turns().back().sentPassages.size());
    }
    state.counters["main_cpu_ms_p50"] = tarnix::bench::percentile(mainMs, 0.5);
    state.counters["main_cpu_ms_max"] = tarnix::bench::percentile(mainMs, 1.0);
}
BENCHMARK(BM_PrepareMainThread)->Unit(benchmark::kMillisecond)->Iterations(10);

std::vector<AssistSource> makeSources() {
    std::vector<AssistSource> sources;
    for (int i = 0; i < 20; ++i) {
        AssistSource s;
        s.id = Uuid::random();
        s.title = QStringLiteral("Source %1").arg(i);
        s.text = sourceText(i);
        sources.push_back(s);
    }
    return sources;
}

// The sources cut and numbered as the session does.
std::vector<PassageRetriever::SourcePassages> cut(const std::vector<AssistSource>& sources) {
    std::vector<PassageRetriever::SourcePassages> entries;
    int counter = 0;
    for (const AssistSource& s : sources)
        entries.push_back({s, PassageSegmenter::passages(s, segmentsOf(s), counter)});
    return entries;
}

// The worker's part of a question: segmenting, then selection and prompt.
void BM_PrepareWorker(benchmark::State& state) {
    const std::vector<AssistSource> sources = makeSources();
    std::size_t passages = 0;
    for (const auto& e : cut(sources)) passages += e.passages.size();
    state.counters["passages"] = double(passages);
    const QString question = QStringLiteral("When is the invoice payment due?");
    for (auto _ : state) {
        const std::vector<PassageRetriever::SourcePassages> entries = cut(sources);
        const qsizetype fixed = AssistPromptBuilder::fixedCost(question, {}, sources, false);
        const auto selection = PassageRetriever::select(entries, question, 24000 - fixed, {});
        benchmark::DoNotOptimize(
            AssistPromptBuilder::prompt(question, selection, sources, {}, 2048, false));
    }
}
BENCHMARK(BM_PrepareWorker)->Unit(benchmark::kMillisecond);

void BM_FitEstimate(benchmark::State& state) {
    const std::vector<AssistSource> sources = makeSources();
    const auto entries = cut(sources);
    const AssistBudget budget{24000, 2048};
    for (auto _ : state)
        benchmark::DoNotOptimize(
            AssistFitEstimate::describe(QStringLiteral("When is the invoice payment due?"), sources,
                                        entries, budget, false, {}, AssistPromptBuilderCost()));
}
BENCHMARK(BM_FitEstimate)->Unit(benchmark::kMillisecond);

}  // namespace
