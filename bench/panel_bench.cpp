// tarnix-panel-bench: the search panel, keystroke to repainted list.
//
//   tarnix-panel-bench ROOT --app-support DIR [--runs N] [--query TEXT]...
//
// Builds the panel the way the program does (settings store, engine client
// over the snapshot in DIR, panel controller with its list), shows it, waits
// for the engine's start-up reconcile, then types each query letter by
// letter into the search field with QTest key events. Each keystroke is
// timed from the key event to the end of the first paint of the result
// list that shows the answer for the text typed so far (the engine's search
// runs inside the key event; its answer is applied on the next turn of the
// event loop and painted after it). One warm-up pass, then --runs passes
// (default 20); p50, p99 and maximum over all keystrokes.
//
// DIR should hold the snapshot an earlier `tarnix-bench walk ROOT
// --app-support DIR` left. Runs with any Qt platform (offscreen by default).
#include <QApplication>
#include <QLineEdit>
#include <QListView>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine_client/engine_client.h"
#include "engine_client/stored_roots.h"
#include "panel/panel_controller.h"
#include "results/results_table.h"
#include "settings/settings_store.h"
#include "settings/user_paths.h"

namespace {

using Clock = std::chrono::steady_clock;
using tarnix::engine_client::EngineClient;

// Counts the paints of a widget.
class PaintCounter final : public QObject {
  public:
    int paints = 0;

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        return false;
    }
};

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const std::size_t i = std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5));
    return v[i];
}

}  // namespace

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::string root, appSupport;
    int runs = 20;
    std::vector<QString> queries;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--app-support") && i + 1 < argc) appSupport = argv[++i];
        else if (!std::strcmp(argv[i], "--runs") && i + 1 < argc) runs = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--query") && i + 1 < argc) queries.push_back(QString::fromUtf8(argv[++i]));
        else root = argv[i];
    }
    if (root.empty() || appSupport.empty()) {
        std::fprintf(stderr, "usage: tarnix-panel-bench ROOT --app-support DIR [--runs N] [--query TEXT]...\n");
        return 2;
    }
    if (queries.empty()) queries = {QStringLiteral("report.pdf"), QStringLiteral("invoice 20"), QStringLiteral("budget.xls")};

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
        [&] { return engine.status().state == tarnix::engine_client::TarnixIndexState::ready; }, 600'000);
    if (!ready) {
        std::fprintf(stderr, "the engine never became ready: %s\n", engine.status().message.c_str());
        return 1;
    }
    std::printf("engine ready: %u items\n", engine.status().fileCount);

    tarnix::panel::PanelController::Options c;
    c.engine = &engine;
    c.store = &store;
    c.dismissOnClickOutside = false;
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
    Clock::time_point answeredAt;
    QObject::connect(&engine, &EngineClient::hitsChanged, &engine, [&] {
        paintsAtAnswer = counter.paints;
        answeredQuery = engine.lastQuery();
        answeredAt = Clock::now();
    });

    std::vector<double> times, toAnswer, engineOwn;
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
                // The answer for this text, then the list's paint with it.
                const Clock::time_point deadline = start + std::chrono::seconds(5);
                bool done = false;
                while (!done && Clock::now() < deadline) {
                    QCoreApplication::processEvents(QEventLoop::AllEvents);
                    done = answeredQuery == typed && counter.paints > paintsAtAnswer;
                }
                const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
                if (!done) {
                    ++missed;
                } else if (run >= 0) {
                    times.push_back(ms);
                    toAnswer.push_back(std::chrono::duration<double, std::milli>(answeredAt - start).count());
                    if (!engine.queryTimesMilliseconds().empty()) engineOwn.push_back(engine.queryTimesMilliseconds().back());
                }
            }
        }
    }
    std::printf("keystroke to repainted list, %zu keystrokes (%d runs of %zu queries): p50 %.2f ms, p99 %.2f ms, "
                "max %.2f ms; %d without an answer or paint within 5 s\n",
                times.size(), runs, queries.size(), percentile(times, 0.5), percentile(times, 0.99),
                times.empty() ? 0.0 : *std::max_element(times.begin(), times.end()), missed);
    std::printf("  of which key event to the list holding the answer: p50 %.2f ms, p99 %.2f ms\n",
                percentile(toAnswer, 0.5), percentile(toAnswer, 0.99));
    std::printf("  the engine's own search time: p50 %.2f ms, p99 %.2f ms\n",
                percentile(engineOwn, 0.5), percentile(engineOwn, 0.99));
    controller.tearDown();
    return 0;
}
