// hostile-input-bench: what the main thread pays for input made to hurt it.
//
//   hostile-input-bench [--only flood|markdown|text] [--runs N] [--seconds S]
//
// flood: an assistant session over the real Ollama backend and a loopback
// server that answers without end at wire speed (reading stops at the
// answer's limit and the turn fails as too long; the question is asked
// again in a new conversation, for S seconds, default 10), its transcript
// shown offscreen beside a question field. Every 5 ms a key press is posted to the field: the time
// from posting to the field handling it, p50 / p99 / max, and the resident
// memory's growth over the run (the most it reached less where it began).
// Goals: p99 ≤ 16 ms, growth ≤ 64 MB.
//
// markdown: the preview pane, selection change to painted, alternating
// between a Markdown file of 100,000 nested quotes and brackets and one with
// a table of 5,000 columns (both shown as source with a notice), and a
// 200 KiB README rendered: the main thread's busy time per selection (between
// the event loop's wake-ups and its waits) until the final view is painted,
// and the longest single stretch, p50 / p99 / max over --runs (default 20).
// Goal: nested file ≤ 50 ms.
//
// text: a 10 MB one-line JSON document put into the assistant's text view
// (editable, as a pasted context text is): the longest main-thread stretch
// from the update until the text is in place and painted, and the busy
// time. Goal: longest stretch ≤ 50 ms.
//
// Runs offscreen unless QT_QPA_PLATFORM says otherwise.
#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "assist/backends/live_backends.h"
#include "assist/session/assist_mode_store.h"
#include "assist/session/assist_session.h"
#include "assist/session/manual_session_clock.h"
#include "assist/session/scripted_backend.h"
#include "assist/ui/text_surface.h"
#include "assist/window/transcript_surface.h"
#include "preview/ui/markdown_host.h"
#include "preview/ui/preview_pane.h"
#include "testing/scripted_http_server.h"

namespace {

using Clock = std::chrono::steady_clock;
using tarnix::assist::AssistSession;

double ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// The main thread's busy time and its longest busy stretch, between the
// event dispatcher's awake() and its next aboutToBlock().
class BusyClock {
  public:
    BusyClock() {
        auto* d = QAbstractEventDispatcher::instance();
        awakeConnection_ = QObject::connect(d, &QAbstractEventDispatcher::awake,
                                            [this] { awake_ = Clock::now(); });
        blockConnection_ =
            QObject::connect(d, &QAbstractEventDispatcher::aboutToBlock, [this] { close(); });
    }
    ~BusyClock() {
        QObject::disconnect(awakeConnection_);
        QObject::disconnect(blockConnection_);
    }
    BusyClock(const BusyClock&) = delete;
    BusyClock& operator=(const BusyClock&) = delete;
    void start() {
        busy_ = longest_ = {};
        awake_ = Clock::now();
    }
    struct Measure {
        double busyMs, longestMs;
    };
    Measure stop() {
        close();
        awake_ = Clock::now();
        return {ms(busy_), ms(longest_)};
    }

  private:
    void close() {
        if (!awake_) return;
        const Clock::duration span = Clock::now() - *awake_;
        busy_ += span;
        longest_ = std::max(longest_, span);
        awake_.reset();
    }
    QMetaObject::Connection awakeConnection_, blockConnection_;
    std::optional<Clock::time_point> awake_;
    Clock::duration busy_{}, longest_{};
};

void report(const char* what, std::vector<double> values, const char* unit = "ms") {
    if (values.empty()) return;
    std::sort(values.begin(), values.end());
    const auto at = [&](double q) {
        return values[std::min(values.size() - 1, std::size_t(q * double(values.size())))];
    };
    std::printf("%-52s n=%zu p50=%.2f %s p99=%.2f %s max=%.2f %s\n", what, values.size(), at(0.5),
                unit, at(0.99), unit, values.back(), unit);
}

// The resident memory now, in MiB.
double residentMiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

// Records when each posted key press reaches the field.
class KeyLatency final : public QObject {
  public:
    explicit KeyLatency(QLineEdit& field) : field_(field) { field.installEventFilter(this); }
    void post() {
        posted_.push_back(Clock::now());
        QCoreApplication::postEvent(&field_, new QKeyEvent(QEvent::KeyPress, Qt::Key_A,
                                                           Qt::NoModifier, QStringLiteral("a")));
    }
    std::vector<double> latencies;

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::KeyPress && !posted_.empty()) {
            latencies.push_back(ms(Clock::now() - posted_.front()));
            posted_.pop_front();
            if (field_.text().size() > 200) field_.clear();
        }
        return false;
    }

  private:
    QLineEdit& field_;
    std::deque<Clock::time_point> posted_;
};

void flood(double seconds) {
    const std::string words(200, 'w');
    tarnix::testing::ScriptedHttpServer server(
        tarnix::testing::endlessDouble(true, {"llama3.2:latest"}, words + " "));
    tarnix::settings::AssistSettings assist;
    assist.localRuntime = tarnix::settings::AssistSettings::LocalRuntime::ollama;
    assist.ollamaURL = server.url();
    assist.ollamaModel = "llama3.2:latest";
    AssistSession session(
        std::make_shared<tarnix::assist::FixedSettingsBackends>(assist),
        std::make_shared<tarnix::assist::MemoryModeStore>(tarnix::assist::AssistMode::local),
        std::make_shared<tarnix::assist::ManualSessionClock>());

    QWidget window;
    window.resize(700, 800);
    auto* field = new QLineEdit(&window);
    field->setGeometry(10, 10, 680, 30);
    auto* transcript = new tarnix::assist::AssistTranscriptSurface(
        session, nullptr, [](const QUrl&) { return true; }, &window);
    transcript->setGeometry(10, 50, 680, 740);
    window.show();
    field->setFocus();
    KeyLatency keys(*field);
    QTimer typing;
    typing.setInterval(5);
    QObject::connect(&typing, &QTimer::timeout, [&] { keys.post(); });

    const double before = residentMiB();
    double most = before;
    int asked = 0, tooLong = 0;
    const Clock::time_point end = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                                     std::chrono::duration<double>(seconds));
    typing.start();
    while (Clock::now() < end) {
        // Each question a conversation of its own: the flood, not a
        // transcript of many floods, is measured.
        session.reset();
        session.addText(QStringLiteral("Hello"), tarnix::assist::AssistSourceKind::pasted());
        session.ask(QStringLiteral("What?"));
        ++asked;
        // Until the answer has ended and the transcript shows all of it.
        while ((session.activeTurnID() || transcript->isCatchingUp() ||
                transcript->renderedVersion() != session.transcriptVersion()) &&
               Clock::now() < end) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            most = std::max(most, residentMiB());
        }
        const auto& turn = session.turns().back();
        if (turn.state.error && turn.state.error->message.contains(u"was too long")) ++tooLong;
    }
    typing.stop();
    QCoreApplication::processEvents();
    std::printf("flood: %d questions asked, %d ended as too long\n", asked, tooLong);
    report("flood: key press posted to handled", keys.latencies);
    std::printf("flood: resident memory %.1f MiB at start, at most %.1f MiB (growth %.1f MiB)\n",
                before, most, most - before);
}

QString writeFile(const QDir& dir, const QString& name, const QByteArray& bytes) {
    QFile f(dir.filePath(name));
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
    return f.fileName();
}

void markdown(int runs) {
    QTemporaryDir scratch;
    const QDir dir(scratch.path());
    const QString nested = writeFile(dir, QStringLiteral("nested.md"),
                                     QByteArray(100'000, '>') + QByteArray(100'000, '['));
    QByteArray wide =
        QByteArray("| a ").repeated(5000) + "|\n" + QByteArray("|---").repeated(5000) + "|\n";
    while (wide.size() < 2'000'000) wide += QByteArray("| x ").repeated(5000) + "|\n";
    const QString table = writeFile(dir, QStringLiteral("table.md"), wide);
    QByteArray readme = "# Benchmark\n\n";
    while (readme.size() < 200 * 1024)
        readme +=
            "## Section\n\nSome *emphasis*, **strong** text and a [link](https://x.org).\n\n"
            "- [x] a task\n- an item\n\n| Name | Size |\n|---|---:|\n| a | 1 |\n\n"
            "```\ncode\n```\n\n> A quote.\n\n";
    const QString normal = writeFile(dir, QStringLiteral("readme.md"), readme);

    BusyClock busy;
    tarnix::preview::PreviewPaneOptions options;
    options.debounceMs = 0;
    tarnix::preview::PreviewPane pane(std::move(options));
    pane.resize(560, 640);
    pane.show();
    struct File {
        const char* what;
        QString path;
        std::vector<double> busy, longest;
    };
    std::vector<File> files = {
        {"markdown: nested 100,000 deep, to painted source", nested, {}, {}},
        {"markdown: table of 5,000 columns, to painted source", table, {}, {}},
        {"markdown: 200 KiB README, to painted rendering", normal, {}, {}}};
    for (int i = 0; i <= runs; ++i) {
        for (File& file : files) {
            busy.start();
            pane.show(std::vector<QUrl>{QUrl::fromLocalFile(file.path)});
            const std::uint64_t id = pane.previewId();
            // Painted is the final view: the source once refused, else the
            // rendered document once in place.
            while (pane.renderedPreviewId() != id || pane.markdownHost()->isRendering())
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            pane.repaint();
            const BusyClock::Measure m = busy.stop();
            if (i == 0) continue;  // the first warms the fonts and caches
            file.busy.push_back(m.busyMs);
            file.longest.push_back(m.longestMs);
        }
    }
    for (const File& file : files) {
        report(file.what, file.busy);
        report("  longest stretch", file.longest);
    }
}

void text() {
    QString line = QStringLiteral("[");
    for (int i = 0; line.size() < 10 * 1000 * 1000; ++i)
        line += QStringLiteral("{\"key%1\":\"value %1\",\"list\":[1,2,3]},").arg(i);
    line += u']';
    QWidget window;
    window.resize(600, 700);
    auto* view = new tarnix::assist::AssistTextSurface(&window);
    view->setGeometry(0, 0, 600, 700);
    window.show();
    QCoreApplication::processEvents();
    BusyClock busy;
    tarnix::assist::AssistTextContent content;
    content.contentID = QStringLiteral("source:bench:1");
    content.text = line;
    content.editable = true;
    content.onEdit = [](const QString&) {};
    busy.start();
    view->apply(content);
    while (view->isLoading()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    view->repaint();
    const BusyClock::Measure m = busy.stop();
    std::printf("text: 10 MB on one line, to painted: busy %.1f ms, longest stretch %.1f ms\n",
                m.busyMs, m.longestMs);
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::string only;
    int runs = 20;
    double seconds = 10;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--only") == 0)
            only = argv[++i];
        else if (std::strcmp(argv[i], "--runs") == 0)
            runs = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--seconds") == 0)
            seconds = std::max(1.0, std::atof(argv[++i]));
    }
    if (only.empty() || only == "text") text();
    if (only.empty() || only == "markdown") markdown(runs);
    if (only.empty() || only == "flood") flood(seconds);
    return 0;
}
