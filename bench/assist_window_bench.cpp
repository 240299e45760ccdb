// assist-window-bench: the assistant's pane in the search panel, offscreen.
//
//   assist-window-bench [--runs N]
//
// Builds the panel with the assistant's controller and pane, shows it, then
// times (median, p99 and maximum over --runs passes, default 200):
//   - the switch from the search view to the assistant (Ctrl+J with nothing
//     selected) and back, each from the key event to its return (the
//     main thread's work; painting follows on later turns);
//   - one handleKey of the assistant's key table (Ctrl+Shift+T, which
//     toggles the page view: a full pass through the table);
//   - building the focus ring with every slot of the registry filled.
// Goals: switch ≤ 30 ms, back ≤ 20 ms, handleKey ≤ 50 µs, ring ≤ 0.2 ms.
// The conversation is the controller tests' recording fake, so the figures
// are the pane's own work without a session's.
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTableView>
#include <QTest>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "assist/window/assist_controller.h"
#include "assist/window/assist_test_fakes.h"
#include "assist/window/focus_ring.h"
#include "panel/panel_controller.h"
#include "settings/settings_store.h"
#include "settings/user_paths.h"

namespace {

using Clock = std::chrono::steady_clock;

void report(const char* name, std::vector<double> micros, double goalMicros) {
    std::sort(micros.begin(), micros.end());
    const auto at = [&](double q) {
        return micros[std::min(micros.size() - 1, std::size_t(q * double(micros.size())))];
    };
    std::printf("%-28s p50 %10.3f us  p99 %10.3f us  max %10.3f us  (goal %.1f us)\n", name,
                at(0.5), at(0.99), micros.back(), goalMicros);
}

template <class F>
double timed(F&& work) {
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    int runs = 200;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--runs") == 0) runs = std::max(1, std::atoi(argv[i + 1]));

    const std::filesystem::path home = std::filesystem::temp_directory_path() /
                                       ("assist-window-bench-" + std::to_string(getpid()));
    tarnix::settings::UserPaths paths;
    paths.home = home;
    paths.configHome = home / ".config";
    paths.appSupportDir = home / "support";
    std::filesystem::create_directories(paths.configHome);
    tarnix::settings::SettingsStore store(paths.settingsFile(), paths, [](std::string_view) {});

    tarnix::assist::FakeConversation session;
    tarnix::assist::AssistController assist(session, {});
    assist.notify = [](const QString&) {};
    tarnix::panel::PanelController::Options o;
    o.store = &store;
    o.watchScreenLock = false;
    o.dismissOnClickOutside = false;
    o.assist = &assist;
    tarnix::panel::PanelController panel(std::move(o));
    panel.show();
    QApplication::processEvents();

    std::vector<double> toAssist, toSearch;
    for (int i = 0; i < runs + 1; ++i) {
        const double there =
            timed([&] { QTest::keyClick(panel.searchField(), Qt::Key_J, Qt::ControlModifier); });
        QApplication::processEvents();
        const double back =
            timed([&] { QTest::keyClick(panel.searchField(), Qt::Key_J, Qt::ControlModifier); });
        QApplication::processEvents();
        if (i == 0) continue;  // warm-up
        toAssist.push_back(there);
        toSearch.push_back(back);
    }

    std::vector<double> keys;
    QKeyEvent toggle(QEvent::KeyPress, Qt::Key_T, Qt::ControlModifier | Qt::ShiftModifier);
    for (int i = 0; i < runs * 50; ++i) keys.push_back(timed([&] { assist.handleKey(&toggle); }));

    // Every slot filled, all shown in one window.
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    tarnix::assist::AssistFocusTargets& t = assist.focusTargets();
    const auto text = [&] {
        auto* w = new QPlainTextEdit(&window);
        layout->addWidget(w);
        return w;
    };
    const auto combo = [&] {
        auto* w = new QComboBox(&window);
        layout->addWidget(w);
        return w;
    };
    t.contextText = text();
    t.pdfView = text();
    t.transcript = text();
    auto* table = new QTableView(&window);
    layout->addWidget(table);
    t.amountTable = table;
    auto* split = new QLineEdit(&window);
    layout->addWidget(split);
    t.splitField = split;
    t.calculationResult = text();
    t.compareOriginal = combo();
    t.compareChanged = combo();
    t.compareMode = combo();
    t.comparisonText = text();
    t.convertSource = combo();
    t.convertConversion = combo();
    t.conversionOutput = text();
    t.checkBrief = combo();
    t.checkDraft = combo();
    t.checkReport = text();
    window.show();
    QApplication::processEvents();
    std::vector<double> rings;
    std::size_t members = 0;
    for (int i = 0; i < runs * 50; ++i)
        rings.push_back(timed([&] {
                            for (tarnix::assist::AssistPane pane : tarnix::assist::kAssistPanes)
                                members += tarnix::assist::assistFocusRing(t, pane, &window).size();
                        }) /
                        double(tarnix::assist::kAssistPanes.size()));

    std::printf("assist-window-bench: %d runs (figures under whatever load the machine has)\n",
                runs);
    report("search -> assistant", toAssist, 30000);
    report("assistant -> search", toSearch, 20000);
    report("handleKey", keys, 50);
    report("focus ring, all slots", rings, 200);
    std::printf("(%zu ring members built)\n", members);
    std::filesystem::remove_all(home);
    return 0;
}
