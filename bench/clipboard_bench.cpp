// clipboard-bench: what the main thread pays for a huge clipboard while the
// clipboard history is on, on a real X server (DISPLAY; run it under
// xvfb-run or on a display of its own).
//
//   clipboard-bench [--megabytes N] [--history N]
//
// Another process (this program, run with --own N) copies N MB of text
// (default 200); the history, capturing as the program does, is told of the
// change and reads it. Reported: the main thread's longest stretch away from
// its event loop (a 1 ms timer's longest lateness) and its busy time (the
// lateness summed) from the copy until the capture came back and a second passed,
// the peak resident memory of this process (VmHWM, and its growth over the
// run) and what the history kept. Goals: longest stretch <= 50 ms, peak
// <= 200 MB.
//
// --history N first writes a clipboard.json of N entries of 1 MiB each (the
// most an entry holds; 200 fill the history): then the start (the file read
// while the main thread goes on), the first search of the history and a
// short copy recorded and saved are measured too.
#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>

#include "launcher/clipboard/clipboard_history.h"

namespace {

using Clock = std::chrono::steady_clock;
using tarnix::launcher::ClipboardHistory;

double ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// The main thread's longest stretch without turning to its event loop: a
// timer due every millisecond, the longest wait between its turns less that
// millisecond; and the busy time, the waits' sum beyond it.
class BusyClock {
  public:
    BusyClock() {
        beat_.setInterval(1);
        beat_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&beat_, &QTimer::timeout, [this] {
            const Clock::time_point now = Clock::now();
            const Clock::duration late = now - last_ - std::chrono::milliseconds(1);
            if (late > Clock::duration::zero()) {
                busy_ += late;
                longest_ = std::max(longest_, late);
            }
            last_ = now;
        });
    }
    void start() {
        busy_ = longest_ = {};
        last_ = Clock::now();
        beat_.start();
    }
    struct Measure {
        double busyMs, longestMs;
    };
    Measure stop() {
        beat_.stop();
        return {ms(busy_), ms(longest_)};
    }

  private:
    QTimer beat_;
    Clock::time_point last_;
    Clock::duration busy_{}, longest_{};
};

// A line of /proc/self/status in MiB (VmRSS, VmHWM).
double statusMiB(const char* key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(key, 0) == 0) return std::stod(line.substr(std::strlen(key))) / 1024.0;
    return 0;
}

// Runs the event loop until `done` holds, then `settle` longer.
template <class F>
void runUntil(F done, std::chrono::milliseconds settle) {
    while (!done()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    const auto end = Clock::now() + settle;
    while (Clock::now() < end) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
}

// The other program: owns the clipboard with `megabytes` MB of text until killed.
int own(int megabytes) {
    QByteArray text(megabytes * 1000 * 1000, 'x');
    for (qsizetype i = 79; i < text.size(); i += 80) text[i] = '\n';
    QGuiApplication::clipboard()->setText(QString::fromLatin1(text));
    text.clear();
    std::printf("ready\n");
    std::fflush(stdout);
    return QCoreApplication::exec();
}

}  // namespace

int main(int argc, char** argv) {
    int megabytes = 200;
    int historyEntries = 0;
    int ownMegabytes = 0;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--megabytes") == 0)
            megabytes = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--history") == 0)
            historyEntries = std::max(0, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--own") == 0)
            ownMegabytes = std::max(1, std::atoi(argv[++i]));
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    QGuiApplication app(argc, argv);
    if (ownMegabytes > 0) return own(ownMegabytes);

    QTemporaryDir folder;
    if (historyEntries > 0) {
        std::vector<tarnix::launcher::ClipboardEntry> entries;
        for (int i = 0; i < historyEntries; ++i) {
            std::string text(ClipboardHistory::kMaxTextBytes, char('a' + i % 26));
            text.replace(0, 12, "entry " + std::to_string(1000000 + i));
            entries.push_back({tarnix::settings::Uuid::random(), std::move(text),
                               std::chrono::system_clock::now() - std::chrono::minutes(i), false,
                               std::nullopt});
        }
        std::ofstream(folder.filePath("clipboard.json").toStdString(), std::ios::binary)
            << ClipboardHistory::encode(entries);
    }
    const double rssAtStart = statusMiB("VmRSS:");
    BusyClock busy;

    tarnix::launcher::QtPasteboard board;
    ClipboardHistory::Options options;
    options.folder = folder.path().toStdString();
    options.pasteboard = &board;
    busy.start();
    ClipboardHistory history(options);
    history.start();
    if (historyEntries > 0) {
        const auto searched = Clock::now();
        const std::size_t found = history.matching("entry 1000007").size();
        const double searchMs = ms(Clock::now() - searched);
        runUntil([&] { return history.loaded(); }, std::chrono::milliseconds(500));
        const BusyClock::Measure m = busy.stop();
        std::printf(
            "start with %d entries of 1 MiB: longest stretch %.1f ms, busy %.1f ms; "
            "first search %.1f ms (%zu found before the file was in), %zu entries "
            "loaded\n",
            historyEntries, m.longestMs, m.busyMs, searchMs, found, history.entries().size());
        const auto later = Clock::now();
        const std::size_t again = history.matching("entry 1000007").size();
        std::printf("a search of the loaded history: %.1f ms, %zu found\n",
                    ms(Clock::now() - later), again);
    }

    int captures = 0;
    QObject::connect(&history, &ClipboardHistory::captureFinished, [&] { ++captures; });
    QProcess owner;
    owner.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    busy.start();
    owner.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--own"), QString::number(megabytes)});
    runUntil([&] { return owner.waitForReadyRead(0) || owner.state() == QProcess::NotRunning; },
             std::chrono::milliseconds(0));
    if (owner.state() == QProcess::NotRunning) {
        std::fprintf(stderr, "clipboard-bench: the copying process did not start\n");
        return 1;
    }
    runUntil([&] { return captures > 0; }, std::chrono::milliseconds(1000));
    const BusyClock::Measure m = busy.stop();
    std::printf(
        "%d MB copied by another program: longest stretch %.1f ms, busy %.1f ms; "
        "%zu entries kept\n",
        megabytes, m.longestMs, m.busyMs, history.entries().size());

    if (historyEntries > 0) {
        busy.start();
        const int before = captures;
        QGuiApplication::clipboard()->setText(QStringLiteral("a short copy"));
        runUntil([&] { return captures > before; }, std::chrono::milliseconds(1000));
        const BusyClock::Measure s = busy.stop();
        std::printf("a short copy recorded and saved: longest stretch %.1f ms, busy %.1f ms\n",
                    s.longestMs, s.busyMs);
    }
    owner.kill();
    owner.waitForFinished();
    std::printf("resident memory: %.0f MiB at start, peak %.0f MiB (VmHWM)\n", rssAtStart,
                statusMiB("VmHWM:"));
    return 0;
}
