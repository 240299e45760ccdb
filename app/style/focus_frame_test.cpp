#include "style/focus_frame.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QVBoxLayout>

#include "platform/appearance/fake_appearance.h"
#include "style/glass.h"
#include "testing/panel_test_app.h"

namespace tarnix::panel {
namespace {

// The ring follows the focus inside its region, by Tab or by a click, is
// drawn over the focused view in the keyboard-focus blue of the appearance
// of the moment, and goes when the focus leaves the region.
TEST(KeyboardFocusRingTest, FollowsTheFocusInsideItsRegionInLightAndDark) {
    panelTestApp();
    platform::FakeAppearance appearance;
    Glass::setAppearance(&appearance);
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* outside = new QPushButton(QStringLiteral("Outside"), &window);
    auto* region = new QWidget(&window);
    auto* inner = new QVBoxLayout(region);
    auto* text = new QPlainTextEdit(region);
    // The text view's own background would hide a ring drawn under it.
    text->setStyleSheet(QStringLiteral("background: white"));
    auto* button = new QPushButton(QStringLiteral("Inside"), region);
    inner->addWidget(text);
    inner->addWidget(button);
    layout->addWidget(outside);
    layout->addWidget(region);
    window.resize(300, 300);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    KeyboardFocusTracker tracker({region});

    text->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(tracker.ringedView(), text);
    const QPoint edge = text->mapTo(&window, QPoint(text->width() / 2, 1));
    for (const auto& [scheme, blue] : {std::pair{platform::ColorScheme::light, QColor(0x0067F4)},
                                       std::pair{platform::ColorScheme::dark, QColor(0x1A8CFF)}}) {
        appearance.set(scheme, false);
        const QImage drawn = window.grab().toImage();
        EXPECT_EQ(drawn.pixelColor(edge * drawn.devicePixelRatio()), blue)
            << "the ring lies over the view's edge";
    }

    button->setFocus(Qt::MouseFocusReason);
    EXPECT_EQ(tracker.ringedView(), button);
    // A view that is a scroll area's whole content (a list that scrolls) is
    // ringed where it shows: around the area.
    auto* scroll = new QScrollArea(region);
    auto* list = new QWidget;
    list->setFocusPolicy(Qt::TabFocus);
    list->setMinimumHeight(600);
    scroll->setWidget(list);
    inner->addWidget(scroll);
    scroll->show();
    list->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(tracker.ringedView(), scroll);
    outside->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(tracker.ringedView(), nullptr);
    const QImage after = window.grab().toImage();
    EXPECT_NE(after.pixelColor(edge * after.devicePixelRatio()), QColor(0x1A8CFF));
    Glass::setAppearance(nullptr);
}

}  // namespace
}  // namespace tarnix::panel
