// assist_bench: the assistant's grounding on one large source, one core.
//
// A text of 2,097,152 UTF-16 units of mixed prose (English with accented
// words, some Japanese, lists and a few long unbroken lines; about 3,000
// passages) is segmented and numbered; a 12-word question selects passages
// for an 8,000-unit budget; the fit estimate runs the same selection; the
// whole text is measured in budget units; a 10 KB answer with 100 marks is
// checked against the passages.
//
// Goals: segmenting and numbering ≤ 40 ms; select ≤ 120 ms; describe ≤
// 130 ms; budgetLength ≤ 5 ms; the citation check ≤ 10 ms.
#include <benchmark/benchmark.h>

#include <QStringList>

#include <random>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "assist/sources/citation_parser.h"
#include "assist/sources/fit_estimate.h"
#include "assist/sources/passage_retriever.h"
#include "assist/sources/passage_segmenter.h"

using namespace tarnix::assist;

namespace {

constexpr qsizetype kUnits = 2'097'152;

QString prose() {
    static const char16_t* words[] = {
        u"the",      u"contract",  u"tenant",  u"landlord", u"notice", u"period",  u"payment",
        u"schedule", u"invoice",   u"amount",  u"café",     u"résumé", u"naïve",   u"Zürich",
        u"report",   u"quarterly", u"revenue", u"growth",   u"clause", u"section", u"東京",
        u"会議",     u"data",      u"table",   u"2024",     u"1,200",  u"12.5",    u"percent",
        u"customer", u"deliver",   u"within",  u"thirty",   u"days",   u"of",      u"and",
        u"to",       u"in",        u"for",     u"with",     u"shall"};
    std::mt19937 random(7);
    std::uniform_int_distribution<int> word(0, int(std::size(words)) - 1);
    QString text;
    text.reserve(kUnits + 2000);
    int paragraph = 0;
    while (text.size() < kUnits) {
        ++paragraph;
        const int lines = 5 + paragraph % 2;
        const bool longLine = paragraph % 97 == 0;
        for (int l = 0; l < lines; ++l) {
            const qsizetype width = longLine && l == 0 ? 3000 : 100 + (paragraph * 7 + l * 13) % 40;
            const qsizetype start = text.size();
            while (text.size() - start < width) {
                text += QString::fromUtf16(words[word(random)]);
                text += (text.size() - start) % 9 == 0 ? u". "_qs : u" "_qs;
            }
            text += u'\n';
        }
        text += u'\n';
    }
    text.truncate(kUnits);
    return text;
}

struct Fixture {
    AssistSource source;
    std::vector<PassageSegmenter::Segment> segments;
    std::vector<PassageRetriever::SourcePassages> entries;
    QString answer;
    std::unordered_set<QString> sent;
    std::unordered_map<QString, QString> texts;

    Fixture() {
        source.id = tarnix::settings::Uuid::random();
        source.title = u"Large.txt"_qs;
        source.text = prose();
        segments = PassageSegmenter::segment(source.text, std::nullopt);
        int nextID = 0;
        entries.push_back({source, PassageSegmenter::passages(source, segments, nextID)});
        // 10 KB of answer: 100 sentences with a number and a mark each.
        QStringList sentences;
        for (int i = 0; i < 100; ++i) {
            const int id = 1 + (i * 29) % nextID;
            sentences
                << u"The invoice of section "_qs + QString::number(i) +
                       u" names the amount and the notice period of the contract in full detail [P"_qs +
                       QString::number(id) + u"]."_qs;
        }
        answer = sentences.join(u' ');
        for (const AssistPassage& p : entries.front().passages) {
            sent.insert(p.id);
            texts.emplace(p.id, p.text);
        }
    }
};

const Fixture& fixture() {
    static const Fixture f;
    return f;
}

const QString kQuestion =
    u"What notice period does the contract give the tenant for the quarterly invoice payment schedule?"_qs;

class NoFixedCost : public AssistPromptCost {
  public:
    qsizetype fixedCost(const QString&, std::span<const AssistSource>, bool) const override {
        return 1500;
    }
};

void BM_SegmentAndNumber(benchmark::State& state) {
    const Fixture& f = fixture();
    for (auto _ : state) {
        int nextID = 0;
        auto passages = PassageSegmenter::passages(
            f.source, PassageSegmenter::segment(f.source.text, std::nullopt), nextID);
        benchmark::DoNotOptimize(passages);
    }
    state.counters["passages"] = double(f.segments.size());
}

void BM_Select(benchmark::State& state) {
    const Fixture& f = fixture();
    for (auto _ : state)
        benchmark::DoNotOptimize(PassageRetriever::select(f.entries, kQuestion, 8000, {}));
}

void BM_Describe(benchmark::State& state) {
    const Fixture& f = fixture();
    const NoFixedCost cost;
    const std::vector<AssistSource> sources{f.source};
    for (auto _ : state)
        benchmark::DoNotOptimize(AssistFitEstimate::describe(kQuestion, sources, f.entries,
                                                             {9500, 1024}, false, {}, cost));
}

void BM_BudgetLength(benchmark::State& state) {
    const Fixture& f = fixture();
    for (auto _ : state) benchmark::DoNotOptimize(PassageRetriever::budgetLength(f.source.text));
}

void BM_CitationCheck(benchmark::State& state) {
    const Fixture& f = fixture();
    for (auto _ : state) {
        benchmark::DoNotOptimize(CitationParser::validate(f.answer, f.sent));
        benchmark::DoNotOptimize(CitationParser::unsupportedIDs(f.answer, f.texts));
    }
    state.counters["answer_units"] = double(f.answer.size());
}

}  // namespace

BENCHMARK(BM_SegmentAndNumber)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Select)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Describe)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BudgetLength)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CitationCheck)->Unit(benchmark::kMillisecond);
