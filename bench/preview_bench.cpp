// tarnix-preview-bench: the preview pane, selection change to painted text.
//
//   tarnix-preview-bench [--runs N]
//
// Writes two source files of 200,000 characters (lines of code-like text)
// and a folder of 50 small files into a scratch folder, builds a preview pane
// (no debounce for the first measure) and measures the main thread's share
// of the work: the time the main thread is busy (between the event loop's
// wake-ups and its next wait, which the event dispatcher reports) from a
// selection change until the text host is filled and painted. The
// classification runs on the pane's worker pool and is not counted.
//
// Then it arrows down the 50 files as a list does (the designed 67 ms
// debounce, one show() per step without waiting) and reports the main
// thread's time per selection change. p50, p99 and maximum for both;
// --runs (default 100) selection changes for the first.
//
// Goals: p99 at most 50 ms for the first, at most 4 ms per step for the
// second. Runs with any Qt platform (offscreen by default).
#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "preview/ui/preview_pane.h"
#include "preview/ui/text_host.h"

namespace {

using Clock = std::chrono::steady_clock;

// The main thread's busy time, summed over the spans between the event
// dispatcher's awake() and its next aboutToBlock().
class BusyClock {
  public:
    BusyClock() {
        auto* d = QAbstractEventDispatcher::instance();
        QObject::connect(d, &QAbstractEventDispatcher::awake, [this] { awake_ = Clock::now(); });
        QObject::connect(d, &QAbstractEventDispatcher::aboutToBlock, [this] {
            if (awake_) busy_ += Clock::now() - *awake_;
            awake_.reset();
        });
    }
    // Starts a measure on the current (busy) span.
    void start() {
        busy_ = {};
        awake_ = Clock::now();
    }
    double stopMs() {
        if (awake_) busy_ += Clock::now() - *awake_;
        awake_ = Clock::now();
        return std::chrono::duration<double, std::milli>(busy_).count();
    }

  private:
    std::optional<Clock::time_point> awake_;
    Clock::duration busy_{};
};

QString writeSource(const QDir& dir, const QString& name, int characters) {
    QString text;
    for (int line = 0; text.size() < characters; ++line)
        text +=
            QStringLiteral("    auto value%1 = compute(input[%1], factor * %1) + offset; // step\n")
                .arg(line);
    text.truncate(characters);
    QFile f(dir.filePath(name));
    f.open(QIODevice::WriteOnly);
    f.write(text.toUtf8());
    return f.fileName();
}

void report(const char* what, std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    auto at = [&](double q) {
        return ms[std::min(ms.size() - 1, std::size_t(q * double(ms.size())))];
    };
    std::printf("%-44s n=%zu p50=%.2f ms p99=%.2f ms max=%.2f ms\n", what, ms.size(), at(0.5),
                at(0.99), ms.back());
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    int runs = 100;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--runs") == 0) runs = std::max(1, std::atoi(argv[++i]));

    QTemporaryDir scratch;
    const QDir dir(scratch.path());
    const QString a = writeSource(dir, QStringLiteral("a.cpp"), 200000);
    const QString b = writeSource(dir, QStringLiteral("b.cpp"), 200000);
    std::vector<QString> small;
    for (int i = 0; i < 50; ++i)
        small.push_back(writeSource(dir, QStringLiteral("f%1.cpp").arg(i), 4000));

    BusyClock busy;
    {
        tarnix::preview::PreviewPaneOptions options;
        options.debounceMs = 0;
        tarnix::preview::PreviewPane pane(std::move(options));
        pane.resize(560, 640);
        pane.show();
        std::vector<double> ms;
        for (int i = 0; i <= runs; ++i) {
            busy.start();
            pane.show(std::vector<QUrl>{QUrl::fromLocalFile(i % 2 ? b : a)});
            const std::uint64_t id = pane.previewId();
            while (pane.renderedPreviewId() != id) app.processEvents(QEventLoop::WaitForMoreEvents);
            pane.repaint();
            const double t = busy.stopMs();
            if (i > 0) ms.push_back(t);  // the first one warms the fonts and caches
        }
        report("selection change to painted 200,000 chars", ms);
    }
    {
        tarnix::preview::PreviewPane pane;  // the designed debounce
        pane.resize(560, 640);
        pane.show();
        std::vector<double> ms;
        for (int pass = 0; pass < 4; ++pass) {
            for (const QString& path : small) {
                busy.start();
                pane.show(std::vector<QUrl>{QUrl::fromLocalFile(path)});
                app.processEvents();
                ms.push_back(busy.stopMs());
            }
        }
        report("arrowing down 50 files, per step", ms);
    }
    return 0;
}
