// assist_transcript_bench: the transcript's main-thread work while an answer
// streams, in a document with its layout (as a shown transcript has).
//
// - A 4,000-token answer (about 16,000 characters of Markdown with 150
//   citation marks) streamed at 60 Hz: each frame renders the turn and brings
//   the document in step. Goal: p99 of the last 60 frames ≤ 6 ms.
// - A 50-turn transcript, 49 turns finished (kept by id and revision) and the
//   last one streaming: a redraw costs at most 1 ms more than the streaming
//   turn alone. Reported as extra_ms_p99.
#include <benchmark/benchmark.h>

#include <QAbstractTextDocumentLayout>
#include <QGuiApplication>

#include <ctime>
#include <vector>

#include "assist/transcript/transcript_document.h"
#include "percentile.h"

using namespace tarnix::assist;

namespace {

QGuiApplication& app() {
    static int argc = 1;
    static char arg0[] = "assist_transcript_bench";
    static char* argv[] = {arg0, nullptr};
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Never deleted: torn down among the exit-time statics it would crash.
    static QGuiApplication* instance = new QGuiApplication(argc, argv);
    return *instance;
}

double threadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

constexpr int kPassages = 40;

std::vector<AssistPassage> sentPassages() {
    std::vector<AssistPassage> out;
    for (int i = 1; i <= kPassages; ++i) {
        AssistPassage p;
        p.id = QStringLiteral("P%1").arg(i);
        p.sourceTitle = QStringLiteral("Annual report");
        p.lineStart = i * 10;
        p.lineEnd = i * 10 + 8;
        p.text = QStringLiteral("Revenue in region %1 grew to %2 million, costs were %3 million.")
                     .arg(i)
                     .arg(100 + i)
                     .arg(40 + i);
        out.push_back(p);
    }
    return out;
}

// About `characters` of Markdown: headings, lists, emphasis, code spans, a
// fenced block, and a citation mark every ~105 characters.
QString answerText(int characters) {
    static const char* words[] = {"revenue", "grew", "in",      "the",     "region", "while",
                                  "costs",   "fell", "sharply", "because", "of",     "lower",
                                  "prices",  "and",  "better",  "terms",   "with",   "suppliers"};
    QString text;
    unsigned state = 2166136261u;
    int marks = 0;
    int line = 0;
    while (text.size() < characters) {
        ++line;
        if (line % 12 == 1) text += QStringLiteral("### Section %1\n").arg(line);
        if (line % 40 == 20) text += QStringLiteral("```\nregion  revenue\nnorth   101\n```\n");
        text += line % 3 == 0 ? QStringLiteral("- ") : QString();
        const qsizetype start = text.size();
        while (text.size() - start < 100) {
            state = state * 16777619u + 2654435761u;
            const QString word = QLatin1StringView(words[(state >> 8) % std::size(words)]);
            if ((state >> 4) % 17 == 0)
                text += QStringLiteral("**") + word + QStringLiteral("**");
            else if ((state >> 4) % 23 == 0)
                text += u'`' + word + u'`';
            else
                text += word;
            text += u' ';
        }
        text += QStringLiteral("to %1 million [P%2]")
                    .arg(100 + line % kPassages)
                    .arg(1 + marks++ % kPassages);
        if (line % 5 == 0) text += QStringLiteral(" [P%1]").arg(1 + marks++ % kPassages);
        text += QStringLiteral(".\n");
    }
    return text;
}

AssistTurn streamingTurn(const QString& answer) {
    AssistTurn turn;
    turn.id = Uuid::random();
    turn.question = QStringLiteral("How did the regions do this year?");
    turn.backend.provider = QStringLiteral("Ollama");
    turn.backend.model = QStringLiteral("llama3");
    turn.state = AssistTurn::State::streaming();
    turn.sentPassages = sentPassages();
    turn.prompt = AssistPrompt{};
    turn.answer = answer;
    return turn;
}

AssistTurn finishedTurn(int i) {
    AssistTurn turn = streamingTurn(answerText(2000));
    turn.question = QStringLiteral("Question %1").arg(i);
    turn.state = AssistTurn::State::complete();
    turn.citations.valid = {QStringLiteral("P1"), QStringLiteral("P2"), QStringLiteral("P3")};
    return turn;
}

// Streams `full` into the last turn at 60 Hz (a 4,000-token answer over
// about 10 s: ~27 characters a frame); the CPU time of each frame.
std::vector<double> stream(std::vector<AssistTurn> turns, const QString& full,
                           TranscriptDocument& shown) {
    QTextDocument& document = *shown.document();
    document.setTextWidth(700);
    const TranscriptPalette palette = TranscriptPalette::resolved(false, false);
    shown.show(turns, palette);
    document.documentLayout()->documentSize();
    std::vector<double> frames;
    constexpr int kFrames = 600;
    for (int f = 1; f <= kFrames; ++f) {
        AssistTurn& last = turns.back();
        last.answer = full.first(full.size() * f / kFrames);
        last.revision += 1;
        const double start = threadCpuMs();
        shown.show(turns, palette);
        document.documentLayout()->documentSize();
        frames.push_back(threadCpuMs() - start);
    }
    return frames;
}

std::vector<double> lastFrames(const std::vector<double>& frames, std::size_t n) {
    return {frames.end() - std::ptrdiff_t(std::min(n, frames.size())), frames.end()};
}

void BM_StreamedAnswerFrame(benchmark::State& state) {
    app();
    const QString full = answerText(16000);
    std::vector<double> end;
    for (auto _ : state) {
        TranscriptDocument shown;
        const std::vector<double> frames = stream({streamingTurn(QString())}, full, shown);
        const std::vector<double> tail = lastFrames(frames, 60);
        end.insert(end.end(), tail.begin(), tail.end());
    }
    state.counters["characters"] = double(full.size());
    state.counters["marks"] = double(full.count(QStringLiteral("[P")));
    state.counters["end_frame_ms_p50"] = tarnix::bench::percentile(end, 0.50);
    state.counters["end_frame_ms_p99"] = tarnix::bench::percentile(end, 0.99);
}
BENCHMARK(BM_StreamedAnswerFrame)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_FiftyTurnRedraw(benchmark::State& state) {
    app();
    const QString full = answerText(16000);
    std::vector<AssistTurn> turns;
    for (int i = 0; i < 49; ++i) turns.push_back(finishedTurn(i));
    turns.push_back(streamingTurn(QString()));
    std::vector<double> extra;
    std::vector<double> whole;
    for (auto _ : state) {
        TranscriptDocument many;
        TranscriptDocument one;
        const std::vector<double> withHistory = lastFrames(stream(turns, full, many), 60);
        const std::vector<double> alone = lastFrames(stream({turns.back()}, full, one), 60);
        for (std::size_t i = 0; i < withHistory.size(); ++i) {
            extra.push_back(withHistory[i] - alone[i]);
            whole.push_back(withHistory[i]);
        }
    }
    state.counters["redraw_ms_p99"] = tarnix::bench::percentile(whole, 0.99);
    state.counters["extra_ms_p50"] = tarnix::bench::percentile(extra, 0.50);
    state.counters["extra_ms_p99"] = tarnix::bench::percentile(extra, 0.99);
}
BENCHMARK(BM_FiftyTurnRedraw)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
