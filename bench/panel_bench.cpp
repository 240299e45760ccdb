// tarnix-panel-bench: the search panel, keystroke to repainted list.
//
//   tarnix-panel-bench ROOT --app-support DIR [--runs N] [--each] [--during-start]
//                      [--query TEXT]...
//
// Builds the panel the way the program does (settings store, engine client
// over the snapshot in DIR, panel controller with its list), shows it, waits
// for the engine's start-up work to end (the reconcile walk, the compaction
// after it, the tables of the new snapshot: until the process idles;
// --during-start types as soon as the status says ready instead), then types each query letter by
// letter into the search field with QTest key events. Each keystroke is
// timed from the key event to the end of the first paint of the result
// list that shows the answer for the text typed so far (the engine's search
// runs inside the key event; its answer is applied on the next turn of the
// event loop and painted after it). One warm-up pass, then --runs passes
// (default 20); p50, p99 and maximum over all keystrokes, then the same of
// each stage (the engine's search, the rest of the key event, the hop to the
// published answer, the list taking it, the wait for its paint, the paint).
// --each adds the median and worst keystroke of every text typed.
//
// DIR should hold the snapshot an earlier `tarnix-bench walk ROOT
// --app-support DIR` left. Runs with any Qt platform (offscreen by default).
//
//   tarnix-panel-bench --launcher [--rows N] [--runs N] [--query TEXT]...
//
// The same in a launcher mode, without an engine: clipboard mode over a
// history of N entries (default 200) that all match, so every keystroke
// lists N rows; timed from the key event to the list's next paint. Before
// that, over a catalogue of 2,000 applications of its own: the first
// keystroke of a file search after start and after an application was
// installed (each once the catalogue's scan ended; goal 8 ms each).
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListView>
#include <QTest>
#include <QThreadPool>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine_client/engine_client.h"
#include "engine_client/stored_roots.h"
#include "launcher/catalogue/app_catalog.h"
#include "launcher/launcher_sources.h"
#include "panel/panel_controller.h"
#include "platform/apps/default_app.h"
#include "results/results_table.h"
#include "settings/settings_store.h"
#include "settings/user_paths.h"

namespace {

using Clock = std::chrono::steady_clock;
using tarnix::engine_client::EngineClient;

// Counts the paints of a widget, and notes when the last one began.
class PaintCounter final : public QObject {
  public:
    int paints = 0;
    Clock::time_point lastPaintStart;

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            ++paints;
            lastPaintStart = Clock::now();
        }
        return false;
    }
};

double msBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// One keystroke's stages, in milliseconds from the key event.
struct Keystroke {
    std::string typed;
    double total = 0;       // to the end of the list's paint with the answer
    double keyEvent = 0;    // the key event's own handling (the field, suggestions, the search)
    double engine = 0;      // the engine's own search time, inside the key event
    double published = 0;   // to the client publishing the answer (hop, records, enrichment)
    double applied = 0;     // to the list holding the answer
    double paintStart = 0;  // to the paint event that shows it
};

// A clipboard history whose every entry matches the benchmark's queries.
class BenchClipboard final : public tarnix::launcher::ClipboardSource {
  public:
    explicit BenchClipboard(int count) {
        for (int i = 0; i < count; ++i) {
            tarnix::launcher::ClipboardEntry e;
            e.id = tarnix::settings::Uuid::random();
            e.text = "entry " + std::to_string(i) +
                     ": the quarterly report and invoice notes, copied from the budget";
            e.copiedAt = std::chrono::system_clock::now() - std::chrono::minutes(i);
            e.sourceApp = "Text Editor";
            entries_.push_back(std::move(e));
        }
    }
    std::vector<tarnix::launcher::ClipboardEntry> matching(std::string_view query) const override {
        std::vector<tarnix::launcher::ClipboardEntry> out;
        for (const auto& e : entries_)
            if (e.text.str().find(query) != std::string::npos) out.push_back(e);
        return out;
    }

  private:
    std::vector<tarnix::launcher::ClipboardEntry> entries_;
};

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const std::size_t i = std::min(
        v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5));
    return v[i];
}

// The process's CPU time so far, in milliseconds.
double cpuMilliseconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    auto ms = [](const timeval& t) {
        return double(t.tv_sec) * 1000.0 + double(t.tv_usec) / 1000.0;
    };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// The status says ready as soon as the snapshot is mapped, while the
// start-up reconcile walk, the compaction after it and the tables of the new
// snapshot still run on the engine's threads; keystrokes timed meanwhile
// measure the searches against that work. Waits until the whole process has
// used under 5 % of a core for a second.
bool waitUntilIdle(std::chrono::milliseconds limit) {
    const Clock::time_point deadline = Clock::now() + limit;
    int quietSlices = 0;
    while (Clock::now() < deadline) {
        const double cpuBefore = cpuMilliseconds();
        const Clock::time_point before = Clock::now();
        QTest::qWait(250);
        const double share = (cpuMilliseconds() - cpuBefore) / msBetween(before, Clock::now());
        quietSlices = share < 0.05 ? quietSlices + 1 : 0;
        if (quietSlices >= 4) return true;
    }
    return false;
}

// The catalogue's desktop entries: `count` applications in `folder`.
void writeApplications(const QString& folder, int from, int count) {
    QDir().mkpath(folder);
    for (int i = from; i < from + count; ++i) {
        QFile file(folder + QStringLiteral("/bench.app%1.desktop").arg(i));
        if (!file.open(QIODevice::WriteOnly)) continue;
        file.write(QStringLiteral("[Desktop Entry]\nType=Application\nName=Bench Tool %1\n"
                                  "Keywords=report;invoice;notes%1;\nExec=/bin/true\n")
                       .arg(i)
                       .toUtf8());
    }
}

// Until the catalogue's scan with a new list has ended and its candidates
// were folded off the main thread, as a user's first keystroke finds it.
bool waitForCatalogue(std::uint64_t after) {
    tarnix::launcher::AppCatalog& catalogue = tarnix::launcher::AppCatalog::shared();
    const bool scanned = QTest::qWaitFor(
        [&] { return catalogue.generation() > after && !catalogue.scanning(); }, 30000);
    QThreadPool::globalInstance()->waitForDone();
    return scanned;
}

// One keystroke into the field: key event to the list's next paint, in ms.
double timedKeystroke(QLineEdit* field, PaintCounter& counter, char key) {
    const int paintsBefore = counter.paints;
    const Clock::time_point start = Clock::now();
    QTest::keyClick(field, key);
    const Clock::time_point deadline = start + std::chrono::seconds(5);
    while (counter.paints == paintsBefore && Clock::now() < deadline)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    return msBetween(start, Clock::now());
}

}  // namespace

// Keystrokes in clipboard mode with `rows` matching entries: key event to
// the list's next paint.
int launcherBench(int rows, int runs, std::vector<QString> queries) {
    if (queries.empty())
        queries = {QStringLiteral("clip report"), QStringLiteral("clip invoice notes")};
    tarnix::settings::UserPaths paths = tarnix::settings::UserPaths::current();
    const QString dir = QDir::tempPath() + "/tarnix-panel-bench-" +
                        QString::number(QCoreApplication::applicationPid());
    QDir().mkpath(dir);
    paths.appSupportDir = dir.toStdString();
    // A catalogue of 2,000 applications of the bench's own, scanned at start.
    const QString applications = dir + QStringLiteral("/data/applications");
    writeApplications(applications, 0, 2000);
    qputenv("XDG_DATA_HOME", (dir + QStringLiteral("/data")).toUtf8());
    qputenv("XDG_DATA_DIRS", (dir + QStringLiteral("/none")).toUtf8());
    tarnix::settings::SettingsStore store(paths.appSupportDir + "/bench-settings.json", paths,
                                          [](std::string_view) {});
    store.update([](tarnix::settings::Settings& s) { s.clipboardHistory = true; });
    BenchClipboard history(rows);
    tarnix::panel::PanelController::Options c;
    c.store = &store;
    c.dismissOnClickOutside = false;
    c.launcherSources.clipboard = &history;
    tarnix::panel::PanelController controller(std::move(c));
    controller.show();
    QTest::qWait(50);
    QLineEdit* field = controller.searchField();
    PaintCounter counter;
    controller.resultsTable()->tableView()->viewport()->installEventFilter(&counter);

    // The first keystroke of a file search after start, then after an
    // application was installed; the suggestions need the whole catalogue.
    const bool started = waitForCatalogue(0);
    const double afterStart = timedKeystroke(field, counter, 'f');
    controller.replaceQuery(QString());
    const std::uint64_t before = tarnix::launcher::AppCatalog::shared().generation();
    writeApplications(applications, 2000, 1);
    const bool changed = waitForCatalogue(before);
    const double afterChange = timedKeystroke(field, counter, 'f');
    controller.replaceQuery(QString());
    if (!started || !changed)
        std::printf("the catalogue did not %s within 30 s\n", started ? "change" : "load");
    std::printf(
        "first file-search keystroke to repainted list: after start %.2f ms, after a catalogue "
        "change %.2f ms (%zu applications)\n",
        afterStart, afterChange, tarnix::launcher::AppCatalog::shared().apps().size());

    std::vector<double> times;
    int missed = 0;
    for (int run = -1; run < runs; ++run) {  // run -1 warms up
        for (const QString& query : queries) {
            controller.replaceQuery(QString());
            QCoreApplication::processEvents();
            for (qsizetype i = 0; i < query.size(); ++i) {
                const int paintsBefore = counter.paints;
                const Clock::time_point start = Clock::now();
                QTest::keyClick(field, query[i].toLatin1());
                const Clock::time_point deadline = start + std::chrono::seconds(5);
                while (counter.paints == paintsBefore && Clock::now() < deadline)
                    QCoreApplication::processEvents(QEventLoop::AllEvents);
                const double ms =
                    std::chrono::duration<double, std::milli>(Clock::now() - start).count();
                if (counter.paints == paintsBefore)
                    ++missed;
                else if (run >= 0 && !controller.launcherMode().isFiles())
                    times.push_back(ms);
            }
        }
    }
    std::printf(
        "launcher keystroke to repainted list (%d rows), %zu keystrokes: p50 %.2f ms, p99 %.2f ms, "
        "max %.2f ms; %d without a paint within 5 s\n",
        rows, times.size(), percentile(times, 0.5), percentile(times, 0.99),
        times.empty() ? 0.0 : *std::max_element(times.begin(), times.end()), missed);
    controller.tearDown();
    QDir(dir).removeRecursively();
    return 0;
}

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::string root, appSupport;
    int runs = 20;
    int launcherRows = 0;  // 0: a file search
    bool each = false;
    bool duringStart = false;
    std::vector<QString> queries;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--launcher"))
            launcherRows = launcherRows ? launcherRows : 200;
        else if (!std::strcmp(argv[i], "--rows") && i + 1 < argc)
            launcherRows = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--app-support") && i + 1 < argc)
            appSupport = argv[++i];
        else if (!std::strcmp(argv[i], "--runs") && i + 1 < argc)
            runs = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--during-start"))
            duringStart = true;
        else if (!std::strcmp(argv[i], "--each"))
            each = true;
        else if (!std::strcmp(argv[i], "--query") && i + 1 < argc)
            queries.push_back(QString::fromUtf8(argv[++i]));
        else
            root = argv[i];
    }
    if (launcherRows > 0) return launcherBench(launcherRows, runs, queries);
    if (root.empty() || appSupport.empty()) {
        std::fprintf(
            stderr,
            "usage: tarnix-panel-bench ROOT --app-support DIR [--runs N] [--each] [--during-start] "
            "[--query TEXT]...\n");
        return 2;
    }
    if (queries.empty())
        queries = {QStringLiteral("report.pdf"), QStringLiteral("invoice 20"),
                   QStringLiteral("budget.xls")};

    tarnix::settings::UserPaths paths = tarnix::settings::UserPaths::current();
    paths.appSupportDir = appSupport;
    tarnix::settings::SettingsStore store(paths.appSupportDir + "/bench-settings.json", paths,
                                          [](std::string_view) {});
    store.update([&](tarnix::settings::Settings& s) {
        s.roots = {{"bench", root, true, false, std::nullopt}};
        s.indexHiddenFiles = true;
    });
    tarnix::engine_client::StoredRoots roots;
    EngineClient::Options o;
    o.store = &store;
    o.followSaves = true;
    o.roots = &roots;
    o.appSupport = paths.appSupportDir;
    o.home = paths.home;
    EngineClient engine(std::move(o));
    if (!engine.engine()) {
        std::fprintf(stderr, "no engine: %s\n", engine.status().message.c_str());
        return 1;
    }
    const bool ready = QTest::qWaitFor(
        [&] { return engine.status().state == tarnix::engine_client::TarnixIndexState::ready; },
        600'000);
    if (!ready) {
        std::fprintf(stderr, "the engine never became ready: %s\n",
                     engine.status().message.c_str());
        return 1;
    }
    std::printf("engine ready: %u items\n", engine.status().fileCount);
    if (!duringStart) {
        const Clock::time_point settleStart = Clock::now();
        if (!waitUntilIdle(std::chrono::minutes(10))) {
            std::fprintf(stderr, "the engine's start-up work never ended\n");
            return 1;
        }
        std::printf("start-up work ended after %.1f s more\n",
                    msBetween(settleStart, Clock::now()) / 1000.0);
    }
    std::fflush(stdout);

    // When the client publishes an answer: connected before the controller,
    // so this runs before the list takes it.
    Clock::time_point publishedAt;
    QObject::connect(&engine, &EngineClient::hitsChanged, &engine,
                     [&] { publishedAt = Clock::now(); });

    tarnix::panel::PanelController::Options c;
    c.engine = &engine;
    c.store = &store;
    c.dismissOnClickOutside = false;
    // The footer names the selected file's application, as in the program.
    c.defaultApplication =
        [](const std::string& path) -> std::optional<tarnix::panel::DefaultApplication> {
        const auto app = tarnix::platform::defaultAppForFile(path);
        if (!app) return std::nullopt;
        return tarnix::panel::DefaultApplication{
            QString::fromStdString(app->name),
            QIcon::fromTheme(QString::fromStdString(app->iconName))};
    };
    tarnix::panel::PanelController controller(std::move(c));
    controller.show();
    QTest::qWait(50);
    QLineEdit* field = controller.searchField();
    QWidget* viewport = controller.resultsTable()->tableView()->viewport();
    PaintCounter counter;
    viewport->installEventFilter(&counter);

    // When the list has taken an answer: the paint count at that moment (the
    // controller's own handler, connected first, has applied it by then).
    int paintsAtAnswer = -1;
    std::string answeredQuery;
    Clock::time_point answeredAt, answerPublishedAt;
    QObject::connect(&engine, &EngineClient::hitsChanged, &engine, [&] {
        paintsAtAnswer = counter.paints;
        answeredQuery = engine.lastQuery();
        answeredAt = Clock::now();
        answerPublishedAt = publishedAt;
    });

    std::vector<Keystroke> strokes;
    int missed = 0;
    for (int run = -1; run < runs; ++run) {  // run -1 warms up
        for (const QString& query : queries) {
            controller.replaceQuery(QString());
            QCoreApplication::processEvents();
            for (qsizetype i = 0; i < query.size(); ++i) {
                const std::string typed = query.left(i + 1).toStdString();
                answeredQuery.clear();
                paintsAtAnswer = -1;
                const Clock::time_point start = Clock::now();
                QTest::keyClick(field, query[i].toLatin1());
                const Clock::time_point keyHandled = Clock::now();
                // The answer for this text, then the list's paint with it.
                const Clock::time_point deadline = start + std::chrono::seconds(5);
                bool done = false;
                while (!done && Clock::now() < deadline) {
                    QCoreApplication::processEvents(QEventLoop::AllEvents);
                    done = answeredQuery == typed && counter.paints > paintsAtAnswer;
                }
                const Clock::time_point end = Clock::now();
                if (!done) {
                    ++missed;
                } else if (run >= 0) {
                    Keystroke k;
                    k.typed = typed;
                    k.total = msBetween(start, end);
                    k.keyEvent = msBetween(start, keyHandled);
                    if (!engine.queryTimesMilliseconds().empty())
                        k.engine = engine.queryTimesMilliseconds().back();
                    k.published = msBetween(start, answerPublishedAt);
                    k.applied = msBetween(start, answeredAt);
                    k.paintStart = msBetween(start, counter.lastPaintStart);
                    strokes.push_back(std::move(k));
                }
            }
        }
    }
    auto stage = [&](auto value) {
        std::vector<double> v;
        for (const Keystroke& k : strokes) v.push_back(value(k));
        return v;
    };
    std::vector<double> times = stage([](const Keystroke& k) { return k.total; });
    std::printf(
        "keystroke to repainted list, %zu keystrokes (%d runs of %zu queries): p50 %.2f ms, p99 "
        "%.2f ms, "
        "max %.2f ms; %d without an answer or paint within 5 s\n",
        times.size(), runs, queries.size(), percentile(times, 0.5), percentile(times, 0.99),
        times.empty() ? 0.0 : *std::max_element(times.begin(), times.end()), missed);
    std::vector<double> toAnswer = stage([](const Keystroke& k) { return k.applied; });
    std::printf("  of which key event to the list holding the answer: p50 %.2f ms, p99 %.2f ms\n",
                percentile(toAnswer, 0.5), percentile(toAnswer, 0.99));
    std::vector<double> engineOwn = stage([](const Keystroke& k) { return k.engine; });
    std::printf("  the engine's own search time: p50 %.2f ms, p99 %.2f ms\n",
                percentile(engineOwn, 0.5), percentile(engineOwn, 0.99));
    // Each stage on its own, so the share of each shows.
    struct Stage {
        const char* name;
        double (*value)(const Keystroke&);
    };
    const Stage stages[] = {
        {"engine search", [](const Keystroke& k) { return k.engine; }},
        {"rest of the key event", [](const Keystroke& k) { return k.keyEvent - k.engine; }},
        {"key event to published answer",
         [](const Keystroke& k) { return k.published - k.keyEvent; }},
        {"published to the list holding it",
         [](const Keystroke& k) { return k.applied - k.published; }},
        {"list holding it to its paint",
         [](const Keystroke& k) { return k.paintStart - k.applied; }},
        {"the paint", [](const Keystroke& k) { return k.total - k.paintStart; }},
    };
    std::printf("  stages (p50 / p99 / max ms):\n");
    for (const Stage& st : stages) {
        std::vector<double> v = stage(st.value);
        const double max = v.empty() ? 0.0 : *std::max_element(v.begin(), v.end());
        std::printf("    %-34s %7.2f %7.2f %7.2f\n", st.name, percentile(v, 0.5),
                    percentile(v, 0.99), max);
    }
    if (each) {
        // Per typed text: the median and worst of its keystrokes.
        std::printf("  per typed text (median total, worst total, median engine, worst engine):\n");
        for (const QString& query : queries) {
            for (qsizetype i = 0; i < query.size(); ++i) {
                const std::string typed = query.left(i + 1).toStdString();
                std::vector<double> total, eng;
                for (const Keystroke& k : strokes) {
                    if (k.typed != typed) continue;
                    total.push_back(k.total);
                    eng.push_back(k.engine);
                }
                if (total.empty()) continue;
                std::printf("    %-12s %7.2f %7.2f %7.2f %7.2f\n", ("\"" + typed + "\"").c_str(),
                            percentile(total, 0.5), *std::max_element(total.begin(), total.end()),
                            percentile(eng, 0.5), *std::max_element(eng.begin(), eng.end()));
            }
        }
    }
    controller.tearDown();
    return 0;
}
