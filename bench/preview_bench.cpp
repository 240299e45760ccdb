// tarnix-preview-bench: the preview pane, selection change to painted text.
//
//   tarnix-preview-bench [--runs N]
//
// Writes two source files of 200,000 characters (lines of code-like text),
// two text files of 200,000 characters on one line, two 3000 × 2000 PNG
// photos and a folder of 50 small files into a scratch folder, builds a
// preview pane (no debounce for the first measures) and measures the main
// thread's share of the work: the time the main thread is busy (between the
// event loop's wake-ups and its next wait, which the event dispatcher
// reports) from a selection change until the host is filled and painted,
// alternating between the two files of a kind. The classification (and the
// photo's decode) runs on the pane's worker pool and is not counted.
//
// Then it arrows down the 50 files as a list does (the designed 67 ms
// debounce, one show() per step without waiting) and reports the main
// thread's time per selection change. p50, p99 and maximum for both;
// --runs (default 100) selection changes for the first.
//
// Goals: p99 at most 50 ms for each of the first three, at most 4 ms per
// step for the last. Runs with any Qt platform (offscreen by default).
#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPainter>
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

QString writeFile(const QDir& dir, const QString& name, const QString& text) {
    QFile f(dir.filePath(name));
    f.open(QIODevice::WriteOnly);
    f.write(text.toUtf8());
    return f.fileName();
}

QString writeSource(const QDir& dir, const QString& name, int characters) {
    QString text;
    for (int line = 0; text.size() < characters; ++line)
        text +=
            QStringLiteral("    auto value%1 = compute(input[%1], factor * %1) + offset; // step\n")
                .arg(line);
    text.truncate(characters);
    return writeFile(dir, name, text);
}

// One line of words, `characters` long, without a line break.
QString writeOneLine(const QDir& dir, const QString& name, int characters) {
    QString text;
    for (int word = 0; text.size() < characters; ++word)
        text += QStringLiteral("word%1 ").arg(word);
    text.truncate(characters);
    return writeFile(dir, name, text);
}

// A photo-sized PNG with a gradient and some shapes (not one flat colour,
// which would compress to nothing).
QString writePhoto(const QDir& dir, const QString& name, QColor tint) {
    QImage image(3000, 2000, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient gradient(0, 0, 3000, 2000);
    gradient.setColorAt(0, tint);
    gradient.setColorAt(1, Qt::black);
    p.fillRect(image.rect(), gradient);
    for (int i = 0; i < 200; ++i)
        p.fillRect((i * 97) % 2900, (i * 53) % 1900, 100, 100, QColor::fromHsv(i % 360, 200, 200));
    p.end();
    const QString path = dir.filePath(name);
    image.save(path);
    return path;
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

    const QString lineA = writeOneLine(dir, QStringLiteral("a.txt"), 200000);
    const QString lineB = writeOneLine(dir, QStringLiteral("b.txt"), 200000);
    const QString photoA = writePhoto(dir, QStringLiteral("a.png"), Qt::darkCyan);
    const QString photoB = writePhoto(dir, QStringLiteral("b.png"), Qt::darkYellow);

    BusyClock busy;
    // Selection change to painted preview, alternating between two files.
    const auto measure = [&](const char* what, const QString& first, const QString& second) {
        tarnix::preview::PreviewPaneOptions options;
        options.debounceMs = 0;
        tarnix::preview::PreviewPane pane(std::move(options));
        pane.resize(560, 640);
        pane.show();
        std::vector<double> ms;
        for (int i = 0; i <= runs; ++i) {
            busy.start();
            pane.show(std::vector<QUrl>{QUrl::fromLocalFile(i % 2 ? second : first)});
            const std::uint64_t id = pane.previewId();
            while (pane.renderedPreviewId() != id) app.processEvents(QEventLoop::WaitForMoreEvents);
            pane.repaint();
            const double t = busy.stopMs();
            if (i > 0) ms.push_back(t);  // the first one warms the fonts and caches
        }
        report(what, ms);
    };
    measure("selection change to painted 200,000 chars", a, b);
    measure("... 200,000 chars on one line", lineA, lineB);
    measure("... a 3000 x 2000 PNG photo", photoA, photoB);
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
