// tarnix-list-bench: the search panel's result list, measured and shown.
//
//   tarnix-list-bench [--runs N]
//       Refresh to pixels: each run hands the list 50 new file hits (sorted,
//       rows rebuilt, selection kept by identity) and paints every row into
//       an offscreen image, the way a keystroke's results reach the screen.
//       One warm-up pass, then N runs (default 1000); prints p50, p99 and
//       the maximum. Run it with QT_QPA_PLATFORM=offscreen.
//   tarnix-list-bench --show [--width W] [--end] [--shot FILE]
//       Shows the list with sample rows in a window W wide (default 720) for
//       a look under X, with the second row selected, or the last with
//       --end; with --shot, saves the window to FILE once the icons have
//       arrived and quits.
#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QTimer>

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "results/icon_cache.h"
#include "results/results_table.h"

namespace {

using tarnix::engine_client::Hit;
using tarnix::engine_client::Span;
using tarnix::launcher::LauncherRow;
using tarnix::panel::IconCache;
using tarnix::panel::ResultsTable;

const char* const kFolders[] = {
    "/home/ann/Documents/Projects/northwind", "/home/ann/Documents/Invoices/2024",
    "/home/ann/src/tarnix/app/panel",         "/home/ann/Pictures/Trips/Lisbon",
    "/home/ann/Music/Résumé recordings",      "/home/ann/Downloads"};
const char* const kNames[] = {"quarterly report.pdf", "invoice-0042.xlsx",
                              "results_table.cpp",    "IMG_2041.jpg",
                              "voice memo 😀.m4a",     "notes.md",
                              "budget 2024.numbers",  "報告書.docx",
                              "archive.tar.gz",       "README"};

// 50 hits of one refresh, drawn from 300 files (50 names in six folders):
// `round` varies the files, their scores and order, as successive
// keystrokes do; after six rounds every file has been shown once.
std::vector<Hit> sampleHits(int round) {
    std::vector<Hit> hits;
    for (int i = 0; i < 50; ++i) {
        Hit h;
        const std::string folder = kFolders[(i + round) % 6];
        const std::string name = kNames[i % 10];
        h.basename = i < 10 ? name : std::to_string(i) + " " + name;
        h.path = folder + "/" + h.basename;
        h.fileId = static_cast<std::uint32_t>(i + 1);
        h.score = static_cast<std::uint16_t>(1000 - ((i * 37 + round * 11) % 900));
        h.kind = 1;
        h.mtimeNs = 1700000000000000000LL + i;
        h.size = static_cast<std::uint64_t>(i) * 1000;
        h.spans = {Span{0, 0, 0, 3}, Span{2, 1, 6, 3}};
        if (i % 7 == 3) h.hitFlags |= tarnix::engine_client::kHitRecent;
        if (i % 11 == 5) h.hitFlags |= tarnix::engine_client::kHitContent;
        if (i % 13 == 4) h.flags |= 0x01;
        if (i == 6) h.lineageLine = "was budget-draft.numbers · renamed 2 days ago";
        if (i >= 48) h.hitFlags |= tarnix::engine_client::kHitDeleted;
        hits.push_back(std::move(h));
    }
    return hits;
}

int bench(int runs) {
    ResultsTable table(IconCache::shared());
    table.resize(720, 50 * 58 + 12);
    QImage frame(table.size(), QImage::Format_ARGB32_Premultiplied);
    const auto refresh = [&](int round) {
        table.apply({.hits = sampleHits(round)});
        frame.fill(Qt::transparent);
        QPainter painter(&frame);
        table.render(&painter, {}, {}, QWidget::DrawChildren);
    };
    for (int i = 0; i < 20; ++i) refresh(i);
    IconCache::shared().waitForLookups();
    std::vector<double> ms;
    std::vector<double> cpuMs;
    ms.reserve(static_cast<std::size_t>(runs));
    QElapsedTimer timer;
    const auto threadCpuNs = [] {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return static_cast<double>(t.tv_sec) * 1e9 + static_cast<double>(t.tv_nsec);
    };
    for (int i = 0; i < runs; ++i) {
        const auto hits =
            sampleHits(i);  // built outside the measurement, as the engine client does
        const double cpuStart = threadCpuNs();
        timer.start();
        table.apply({.hits = hits});
        frame.fill(Qt::transparent);
        {
            QPainter painter(&frame);
            table.render(&painter, {}, {}, QWidget::DrawChildren);
        }
        ms.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
        cpuMs.push_back((threadCpuNs() - cpuStart) / 1e6);
    }
    const auto report = [runs](const char* what, std::vector<double>& v) {
        std::sort(v.begin(), v.end());
        const auto at = [&](double q) {
            return v[std::min(v.size() - 1, static_cast<std::size_t>(q * v.size()))];
        };
        std::printf(
            "refresh of 50 rows + paint, %s: runs %d  p50 %.3f ms  p99 %.3f ms  max %.3f ms\n",
            what, runs, at(0.5), at(0.99), v.back());
    };
    report("wall", ms);
    report("main-thread CPU", cpuMs);
    return 0;
}

int show(const char* shotFile, int width, bool end) {
    auto* table = new ResultsTable(IconCache::shared());
    table->setAttribute(Qt::WA_DeleteOnClose);
    table->setWindowTitle(QStringLiteral("Tarnix result list"));
    table->resize(width, 560);
    LauncherRow app;
    app.id = "app.files";
    app.title = "Files";
    app.subtitle = "Application";
    app.symbol = "folder";
    app.accessory = "↩ Open";
    app.isRunning = true;
    LauncherRow calc;
    calc.id = "calc.result";
    calc.title = "= 1,234.5";
    calc.subtitle = "1000 + 234.5";
    calc.symbol = "equal";
    calc.accessory = "Return Copy";
    calc.badge = "Calculator";
    std::vector<Hit> hits = sampleHits(0);
    hits[0].spans = {Span{0, 0, 0, 9}, Span{1, 1, 0, 4}};
    Hit folder;
    folder.path = "/home/ann/Documents";
    folder.basename = "Documents";
    folder.kind = 2;
    folder.score = 990;
    hits.push_back(folder);
    table->apply({.hits = hits,
                  .suggestions = std::vector<LauncherRow>{calc, app},
                  .header = "Suggestions"});
    table->show();
    if (shotFile != nullptr) {
        QTimer::singleShot(1500, table, [table, shotFile, end] {
            if (end)
                table->select(static_cast<int>(table->rows().size()) - 1);
            else
                table->moveSelection(1, false);
            table->grab().save(QString::fromLocal8Bit(shotFile));
            QApplication::quit();
        });
    }
    return QApplication::exec();
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    int runs = 1000;
    bool showWindow = false;
    const char* shot = nullptr;
    int width = 720;
    bool end = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--show") == 0)
            showWindow = true;
        else if (std::strcmp(argv[i], "--shot") == 0 && i + 1 < argc)
            shot = argv[++i];
        else if (std::strcmp(argv[i], "--width") == 0 && i + 1 < argc)
            width = std::max(200, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--end") == 0)
            end = true;
        else {
            std::fprintf(
                stderr,
                "usage: tarnix-list-bench [--runs N] | --show [--width W] [--end] [--shot FILE]\n");
            return 2;
        }
    }
    return showWindow ? show(shot, width, end) : bench(runs);
}
