// assist-tools-bench: the Compare tool's foundations.
//
// Diff core with the compare model's work limit (60,000,000):
// - two 10,000-element id sequences with 1% of the elements changed (goal ≤ 5 ms);
// - two 200,000-token sequences with 1% changed (goal ≤ 40 ms);
// - 20,000 against 20,000 elements with nothing in common, which stops on the
//   work limit and reports one region (goal ≤ 300 ms).
// Each diff also reports its peak heap use above the inputs per element of
// the two inputs ("peak_B_per_elem", goal ≤ 64), counted by this program's
// own operator new.
// Tokens and lines of generated prose, in MB/s of the text as UTF-8 (goals:
// tokens ≥ 40 MB/s, line index ≥ 200 MB/s).
//
// Comparison builder, end to end (tables, diff, details, passages; goals):
// two 10,000-line texts with 1% of the lines changed, line by line (≤ 40 ms);
// two 1 MiB prose texts with 1% of the words changed, word by word
// (≤ 300 ms); two unrelated 10,000-line texts of long lines, whose in-line
// diffs stop on the shared budget (≤ 3 s); from setting the cancel flag to
// the builder returning (≤ 20 ms). The compare model's main-thread work per
// schedule() and per publication (≤ 1 ms each).
//
// Convert tool, one core (goals): format 6 MB of JSON with its output under
// the cap (≤ 80 ms); minify 20 MB (≤ 150 ms); a 50 MB input answers too large
// (≤ 200 ms, peak resident memory ≤ 40 MB above the input: "peak_MB_above");
// one object of 1,000,000 names (≤ 300 ms); a 100,000-row × 10-column CSV
// (about 6 MB) to Markdown (≤ 600 ms); clean-up and duplicate removal of
// 10 MB (≤ 150 ms each); sorting 200,000 lines (≤ 400 ms). The timestamps of
// a 1 MiB log holding 20,000 of them (≤ 250 ms); URL and Base64 coding of
// 8 MB (≥ 100 MB/s of input each way); the suggestion for a 10 MB text
// (≤ 300 ms); the convert model's main-thread work per schedule() and per
// publication (≤ 1 ms each).
#include <benchmark/benchmark.h>

#include <unicode/timezone.h>

#include <QString>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <new>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QDateTime>
#include <QThreadPool>

#include <chrono>
#include <thread>

#include "assist/common/read_cancellation.h"
#include "assist/compare_convert/compare_model.h"
#include "assist/compare_convert/comparison.h"
#include "assist/compare_convert/comparison_builder.h"
#include "assist/compare_convert/convert_model.h"
#include "assist/compare_convert/converter.h"
#include "assist/compare_convert/text_diff.h"
#include "assist/compare_convert/text_lines.h"

namespace {

// Live and peak heap bytes of the whole program. The benchmarks and the code
// they measure run on one thread.
std::int64_t gLive = 0;
std::int64_t gPeak = 0;

void* counted(std::size_t size) {
    // The size goes in front of the block so that delete can count it.
    void* raw = std::malloc(size + 16);
    if (!raw) throw std::bad_alloc();
    *static_cast<std::size_t*>(raw) = size;
    gLive += std::int64_t(size);
    if (gLive > gPeak) gPeak = gLive;
    return static_cast<char*>(raw) + 16;
}

void uncounted(void* p) {
    if (!p) return;
    char* raw = static_cast<char*>(p) - 16;
    gLive -= std::int64_t(*reinterpret_cast<std::size_t*>(raw));
    std::free(raw);
}

}  // namespace

void* operator new(std::size_t size) {
    return counted(size);
}
void* operator new[](std::size_t size) {
    return counted(size);
}
void operator delete(void* p) noexcept {
    uncounted(p);
}
void operator delete[](void* p) noexcept {
    uncounted(p);
}
void operator delete(void* p, std::size_t) noexcept {
    uncounted(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    uncounted(p);
}

namespace {

using tarnix::assist::AssistComparison;
using tarnix::assist::AssistTextLines;
using tarnix::assist::TextDiff;
using Ids = std::vector<TextDiff::Id>;

constexpr std::int64_t kWorkLimit = 60'000'000;

// A sequence drawn from a vocabulary with Zipf-like frequencies (as words of
// a text are), and a copy with `percent` of its elements changed: a third
// replaced, a third dropped, a third with a new element inserted before.
std::pair<Ids, Ids> editedPair(std::size_t n, std::size_t vocabulary, double percent,
                               std::uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::vector<double> weights(vocabulary);
    for (std::size_t k = 0; k < vocabulary; ++k) weights[k] = 1.0 / double(k + 1);
    std::discrete_distribution<std::size_t> word(weights.begin(), weights.end());
    Ids a(n);
    for (auto& x : a) x = TextDiff::Id(word(rng));
    Ids b;
    b.reserve(n + n / 50);
    std::uniform_real_distribution<double> roll(0, 100);
    TextDiff::Id fresh = TextDiff::Id(vocabulary) + 1;
    for (std::size_t i = 0; i < n; ++i) {
        const double r = roll(rng);
        if (r < percent / 3) continue;
        if (r < 2 * percent / 3) {
            b.push_back(fresh++);
            continue;
        }
        if (r < percent) b.push_back(fresh++);
        b.push_back(a[i]);
    }
    return {std::move(a), std::move(b)};
}

void runDiff(benchmark::State& state, const Ids& a, const Ids& b) {
    const std::function<bool()> never = [] { return false; };
    std::size_t regions = 0;
    double peakPerElement = 0;
    for (auto _ : state) {
        const std::int64_t before = gLive;
        gPeak = before;
        const auto result = TextDiff::diff(a, b, kWorkLimit, never);
        peakPerElement = double(gPeak - before) / double(a.size() + b.size());
        if (!result) throw std::runtime_error("diff cancelled");
        regions = result->regions.size();
        benchmark::DoNotOptimize(result->runs.data());
    }
    state.counters["regions"] = double(regions);
    state.counters["peak_B_per_elem"] = peakPerElement;
}

void BM_DiffIds10k(benchmark::State& state) {
    // Line ids: a larger vocabulary, many lines unique.
    const auto [a, b] = editedPair(10'000, 8'000, 1.0, 1);
    runDiff(state, a, b);
}
BENCHMARK(BM_DiffIds10k)->Unit(benchmark::kMillisecond);

void BM_DiffTokens200k(benchmark::State& state) {
    const auto [a, b] = editedPair(200'000, 30'000, 1.0, 2);
    runDiff(state, a, b);
}
BENCHMARK(BM_DiffTokens200k)->Unit(benchmark::kMillisecond);

void BM_DiffNothingInCommon20k(benchmark::State& state) {
    Ids a(20'000), b(20'000);
    for (std::size_t i = 0; i < a.size(); ++i)
        a[i] = TextDiff::Id(i % 50), b[i] = TextDiff::Id(100 + i % 50);
    runDiff(state, a, b);
}
BENCHMARK(BM_DiffNothingInCommon20k)->Unit(benchmark::kMillisecond);

// About `bytes` of English-like prose: words, numbers in several forms,
// punctuation, paragraphs.
QString prose(std::size_t bytes) {
    static const char* const words[] = {"the",
                                        "offer",
                                        "includes",
                                        "delivery",
                                        "within",
                                        "days",
                                        "of",
                                        "payment",
                                        "and",
                                        "a",
                                        "warranty",
                                        "covering",
                                        "parts",
                                        "labour",
                                        "don't",
                                        "e-mail",
                                        "state-of-the-art",
                                        "supplier",
                                        "invoice",
                                        "total",
                                        "amount",
                                        "1,234.56",
                                        "2024-01-05",
                                        "10:30",
                                        "3.5",
                                        "12%",
                                        "€40",
                                        "section",
                                        "4.2",
                                        "customer",
                                        "agrees",
                                        "to",
                                        "terms",
                                        "below"};
    std::mt19937_64 rng(7);
    QString text;
    text.reserve(qsizetype(bytes));
    std::size_t sentence = 0;
    while (std::size_t(text.size()) < bytes) {
        text += QString::fromUtf8(words[rng() % std::size(words)]);
        ++sentence;
        if (sentence % 12 == 0)
            text += (rng() % 4 == 0) ? QStringLiteral(".\n\n") : QStringLiteral(". ");
        else if (sentence % 7 == 0)
            text += QStringLiteral(", ");
        else
            text += u' ';
    }
    return text;
}

void BM_Tokens(benchmark::State& state) {
    const QString text = prose(1 << 20);
    const std::size_t bytes = std::size_t(text.toUtf8().size());
    for (auto _ : state) {
        auto tokens = AssistComparison::tokens(text, {0, text.size()}, false);
        benchmark::DoNotOptimize(tokens.data());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(bytes));
}
BENCHMARK(BM_Tokens)->Unit(benchmark::kMillisecond);

void BM_LineIndex(benchmark::State& state) {
    const QString text = prose(4 << 20);
    const std::size_t bytes = std::size_t(text.toUtf8().size());
    for (auto _ : state) {
        auto lines = AssistTextLines::lines(text);
        benchmark::DoNotOptimize(lines.data());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(bytes));
}
BENCHMARK(BM_LineIndex)->Unit(benchmark::kMillisecond);

using tarnix::assist::AssistConverter;

// A JSON array of records written with two-space indentation, about
// `units` long: formatting it again keeps its size.
QString jsonRecords(qsizetype units) {
    QString text = u"[\n"_qs;
    text.reserve(units + 256);
    for (int i = 0; text.size() < units; ++i) {
        if (i) text += u",\n"_qs;
        text += u"  {\n    \"id\": "_qs + QString::number(i) +
                u",\n    \"name\": \"item \\u00e9 "_qs + QString::number(i * 7) +
                u"\",\n    \"price\": 12.5e-1,\n    \"tags\": [\n      \"a\",\n      "
                u"true,\n      null\n    ]\n  }"_qs;
    }
    text += u"\n]"_qs;
    return text;
}

void runJson(benchmark::State& state, const QString& text, bool indent) {
    const std::optional<QStringView> indentation =
        indent ? std::optional<QStringView>(u"  ") : std::nullopt;
    bool shown = false;
    for (auto _ : state) {
        const auto result = AssistConverter::json(text, indentation);
        shown = result && result->output;
        benchmark::DoNotOptimize(result);
    }
    state.counters["shown"] = shown ? 1 : 0;
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(text.size()));
}

void BM_FormatJson6MB(benchmark::State& state) {
    runJson(state, jsonRecords(6'000'000), true);
}
BENCHMARK(BM_FormatJson6MB)->Unit(benchmark::kMillisecond);

void BM_MinifyJson20MB(benchmark::State& state) {
    runJson(state, jsonRecords(20'000'000), false);
}
BENCHMARK(BM_MinifyJson20MB)->Unit(benchmark::kMillisecond);

// Resident memory in kB from /proc/self/status ("VmRSS", "VmHWM").
std::int64_t statusKB(const std::string& field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field + ":", 0) == 0) return std::atoll(line.c_str() + field.size() + 1);
    return 0;
}

void BM_JsonTooLarge50MB(benchmark::State& state) {
    const QString text = jsonRecords(50'000'000);
    double above = 0;
    bool refused = false;
    for (auto _ : state) {
        // Resets the peak resident size to the current one.
        std::ofstream("/proc/self/clear_refs") << "5";
        const std::int64_t before = statusKB("VmRSS");
        const auto result = AssistConverter::json(text, std::nullopt);
        above = double(statusKB("VmHWM") - before) / 1024.0;
        refused = result && *result == AssistConverter::tooLarge();
    }
    state.counters["refused"] = refused ? 1 : 0;
    state.counters["peak_MB_above"] = above;
}
BENCHMARK(BM_JsonTooLarge50MB)->Unit(benchmark::kMillisecond);

void BM_JsonMillionNames(benchmark::State& state) {
    QString text = u"{"_qs;
    for (int i = 0; i < 1'000'000; ++i)
        text += (i ? u",\"key"_qs : u"\"key"_qs) + QString::number(i) + u"\":1"_qs;
    text += u'}';
    runJson(state, text, false);
}
BENCHMARK(BM_JsonMillionNames)->Unit(benchmark::kMillisecond);

void BM_CsvToMarkdown100kRows(benchmark::State& state) {
    QString text;
    std::mt19937_64 rng(11);
    for (int r = 0; r < 100'000; ++r) {
        for (int c = 0; c < 10; ++c) {
            if (c) text += u',';
            text += QString::number(10000 + rng() % 90000);
        }
        text += u'\n';
    }
    bool shown = false;
    for (auto _ : state) {
        const auto result = AssistConverter::table(text, AssistConverter::TableTarget::markdown);
        shown = result && result->output;
        benchmark::DoNotOptimize(result);
    }
    state.counters["shown"] = shown ? 1 : 0;
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(text.size()));
}
BENCHMARK(BM_CsvToMarkdown100kRows)->Unit(benchmark::kMillisecond);

// About `units` of prose lines with trailing spaces, CR LF endings and
// repeats.
QString untidyLines(qsizetype units) {
    const QString base = prose(std::size_t(units / 2));
    QString text;
    text.reserve(units + 64);
    const auto lines = base.split(u'\n');
    for (qsizetype i = 0; text.size() < units; ++i) {
        text += lines[i % lines.size()];
        text += (i % 3 == 0) ? u"  \r\n"_qs : u"\n"_qs;
    }
    return text;
}

void BM_CleanWhitespace10MB(benchmark::State& state) {
    const QString text = untidyLines(10'000'000);
    for (auto _ : state) benchmark::DoNotOptimize(AssistConverter::cleanWhitespace(text));
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(text.size()));
}
BENCHMARK(BM_CleanWhitespace10MB)->Unit(benchmark::kMillisecond);

void BM_UniqueLines10MB(benchmark::State& state) {
    const QString text = untidyLines(10'000'000);
    for (auto _ : state) benchmark::DoNotOptimize(AssistConverter::uniqueLines(text));
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(text.size()));
}
BENCHMARK(BM_UniqueLines10MB)->Unit(benchmark::kMillisecond);

void BM_SortLines200k(benchmark::State& state) {
    QString text;
    std::mt19937_64 rng(5);
    static const char16_t* const stems[] = {u"item",  u"Apple", u"apple", u"order",
                                            u"Zebra", u"café",  u"Ｂeta"};
    for (int i = 0; i < 200'000; ++i)
        text += QString::fromUtf16(stems[rng() % std::size(stems)]) +
                QString::number(rng() % 100000) + u" line\n"_qs;
    const icu::Locale english("en_US");
    for (auto _ : state) benchmark::DoNotOptimize(AssistConverter::sortLines(text, english));
}
BENCHMARK(BM_SortLines200k)->Unit(benchmark::kMillisecond);

using tarnix::assist::AssistCompareModel;
using tarnix::assist::AssistComparisonInput;
using tarnix::assist::AssistConversion;
using tarnix::assist::AssistConversionResult;
using tarnix::assist::AssistConvertModel;
using tarnix::assist::AssistSource;
using tarnix::assist::AssistToolWait;
using tarnix::assist::FixedSources;
using tarnix::assist::ReadCancellation;
using tarnix::settings::Uuid;
using Builder = AssistComparison::Builder;

// `lines` lines of about `width` characters of prose each, and a copy with
// `percent` of the lines changed (a word replaced), dropped or added.
std::pair<QString, QString> editedLines(int lines, int width, double percent, std::uint64_t seed) {
    const QString words = prose(std::size_t(lines) * std::size_t(width + 1)).simplified();
    QStringList a;
    for (qsizetype at = 0; at < words.size() && a.size() < lines; at += width)
        a.push_back(words.mid(at, width));
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> roll(0, 100);
    QStringList b;
    for (const QString& line : a) {
        const double r = roll(rng);
        if (r < percent / 3) continue;
        if (r < 2 * percent / 3) {
            b.push_back(line + u" changed"_qs);
            continue;
        }
        if (r < percent) b.push_back(u"an added line "_qs + QString::number(rng() % 1000));
        b.push_back(line);
    }
    return {a.join(u'\n'), b.join(u'\n')};
}

AssistComparisonInput comparisonInput(const QString& text) {
    return {Uuid::random(), u"text"_qs, 1, text, std::nullopt};
}

void runBuilder(benchmark::State& state, const QString& a, const QString& b,
                AssistComparison::Options options) {
    const AssistComparisonInput x = comparisonInput(a), y = comparisonInput(b);
    std::size_t changes = 0;
    for (auto _ : state) {
        Builder builder(x, y, options, Builder::kModelWorkLimit, [] { return false; });
        const auto c = builder.build();
        if (!c) throw std::runtime_error("comparison cancelled");
        changes = c->changes.size();
    }
    state.counters["changes"] = double(changes);
}

void BM_CompareLines10k(benchmark::State& state) {
    const auto [a, b] = editedLines(10'000, 70, 1.0, 11);
    runBuilder(state, a, b, {AssistComparison::Granularity::lines, false});
}
BENCHMARK(BM_CompareLines10k)->Unit(benchmark::kMillisecond);

void BM_CompareWords1MiB(benchmark::State& state) {
    const QString a = prose(1 << 20);
    // 1% of the words replaced.
    QStringList words = a.split(u' ');
    std::mt19937_64 rng(12);
    for (QString& w : words)
        if (rng() % 100 == 0) w = u"other"_qs;
    runBuilder(state, a, words.join(u' '), {AssistComparison::Granularity::words, false});
}
BENCHMARK(BM_CompareWords1MiB)->Unit(benchmark::kMillisecond);

// Two unrelated texts of `lines` lines of 1,000 characters each: every line
// is paired with the line at its place, and each pair's in-line diff is long.
std::pair<QString, QString> unrelatedLongLines(int lines = 10'000) {
    std::mt19937_64 rng(13);
    const auto text = [&](char16_t letter) {
        QString out;
        out.reserve(qsizetype(lines) * 1'001);
        for (int line = 0; line < lines; ++line) {
            QString l;
            while (l.size() < 1'000) l += QChar(letter) + QString::number(rng() % 100'000) + u' ';
            out += l.left(1'000) + u'\n';
        }
        return out;
    };
    QString a = text(u'a');
    return {a, text(u'b')};
}

// 10,000 lines is the goal's pair; 1,000 lines (all of them diffed within the
// budget) is a size small enough to count instructions under callgrind.
void BM_CompareUnrelatedLongLines(benchmark::State& state) {
    const auto [a, b] = unrelatedLongLines(int(state.range(0)));
    runBuilder(state, a, b, {AssistComparison::Granularity::lines, false});
}
BENCHMARK(BM_CompareUnrelatedLongLines)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Arg(10'000)
    ->Arg(1'000);

// From setting the flag to the builder's return, while it compares the paired
// lines of the pair above (manual time: only that stretch counts).
void BM_CompareCancel(benchmark::State& state) {
    const auto [a, b] = unrelatedLongLines();
    const AssistComparisonInput x = comparisonInput(a), y = comparisonInput(b);
    // The cancel comes halfway through a whole build, so it always meets a
    // build at work however fast the builder becomes.
    const auto started = std::chrono::steady_clock::now();
    {
        Builder builder(x, y, {AssistComparison::Granularity::lines, false},
                        Builder::kModelWorkLimit, ReadCancellation::poll(ReadCancellation::make()));
        benchmark::DoNotOptimize(builder.build());
    }
    const auto halfway = (std::chrono::steady_clock::now() - started) / 2;
    for (auto _ : state) {
        const auto flag = ReadCancellation::make();
        std::chrono::steady_clock::time_point returned;
        std::thread worker([&] {
            Builder builder(x, y, {AssistComparison::Granularity::lines, false},
                            Builder::kModelWorkLimit, ReadCancellation::poll(flag));
            benchmark::DoNotOptimize(builder.build());
            returned = std::chrono::steady_clock::now();
        });
        std::this_thread::sleep_for(halfway);
        const auto set = std::chrono::steady_clock::now();
        flag->cancel();
        worker.join();
        if (returned < set) {
            state.SkipWithError("the build ended before the cancel");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(returned - set).count());
    }
}
BENCHMARK(BM_CompareCancel)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

class BenchWait final : public AssistToolWait {
  public:
    void start(std::function<void()> fire) override { fire_ = std::move(fire); }
    void stop() override { fire_ = nullptr; }
    void fire() {
        auto f = std::move(fire_);
        fire_ = nullptr;
        if (f) f();
    }

  private:
    std::function<void()> fire_;
};

QCoreApplication& benchApp() {
    static int argc = 1;
    static char arg0[] = "assist-tools-bench";
    static char* argv[] = {arg0, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

AssistSource benchSource(const QString& text) {
    AssistSource s;
    s.id = Uuid::random();
    s.title = u"text"_qs;
    s.text = text;
    s.revision = 1;
    return s;
}

// schedule() after an edit: the key, the cancel of the waiting run, the copies.
void BM_CompareModelSchedule(benchmark::State& state) {
    benchApp();
    const auto [a, b] = editedLines(10'000, 70, 1.0, 14);
    FixedSources context;
    std::vector<AssistSource>& sources = context.sources;
    sources = {benchSource(a), benchSource(b)};
    auto wait = std::make_unique<BenchWait>();
    QThreadPool pool;
    AssistCompareModel model(std::move(wait), &pool);
    model.setSurroundings(&context);
    model.setActive(true);
    for (auto _ : state) {
        ++sources[1].revision;
        model.schedule();
    }
}
BENCHMARK(BM_CompareModelSchedule)->Unit(benchmark::kMicrosecond);

// The queued answer delivered and published (manual time: the builder's
// background work is not counted).
void BM_CompareModelPublish(benchmark::State& state) {
    benchApp();
    const auto [a, b] = editedLines(10'000, 70, 1.0, 15);
    FixedSources context;
    std::vector<AssistSource>& sources = context.sources;
    sources = {benchSource(a), benchSource(b)};
    auto owned = std::make_unique<BenchWait>();
    BenchWait* wait = owned.get();
    QThreadPool pool;
    AssistCompareModel model(std::move(owned), &pool);
    model.setSurroundings(&context);
    model.setActive(true);
    for (auto _ : state) {
        ++sources[1].revision;
        model.schedule();
        wait->fire();
        pool.waitForDone();
        const auto start = std::chrono::steady_clock::now();
        QCoreApplication::sendPostedEvents();
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (!model.comparison()) throw std::runtime_error("nothing published");
    }
}
BENCHMARK(BM_CompareModelPublish)->Unit(benchmark::kMicrosecond)->UseManualTime()->Iterations(20);

// About 1 MiB of log lines, 20,000 of them stamped: ISO 8601 with and
// without zones, Unix seconds and milliseconds, e-mail dates.
QString stampedLog() {
    QString out;
    out.reserve(1 << 20);
    std::mt19937_64 random(21);
    const qint64 base = 1'760'000'000;
    for (int k = 0; k < 20'000; ++k) {
        const qint64 t = base + k * 37;
        switch (k % 4) {
            case 0:
                out += QDateTime::fromSecsSinceEpoch(t, Qt::UTC).toString(Qt::ISODate);
                break;
            case 1:
                out += QString::number(t);
                break;
            case 2:
                out += QString::number(t * 1000 + qint64(random() % 1000));
                break;
            default:
                out += QDateTime::fromSecsSinceEpoch(t, Qt::UTC).toString(Qt::RFC2822Date);
                break;
        }
        out += u" worker-"_qs + QString::number(random() % 16) + u" handled request "_qs +
               QString::number(random() % 100000) + u" in 12 ms\n"_qs;
    }
    while (out.size() < (1 << 20)) out += u"idle, nothing to report\n"_qs;
    return out;
}

void BM_Timestamps1MiB(benchmark::State& state) {
    const QString log = stampedLog();
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone(u"Europe/Berlin"));
    for (auto _ : state) {
        const auto r = AssistConverter::timestamps(log, *zone);
        if (!r || !r->output) throw std::runtime_error("no timestamps");
        benchmark::DoNotOptimize(r);
    }
    state.SetBytesProcessed(state.iterations() * log.toUtf8().size());
}
BENCHMARK(BM_Timestamps1MiB)->Unit(benchmark::kMillisecond);

// 8 MB of text for the coders: a URL-ish mix of letters, spaces and
// escapes, or Base64 of prose.
QString codingText(bool escaped) {
    const QString words = prose(6'000'000);
    if (!escaped) return words.left(8'000'000);
    QString out;
    out.reserve(8'000'000);
    for (qsizetype i = 0; out.size() < 8'000'000; ++i) {
        const QChar c = words[i % words.size()];
        if (c == u' ')
            out += u"%20"_qs;
        else if (c == u',')
            out += u"%2C"_qs;
        else
            out += c;
    }
    return out;
}

void runCoding(benchmark::State& state, const QString& input,
               AssistConversionResult (*code)(const QString&)) {
    for (auto _ : state) benchmark::DoNotOptimize(code(input));
    state.SetBytesProcessed(state.iterations() * input.size());
}

// 7 MB whose spaces are written as "_", so that the encoded text stays
// under the cap and is written out.
void BM_EncodeUrl7MB(benchmark::State& state) {
    const QString text = codingText(false).left(7'000'000).replace(u' ', u'_');
    runCoding(state, text, &AssistConverter::encodeURL);
    if (!AssistConverter::encodeURL(text).output) throw std::runtime_error("over the cap");
}
BENCHMARK(BM_EncodeUrl7MB)->Unit(benchmark::kMillisecond);

void BM_DecodeUrl8MB(benchmark::State& state) {
    runCoding(state, codingText(true), &AssistConverter::decodeURL);
}
BENCHMARK(BM_DecodeUrl8MB)->Unit(benchmark::kMillisecond);

void BM_EncodeBase64_8MB(benchmark::State& state) {
    runCoding(state, codingText(false), &AssistConverter::encodeBase64);
}
BENCHMARK(BM_EncodeBase64_8MB)->Unit(benchmark::kMillisecond);

void BM_DecodeBase64_8MB(benchmark::State& state) {
    // Line-wrapped at 76 characters, as mail and PEM write it.
    const QString encoded =
        QString::fromLatin1(codingText(false).left(6'000'000).toUtf8().toBase64());
    QString wrapped;
    for (qsizetype i = 0; i < encoded.size(); i += 76) wrapped += encoded.mid(i, 76) + u'\n';
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone(u"UTC"));
    for (auto _ : state) {
        const AssistConversionResult r = AssistConverter::decodeBase64(wrapped, *zone);
        if (!r.output) throw std::runtime_error(r.summary.toStdString());
        benchmark::DoNotOptimize(r);
    }
    state.SetBytesProcessed(state.iterations() * wrapped.size());
}
BENCHMARK(BM_DecodeBase64_8MB)->Unit(benchmark::kMillisecond);

// A 10 MB text of prose lines that no rule takes until the last ones.
void BM_Suggestion10MB(benchmark::State& state) {
    const QString text = prose(10'000'000);
    for (auto _ : state) benchmark::DoNotOptimize(AssistConverter::suggestion(text));
}
BENCHMARK(BM_Suggestion10MB)->Unit(benchmark::kMillisecond);

// schedule() after an edit: the zone and locale read, the key, the cancel of
// the waiting run, the copy of the text.
void BM_ConvertModelSchedule(benchmark::State& state) {
    benchApp();
    FixedSources context;
    std::vector<AssistSource>& sources = context.sources;
    sources = {benchSource(stampedLog())};
    QThreadPool pool;
    AssistConvertModel model(std::make_unique<BenchWait>(), &pool);
    model.setSurroundings(&context);
    model.setActive(true);
    for (auto _ : state) {
        ++sources[0].revision;
        model.schedule();
    }
}
BENCHMARK(BM_ConvertModelSchedule)->Unit(benchmark::kMicrosecond);

// The queued answer delivered and published (manual time: the conversion's
// background work is not counted).
void BM_ConvertModelPublish(benchmark::State& state) {
    benchApp();
    FixedSources context;
    std::vector<AssistSource>& sources = context.sources;
    sources = {benchSource(stampedLog())};
    auto owned = std::make_unique<BenchWait>();
    BenchWait* wait = owned.get();
    QThreadPool pool;
    AssistConvertModel model(std::move(owned), &pool);
    model.setSurroundings(&context);
    model.setConversionChoice(AssistConversion::timestamps);
    model.setActive(true);
    for (auto _ : state) {
        ++sources[0].revision;
        model.schedule();
        wait->fire();
        pool.waitForDone();
        const auto start = std::chrono::steady_clock::now();
        QCoreApplication::sendPostedEvents();
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (!model.result()) throw std::runtime_error("nothing published");
    }
}
BENCHMARK(BM_ConvertModelPublish)->Unit(benchmark::kMicrosecond)->UseManualTime()->Iterations(20);

}  // namespace
