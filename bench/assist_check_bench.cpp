// assist-check-bench: the requirements check's draft checker.
//
// - a 50-page brief (300 requirements) checked against a 30,000-word draft
//   with headings (goal ≤ 120 ms);
// - `countWords` of 1 MB of prose (goal ≤ 8 ms);
// - a cancel set while a check runs: the time from setting it to the
//   checker's return (goal ≤ 10 ms), reported as "cancel_ms".
#include <benchmark/benchmark.h>

#include <QString>

#include <unicode/calendar.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "assist/check/draft_checker.h"

namespace {

using tarnix::assist::AssistCheckInput;
using tarnix::assist::AssistDraftChecker;

// Wordings are again chosen by n % 6, but here they refer to the draft's content. The word limit
// carries no number, so it recurs unchanged 50 times in the brief.
QString requirement(int n) {
    switch (n % 6) {
        case 0:
            return u"- No more than 30,000 words, excluding the references."_qs;
        case 1:
            return u"- Submit part %1 as a PDF named Surname_Part%1.pdf by Friday 14 March 2025, 5pm."_qs
                .arg(n);
        case 2:
            // The remainder keeps the number within the draft's headings, Section 0 to Section 39:
            // n = 44 asks for Section 4.
            return u"- Include a short Section %1 section."_qs.arg(n % 40);
        case 3:
            // The draft has "climate resilience" but never with a number after it, so this exact
            // phrase occurs nowhere in it.
            return u"- Use the phrase “climate resilience %1” in part %1."_qs.arg(n);
        case 4:
            return u"- Section %1: at most 900 words."_qs.arg(n % 40);
        default:
            return u"- Keep part %1 clear and readable throughout."_qs.arg(n);
    }
}

// Writes 50 parts of six requirements each, 300 in all, as plain text with no page spans set.
AssistCheckInput brief() {
    AssistCheckInput input;
    int next = 0;
    for (int page = 1; page <= 50; ++page) {
        input.text += u"Part %1\n\n"_qs.arg(page);
        for (int i = 0; i < 6; ++i) input.text += requirement(next++) + u'\n';
        input.text += u"\nThe background of this part is described in plain prose here.\n\n"_qs;
    }
    return input;
}

// 30,000 words in 40 sections and a reference list.
AssistCheckInput draft() {
    AssistCheckInput input;
    input.title = u"Draft"_qs;
    const QString sentence =
        u"The city plans for heat, floods and climate resilience with care. "_qs;
    for (int s = 0; s < 40; ++s) {
        input.text += u"# Section %1\n\n"_qs.arg(s);
        for (int p = 0; p < 6; ++p) {
            // The sentence has 11 words, so 11 sentences in 6 paragraphs give 726 words a section,
            // under the 900 asked for, and 29,040 over 40 sections, under the 30,000 limit.
            // Changing either loop can push the draft past a limit and alter the results.
            for (int i = 0; i < 11; ++i) input.text += sentence;
            input.text += u"\n\n"_qs;
        }
    }
    input.text += u"# References\n\n"_qs;
    for (int i = 0; i < 50; ++i)
        input.text += u"Author, A. (2020). A title of a paper. Journal.\n"_qs;
    return input;
}

void BM_BriefAgainstDraft(benchmark::State& state) {
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale("en_GB"), status);
    const AssistCheckInput b = brief();
    const AssistCheckInput d = draft();
    // createTimeZone hands its caller a new object to own, hence the unique_ptr, which must
    // outlive the checks that borrow it.
    const std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone("Europe/London"));
    std::size_t results = 0;
    for (auto _ : state) {
        const auto report = AssistDraftChecker::check(b, d, {}, icu::Calendar::getNow(), *zone,
                                                      [] { return false; });
        results = report->results.size();
    }
    state.counters["requirements"] = double(results);
    // Runs after the timed loop, so this count adds nothing to the measured time.
    state.counters["draft_words"] =
        double(*AssistDraftChecker::countWords(d.text, [] { return false; }));
}
BENCHMARK(BM_BriefAgainstDraft)->Unit(benchmark::kMillisecond);

void BM_CountWordsOneMegabyte(benchmark::State& state) {
    QString text;
    // QString stores UTF-16, two bytes a unit, so the megabyte is memory size: the loop stops at
    // 524,288 units or just past.
    while (text.size() * 2 < 1 << 20)
        text += u"Well-known words, don't 2,000 — and 日本語 too. "_qs;
    for (auto _ : state)
        benchmark::DoNotOptimize(AssistDraftChecker::countWords(text, [] { return false; }));
}
BENCHMARK(BM_CountWordsOneMegabyte)->Unit(benchmark::kMillisecond);

// The benchmark's own time also covers starting the thread and the work before the cancel; the
// delay itself is only in the counter.
void BM_Cancel(benchmark::State& state) {
    const AssistCheckInput b = brief();
    const AssistCheckInput d = draft();
    const std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone("Europe/London"));
    double worst = 0;
    for (auto _ : state) {
        std::atomic<bool> cancelled{false};
        std::atomic<int> polls{0};
        std::atomic<std::chrono::steady_clock::time_point::rep> setAt{0};
        // Waiting for 40 polls makes the cancel land inside a running check instead of before it.
        // The check has to poll at least that often, since the join below waits for this loop to
        // end.
        std::thread setter([&] {
            while (polls.load() < 40) std::this_thread::yield();
            // The time is stored before the flag, so a checker that sees the flag set is timed
            // from just before that moment.
            setAt = std::chrono::steady_clock::now().time_since_epoch().count();
            cancelled = true;
        });
        const auto report =
            AssistDraftChecker::check(b, d, {}, icu::Calendar::getNow(), *zone, [&] {
                ++polls;
                return cancelled.load();
            });
        // Read before the join, so the thread's ending is not counted.
        const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
        setter.join();
        benchmark::DoNotOptimize(report);
        // Keeps the slowest cancel, not the mean. With nanosecond ticks, a difference of 3,500,000
        // gives 3.5 ms. If the check returned before the flag was set, the difference is negative
        // and loses to the starting 0.
        if (setAt.load() != 0) worst = std::max(worst, double(now - setAt.load()) / 1e6);
    }
    state.counters["cancel_ms"] = worst;
}
BENCHMARK(BM_Cancel)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
