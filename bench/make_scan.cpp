// make-scan: a scanned PDF for the reading benchmarks.
//
//   make-scan FILE [--pages N]
//
// N A4 pages (default 12), each holding only a 2480 × 3508 grey picture (a
// page scanned at 300 ppi) of 60 printed lines, every page a different
// text; the PDF has no text layer, so every page goes to text recognition.
#include <QGuiApplication>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "printed_page.h"

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const char* file = nullptr;
    int pages = 12;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--pages") == 0 && i + 1 < argc)
            pages = std::atoi(argv[++i]);
        else if (argv[i][0] != '-' && file == nullptr)
            file = argv[i];
        else
            file = nullptr, i = argc;
    }
    if (file == nullptr || pages <= 0) {
        std::fprintf(stderr, "usage: make-scan FILE [--pages N]\n");
        return 2;
    }
    QPdfWriter writer(QString::fromLocal8Bit(file));
    writer.setResolution(72);
    writer.setPageSize(QPageSize(QPageSize::A4));
    QPainter painter(&writer);
    for (int page = 0; page < pages; ++page) {
        if (page > 0) writer.newPage();
        painter.drawImage(QRectF(0, 0, 595, 842),
                          tarnix::bench::printedPage({2480, 3508}, 38, 60, unsigned(page + 1)));
    }
    if (!painter.end()) {
        std::fprintf(stderr, "make-scan: %s could not be written\n", file);
        return 1;
    }
    std::printf("%d scanned pages in %s\n", pages, file);
    return 0;
}
