// assist-panes-bench: the Calculate and Check panes, offscreen.
//
//   assist-panes-bench [--runs N]
//
// Times (median, p99 and maximum over --runs passes, default 50):
//   - loading 2,000 worksheet rows into the amounts table afresh (every
//     row's cell built, the model reset);
//   - a key press on the table (Space on a selected row) to the repainted
//     rows: the worksheet's change, the reload of the changed row, the
//     spoken total and a synchronous repaint of the viewport;
//   - rendering a checklist of 300 requirements into its document.
// Goals: reload ≤ 30 ms, key press ≤ 8 ms, checklist ≤ 40 ms.
#include <QApplication>
#include <QTest>
#include <QTextDocument>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "assist/calculation/calculation_worksheet.h"
#include "assist/calculation/pane/amount_table.h"
#include "assist/check/pane/checklist_surface.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace tarnix::assist;

void report(const char* name, std::vector<double> millis, double goal) {
    std::sort(millis.begin(), millis.end());
    const auto at = [&](double q) {
        return millis[std::min(millis.size() - 1, std::size_t(q * double(millis.size())))];
    };
    std::printf("%-34s p50 %8.3f ms  p99 %8.3f ms  max %8.3f ms  (goal %.0f ms)\n", name, at(0.5),
                at(0.99), millis.back(), goal);
}

template <class F>
double timed(F&& work) {
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

AssistCheckReport checklist(int requirements) {
    AssistCheckReport r;
    r.brief.title = "Brief";
    r.draft = AssistCheckReport::Side{};
    r.draft->title = "Draft";
    r.today = "Friday 14 March 2025";
    for (int i = 1; i <= requirements; ++i) {
        AssistCheckReport::Result result;
        result.requirement.id = i;
        result.requirement.text = QStringLiteral("Requirement %1 must be met by the draft.").arg(i);
        result.requirement.location = QStringLiteral("line %1").arg(i);
        result.status = AssistCheckReport::Status(i % 3);
        AssistCheckReport::Finding finding;
        finding.status = result.status;
        finding.text = QStringLiteral("Found in the draft.");
        for (int e = 0; e < 2; ++e) {
            AssistCheckReport::Evidence evidence;
            evidence.label = QStringLiteral("draft line %1").arg(i + e);
            finding.evidence.push_back(evidence);
        }
        result.findings = {finding};
        r.results.push_back(result);
    }
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 50;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--runs") == 0) runs = std::max(1, std::atoi(argv[i + 1]));
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    // 2,000 amounts of one pasted bill.
    const QLocale locale(QLocale::English, QLocale::UnitedStates);
    AssistCalculationWorksheet worksheet(locale);
    QString text;
    for (int i = 1; i <= 2000; ++i) text += QStringLiteral("Item %1 €%2.50\n").arg(i).arg(i % 97);
    AssistSource bill;
    bill.id = tarnix::settings::Uuid::random();
    bill.kind = AssistSourceKind::pasted();
    bill.title = "bill";
    bill.text = text;
    bill.revision = 1;
    FixedSources context;
    context.sources = {bill};
    worksheet.setSurroundings(&context);
    bool finished = false;
    QObject::connect(&worksheet, &AssistCalculationWorksheet::passFinished,
                     [&] { finished = true; });
    worksheet.scheduleSync();
    while (!finished) QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    std::printf("rows read: %zu\n", worksheet.entries().size());

    std::vector<double> reloads;
    for (int i = 0; i < runs; ++i) {
        AssistAmountRowsModel rows;
        reloads.push_back(timed([&] { rows.load(worksheet.entries(), locale); }));
    }
    report("table reload of the rows", reloads, 30);

    // The pane's commands and feedback go nowhere here.
    struct SilentActions final : AssistCalculationActions {
        void addAmount() override {}
        void copyCalculation() override {}
        void useCalculationInConversation() override {}
        void matchStatedTotal() override {}
        void showAmount(const AssistCalculationEntry*) override {}
        void announce(const QString&) override {}
        void beep() override {}
    } actions;
    AssistFocusTargets focus;
    QWidget window;
    window.resize(520, 600);
    auto* table = new AssistAmountTable(worksheet, focus, actions, &window);
    table->resize(520, 600);
    table->refresh();
    window.show();
    QApplication::setActiveWindow(&window);
    table->setFocus();
    table->selectRow(3);
    QApplication::processEvents();
    std::vector<double> keys;
    for (int i = 0; i < runs; ++i)
        keys.push_back(timed([&] {
            QTest::keyClick(table, Qt::Key_Space);
            table->viewport()->repaint();
        }));
    report("key press to the repainted rows", keys, 8);

    const AssistCheckReport report300 = checklist(300);
    std::vector<double> renders;
    for (int i = 0; i < runs; ++i) {
        QTextDocument document;
        renders.push_back(timed([&] { AssistCheckSurface::render(report300, document); }));
    }
    report("checklist of 300 requirements", renders, 40);
    return 0;
}
