// The Calculate pane's tests: a widgets application, a worksheet read from
// texts the test gives, a shown and active window, and actions that record
// what the pane asks the controller for.
#pragma once

#include <QApplication>
#include <QVBoxLayout>

#include "assist/calculation/pane/calculation_actions.h"
#include "assist/calculation/worksheet_fixture.h"
#include "testing/panel_test_app.h"

namespace tarnix::assist::testing {

struct RecordedActions final : AssistCalculationActions {
    std::vector<QString> announcements;
    int beeps = 0;
    std::vector<std::string> calls;
    std::vector<std::optional<QString>> shown;

    void announce(const QString& text) override { announcements.push_back(text); }
    void beep() override { ++beeps; }
    void addAmount() override { calls.push_back("addAmount"); }
    void copyCalculation() override { calls.push_back("copy"); }
    void useCalculationInConversation() override { calls.push_back("useInConversation"); }
    void matchStatedTotal() override { calls.push_back("matchStatedTotal"); }
    void showAmount(const AssistCalculationEntry* e) override {
        shown.push_back(e ? std::optional<QString>(e->id) : std::nullopt);
    }
    QString lastAnnouncement() const {
        return announcements.empty() ? QString() : announcements.back();
    }
};

struct PaneWindow {
    QApplication& app = panel::panelTestApp();
    WorksheetFixture sheet;
    AssistFocusTargets focus;
    RecordedActions recorded;
    QWidget window;

    PaneWindow() { window.resize(520, 560); }
    // Reads `texts` as pasted sources into the worksheet.
    void read(const std::vector<QString>& texts) {
        for (std::size_t i = 0; i < texts.size(); ++i)
            sheet.sources.push_back(textSource(QStringLiteral("bill %1").arg(i + 1), texts[i]));
        ASSERT_TRUE(sheet.sync());
    }
    void show(QWidget* content) {
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(content);
        window.show();
        QApplication::setActiveWindow(&window);
        QApplication::processEvents();
    }
};

}  // namespace tarnix::assist::testing
