// tarnix-highlight-bench: code colouring, request to coloured text.
//
//   tarnix-highlight-bench [--runs N]
//
// Builds a 200,000-character C++ file (the program's own sources, repeated)
// and a 200,000-character JSON file (an array of small records, indented),
// and colours each --runs times (default 30) as the preview does: on a
// worker thread through CodeHighlightService (highlight.js in its QJSEngine,
// the first 32,000 characters coloured, the rest plain), light and dark in
// turn, then the coloured text is put into a text host on the main thread.
//
// Reports, p50 / p99 / max: the worker's time (request to styled text), the
// main thread's time to show it, the sum (time to coloured text), and the
// longest the main thread's event loop went without a turn while the worker
// coloured (a 1 ms timer ticks; the longest gap between ticks).
//
// Goals: time to coloured text p99 at most 150 ms; no main-thread stall
// above 4 ms while the worker colours. The engine's start (once per
// process) is reported apart.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "preview/core/code_highlight.h"
#include "preview/ui/text_host.h"

#ifndef TARNIX_SOURCE_DIR
#define TARNIX_SOURCE_DIR "."
#endif

namespace {

using tarnix::preview::CodeHighlightService;
using tarnix::preview::StyledText;

QString cppSource(int characters) {
    QString sources;
    for (const char* name : {"preview/ui/text_host.cpp", "preview/core/code_highlight.cpp",
                             "preview/ui/preview_pane.cpp"}) {
        QFile f(QDir(QStringLiteral(TARNIX_SOURCE_DIR)).filePath(QString::fromLatin1(name)));
        if (f.open(QIODevice::ReadOnly)) sources += QString::fromUtf8(f.readAll());
    }
    if (sources.isEmpty()) sources = QStringLiteral("int main() { return 0; } // fallback\n");
    QString text;
    while (text.size() < characters) text += sources;
    text.truncate(characters);
    return text;
}

QString jsonSource(int characters) {
    QString text = QStringLiteral("[\n");
    for (int i = 0; text.size() < characters; ++i)
        text += QStringLiteral(
                    "  {\n    \"id\": %1,\n    \"name\": \"item %1\",\n    \"tags\": [\"a\", "
                    "\"b\"],\n    \"weight\": %2,\n    \"enabled\": %3,\n    \"parent\": null\n  "
                    "},\n")
                    .arg(i)
                    .arg(i * 1.5)
                    .arg(i % 2 ? QStringLiteral("true") : QStringLiteral("false"));
    text.truncate(characters);
    return text;
}

struct Series {
    std::vector<double> ms;
    void report(const char* what) {
        std::sort(ms.begin(), ms.end());
        auto at = [&](double q) {
            return ms[std::min(ms.size() - 1, std::size_t(q * double(ms.size())))];
        };
        std::printf("%-46s n=%zu p50=%.1f ms p99=%.1f ms max=%.1f ms\n", what, ms.size(), at(0.5),
                    at(0.99), ms.back());
    }
};

double msSince(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
}

void measure(QApplication& app, const char* name, const QString& source, const QString& language,
             int runs) {
    tarnix::preview::TextHostView host;
    host.resize(560, 640);
    host.QWidget::show();
    Series worker, apply, total, stall;
    for (int i = 0; i < runs; ++i) {
        host.show(source, false, false);
        app.processEvents();
        const auto start = std::chrono::steady_clock::now();
        std::atomic<bool> done{false};
        StyledText styled;
        std::thread job([&] {
            styled = CodeHighlightService::highlight(source, language, i % 2 == 1);
            done = true;
        });
        // The main thread keeps turning; the longest gap between its ticks
        // is the stall the colouring causes.
        double longest = 0;
        auto last = std::chrono::steady_clock::now();
        QTimer tick;
        tick.setInterval(1);
        QObject::connect(&tick, &QTimer::timeout, [&] {
            longest = std::max(longest, msSince(last));
            last = std::chrono::steady_clock::now();
        });
        tick.start();
        while (!done) app.processEvents(QEventLoop::WaitForMoreEvents, 5);
        tick.stop();
        job.join();
        const double workerMs = msSince(start);
        const auto applyStart = std::chrono::steady_clock::now();
        host.showAttributed(styled, false, true);
        host.repaint();
        const double applyMs = msSince(applyStart);
        worker.ms.push_back(workerMs);
        apply.ms.push_back(applyMs);
        total.ms.push_back(workerMs + applyMs);
        stall.ms.push_back(longest);
    }
    std::printf("%s (200,000 characters, %lld coloured):\n", name,
                static_cast<long long>(CodeHighlightService::kColouringLimit));
    worker.report("  colouring on the worker");
    apply.report("  showing it on the main thread");
    total.report("  time to coloured text");
    stall.report("  longest main-thread gap while colouring");
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    int runs = 30;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--runs") == 0) runs = std::max(1, std::atoi(argv[++i]));

    QElapsedTimer start;
    start.start();
    const StyledText warm =
        CodeHighlightService::highlight(QStringLiteral("int x;"), QStringLiteral("cpp"), false);
    CodeHighlightService::highlight(QStringLiteral("int x;"), QStringLiteral("cpp"), true);
    if (warm.runs.empty()) {
        std::fprintf(stderr, "highlight.js not found: run scripts/install-deps\n");
        return 1;
    }
    std::printf("engine start (load highlight.js, both themes): %lld ms\n",
                static_cast<long long>(start.elapsed()));
    measure(app, "C++", cppSource(200000), QStringLiteral("cpp"), runs);
    measure(app, "JSON", jsonSource(200000), QStringLiteral("json"), runs);
    return 0;
}
