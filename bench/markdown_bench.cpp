// tarnix-markdown-bench: a Markdown file shown rendered, call to laid-out page.
//
//   tarnix-markdown-bench [--runs N] [--kib K]
//
// Builds a Markdown document of K KiB (default 200; the preview renders up
// to 1,500,000 bytes) from a section of headings, paragraphs with emphasis
// and links, a task list, a table and a fenced code block, repeated, and
// shows it --runs times (default 20) in a MarkdownHostView as the pane does:
// cmark-gfm parse and render and the document's HTML import on a worker,
// then its layout at the pane's width on the main thread. Reports p50 / p99
// / max of the whole show (call to laid-out page) and of the cmark-gfm step
// alone.
//
// Goal: a 200 KiB README shown in at most 250 ms at p99 (the main thread is
// busy for that time, as for any document view).
#include <QApplication>
#include <QElapsedTimer>
#include <QTextDocument>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "preview/core/markdown_render.h"
#include "preview/ui/local_text_browser.h"
#include "preview/ui/markdown_host.h"

namespace {

QString document(int kib) {
    const QString section = QStringLiteral(
        "## Section\n\nSome *emphasis*, **strong** text, `inline code` and a "
        "[link](https://example.org/page) in a paragraph long enough to wrap "
        "over a few lines of the preview's column.\n\n"
        "- [x] first task\n- [ ] second task\n- plain item\n\n"
        "| Name | Size | Kind |\n|---|---:|---|\n| a.txt | 12 | text |\n"
        "| b.png | 3400 | image |\n\n"
        "```cpp\nint main() {\n    return 0;\n}\n```\n\n> A quoted line.\n\n");
    QString text = QStringLiteral("# Benchmark\n\n");
    while (text.size() < kib * 1024) text += section;
    return text;
}

void report(const char* what, std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    const auto at = [&ms](double q) {
        return ms[std::min(ms.size() - 1, std::size_t(q * ms.size()))];
    };
    std::printf("%-22s p50 %7.2f ms  p99 %7.2f ms  max %7.2f ms\n", what, at(0.5), at(0.99),
                ms.back());
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 20;
    int kib = 200;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0)
            runs = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--kib") == 0)
            kib = std::max(1, std::atoi(argv[++i]));
    }
    QApplication app(argc, argv);
    const QString text = document(kib);
    tarnix::preview::MarkdownHostView host;
    host.resize(520, 640);
    std::vector<double> show, parse;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        const QString html = tarnix::preview::MarkdownRenderer::toHtml(text);
        parse.push_back(double(t.nsecsElapsed()) / 1e6);
        t.restart();
        host.show(text, false, QString());
        while (host.isRendering()) app.processEvents(QEventLoop::WaitForMoreEvents);
        host.browser()->document()->size();  // the layout the first paint needs
        show.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    std::printf("Markdown of %d KiB (%lld characters), %d runs\n", kib,
                static_cast<long long>(text.size()), runs);
    report("show (render + layout)", show);
    report("cmark-gfm to HTML", parse);
    return 0;
}
