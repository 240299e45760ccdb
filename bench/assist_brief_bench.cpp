// assist-brief-bench: the requirements check's brief reader.
//
// - a 50-page brief of 2,500 lines with 300 requirements (limits, file names
//   and types, sections, phrases, dates among prose) read whole (goal
//   ≤ 60 ms);
// - a 2,000-character unit of underscores and dashes (a form's blanks to
//   fill in) through every reader of a unit (goal ≤ 5 ms, never above 1 s).
#include <benchmark/benchmark.h>

#include <QString>

#include <unicode/locid.h>

#include <vector>

#include "assist/check/brief_reader.h"

namespace {

using tarnix::assist::AssistBriefReader;
using tarnix::assist::AssistCheckInput;
using tarnix::assist::AssistPageSpan;

// Picks one of six wordings by n % 6, so six consecutive numbers yield each kind once. arg fills
// every %1 in a wording: n = 1 gives both "part 1" and Surname_Part1.pdf. The last kind holds a
// line break and so takes two lines of the brief.
QString requirement(int n) {
    switch (n % 6) {
        case 0:
            return u"- Part %1: no more than 2,000 words, excluding references."_qs.arg(n);
        case 1:
            return u"- Submit part %1 as a PDF named Surname_Part%1.pdf by Friday 14 March 2025, 5pm."_qs
                .arg(n);
        case 2:
            return u"- Include a short Methods section in part %1."_qs.arg(n);
        case 3:
            return u"- Use the phrase “climate resilience” in part %1."_qs.arg(n);
        case 4:
            return u"- Part %1 takes between 8 and 10 pages."_qs.arg(n);
        default:
            return u"- Keep part %1 clear and\n  readable throughout."_qs.arg(n);
    }
}

AssistCheckInput brief() {
    AssistCheckInput input;
    std::vector<AssistPageSpan> pages;
    int next = 0;
    for (int page = 1; page <= 50; ++page) {
        AssistPageSpan span;
        span.number = page;
        span.range.location = input.text.size();
        QStringList lines{u"Section %1"_qs.arg(page), QString()};
        // The number runs on across pages, from 0 to 299, so each page gets one requirement of
        // each kind.
        for (int i = 0; i < 6; ++i) lines << requirement(next++);
        lines << QString();
        // Counts line breaks in the joined text rather than list items, because one requirement
        // spans two lines: the nine items present before padding make ten lines.
        const auto count = [&] { return lines.join(u'\n').count(u'\n') + 1; };
        // Each turn adds two lines, so a page grows from 10 to exactly 50 in 20 turns.
        while (count() < 50)
            lines << u"The background of this section is described in plain prose here"_qs
                  << u"and it runs on over several lines of ordinary text, as briefs do."_qs;
        while (count() > 50) lines.removeLast();
        input.text += lines.join(u'\n');
        // Measured before the separating line break is appended, so that break lies outside the
        // page's range.
        span.range.length = input.text.size() - span.range.location;
        input.text += u'\n';
        pages.push_back(span);
    }
    input.pages = pages;
    return input;
}

void BM_FiftyPageBrief(benchmark::State& state) {
    UErrorCode status = U_ZERO_ERROR;
    // ICU's default locale is process-wide; fixing it keeps locale-dependent reading from varying
    // with the machine's settings.
    icu::Locale::setDefault(icu::Locale("en_GB"), status);
    const AssistCheckInput input = brief();
    std::size_t requirements = 0;
    for (auto _ : state) {
        const auto b = AssistBriefReader::read(input, [] { return false; });
        requirements = b->requirements.size();
    }
    // This is the number the reader found, not the 300 written, so a change in what it recognises
    // shows up here.
    state.counters["requirements"] = double(requirements);
    state.counters["lines"] = double(tarnix::assist::AssistTextLines::lines(input.text).size());
}
BENCHMARK(BM_FiftyPageBrief)->Unit(benchmark::kMillisecond);

void BM_BlanksThroughEveryReader(benchmark::State& state) {
    QString unit = u"Name: "_qs;
    while (unit.size() < 2000) unit += u"____-___--_"_qs;
    // Six characters and 182 runs of 11 make 2,008, so the last eight are cut.
    unit.truncate(2000);
    for (auto _ : state) {
        benchmark::DoNotOptimize(AssistBriefReader::checks(unit, u"Structure"_qs));
        benchmark::DoNotOptimize(AssistBriefReader::isCued(unit));
        benchmark::DoNotOptimize(AssistBriefReader::isImperative(unit));
    }
}
BENCHMARK(BM_BlanksThroughEveryReader)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
