#include "assist/window/focus_ring.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

#include "testing/panel_test_app.h"

namespace tarnix::assist {
namespace {

// A window with every focusable view of the Compare pane and the context
// column, and a button outside the ring.
struct RingWindow {
    QWidget window;
    QWidget* paneBox;
    QPlainTextEdit* context;
    QWidget* page;
    QComboBox *original, *changed, *mode;
    QPlainTextEdit* comparison;
    QPlainTextEdit* transcript;
    QPushButton* outside;
    std::unique_ptr<QPlainTextEdit> unparented = std::make_unique<QPlainTextEdit>();
    AssistFocusTargets targets;

    RingWindow() {
        auto* layout = new QVBoxLayout(&window);
        context = new QPlainTextEdit(&window);
        page = new QWidget(&window);
        paneBox = new QWidget(&window);
        auto* paneLayout = new QVBoxLayout(paneBox);
        original = new QComboBox(paneBox);
        changed = new QComboBox(paneBox);
        mode = new QComboBox(paneBox);
        comparison = new QPlainTextEdit(paneBox);
        transcript = new QPlainTextEdit(&window);
        outside = new QPushButton(QStringLiteral("Remove"), &window);
        for (QWidget* w : {static_cast<QWidget*>(original), static_cast<QWidget*>(changed),
                           static_cast<QWidget*>(mode), static_cast<QWidget*>(comparison)})
            paneLayout->addWidget(w);
        for (QWidget* w : {static_cast<QWidget*>(context), page, paneBox,
                           static_cast<QWidget*>(transcript), static_cast<QWidget*>(outside)})
            layout->addWidget(w);
        targets.contextText = context;
        targets.pdfView = page;
        targets.compareOriginal = original;
        targets.compareChanged = changed;
        targets.compareMode = mode;
        targets.comparisonText = comparison;
        targets.transcript = transcript;
        window.show();
    }
};

TEST(AssistFocusRing, MembersByPaneAndVisibility) {
    panel::panelTestApp();
    struct Case {
        const char* name;
        std::function<void(RingWindow&)> arrange;
        AssistPane pane;
        std::function<std::vector<QWidget*>(RingWindow&)> expected;
    };
    const Case cases[] = {
        {"compare with its four views", [](RingWindow&) {}, AssistPane::compare,
         [](RingWindow& r) {
             return std::vector<QWidget*>{r.context, r.original, r.changed, r.mode, r.comparison};
         }},
        {"no context text: the page view", [](RingWindow& r) { r.targets.contextText = nullptr; },
         AssistPane::compare,
         [](RingWindow& r) {
             return std::vector<QWidget*>{r.page, r.original, r.changed, r.mode, r.comparison};
         }},
        {"neither context view shown: the pane's views only",
         [](RingWindow& r) {
             r.context->hide();
             r.page->hide();
         },
         AssistPane::compare,
         [](RingWindow& r) {
             return std::vector<QWidget*>{r.original, r.changed, r.mode, r.comparison};
         }},
        {"a hidden member and one with a hidden ancestor are skipped",
         [](RingWindow& r) { r.mode->hide(); }, AssistPane::compare,
         [](RingWindow& r) {
             return std::vector<QWidget*>{r.context, r.original, r.changed, r.comparison};
         }},
        {"a hidden pane box hides all its views", [](RingWindow& r) { r.paneBox->hide(); },
         AssistPane::compare, [](RingWindow& r) { return std::vector<QWidget*>{r.context}; }},
        {"a view in no window is skipped",
         [](RingWindow& r) { r.targets.comparisonText = r.unparented.get(); }, AssistPane::compare,
         [](RingWindow& r) {
             return std::vector<QWidget*>{r.context, r.original, r.changed, r.mode};
         }},
        {"a view that went away is skipped", [](RingWindow& r) { delete r.changed; },
         AssistPane::compare,
         [](RingWindow& r) {
             return std::vector<QWidget*>{r.context, r.original, r.mode, r.comparison};
         }},
        {"conversation: the transcript", [](RingWindow&) {}, AssistPane::conversation,
         [](RingWindow& r) {
             return std::vector<QWidget*>{r.context, r.transcript};
         }},
        {"check with nothing registered", [](RingWindow&) {}, AssistPane::check,
         [](RingWindow& r) { return std::vector<QWidget*>{r.context}; }},
    };
    for (const Case& c : cases) {
        RingWindow r;
        c.arrange(r);
        EXPECT_EQ(assistFocusRing(r.targets, c.pane, &r.window), c.expected(r)) << c.name;
    }
}

TEST(AssistFocusRing, TargetsFromEachStartingPoint) {
    panel::panelTestApp();
    RingWindow r;
    const std::vector<QWidget*> ring = assistFocusRing(r.targets, AssistPane::compare, &r.window);
    ASSERT_EQ(ring.size(), 5u);
    struct Case {
        const char* name;
        bool questionFocused;
        QWidget* focus;
        bool backwards;
        int expected;  // 0: the question field, i: member i - 1
    };
    QWidget* comboChild = new QWidget(r.original);  // a part of a member counts as it
    const Case cases[] = {
        {"question field → context", true, nullptr, false, 1},
        {"question field back → last member", true, nullptr, true, 5},
        {"context → original", false, r.context, false, 2},
        {"inside a member → the next", false, comboChild, false, 3},
        {"last member → question field", false, r.comparison, false, 0},
        {"first member back → question field", false, r.context, true, 0},
        {"outside the ring → question field", false, r.outside, false, 0},
        {"outside the ring back → last member", false, r.outside, true, 5},
        {"no focus → question field", false, nullptr, false, 0},
    };
    for (const Case& c : cases) {
        const int position = assistFocusPosition(ring, c.questionFocused, c.focus);
        EXPECT_EQ(assistFocusTarget(position, int(ring.size()), c.backwards), c.expected) << c.name;
    }
    // With an empty ring the focus stays in the question field both ways.
    EXPECT_EQ(assistFocusTarget(0, 0, false), 0);
    EXPECT_EQ(assistFocusTarget(0, 0, true), 0);
    EXPECT_EQ(assistFocusTarget(-1, 0, true), 0);
}

}  // namespace
}  // namespace tarnix::assist
