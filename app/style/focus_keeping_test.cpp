// A control disabled while it has the focus keeps it, refusing presses,
// until the focus leaves it or it is enabled again.
#include "style/focus_keeping.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTest>

#include "testing/panel_test_app.h"

namespace tarnix::panel {
namespace {

// The window is declared first because the initialisers of both buttons take it as their parent;
// it deletes them with the row. Creation order makes second the next stop after first in the Tab
// chain.
struct Row {
    QWidget window;
    QPushButton* first = new QPushButton(QStringLiteral("Check"), &window);
    QPushButton* second = new QPushButton(QStringLiteral("Reset"), &window);
    int clicks = 0;
    Row() {
        auto* layout = new QHBoxLayout(&window);
        layout->addWidget(first);
        layout->addWidget(second);
        QObject::connect(first, &QPushButton::clicked, [this] { ++clicks; });
        window.show();
        window.activateWindow();
        // Focus set in an inactive window is merely remembered until the window becomes active, so
        // activation comes before setFocus.
        QApplication::setActiveWindow(&window);
        first->setFocus(Qt::TabFocusReason);
    }
};

TEST(FocusKeeping, TheFocusedControlKeepsTheFocusAndRefusesPresses) {
    panelTestApp();
    Row row;
    ASSERT_EQ(QApplication::focusWidget(), row.first);
    setEnabledKeepingFocus(row.first, false);
    EXPECT_EQ(QApplication::focusWidget(), row.first) << "not handed on to the next control";
    EXPECT_TRUE(isHeldDisabled(row.first));
    // Space, Return and the mouse reach a button by different handlers, so each is tried; the
    // count must stay 0 after the three.
    QTest::keyClick(row.first, Qt::Key_Space);
    QTest::keyClick(row.first, Qt::Key_Return);
    QTest::mouseClick(row.first, Qt::LeftButton);
    EXPECT_EQ(row.clicks, 0);

    // Enabled again while still there: an ordinary button.
    setEnabledKeepingFocus(row.first, true);
    EXPECT_FALSE(isHeldDisabled(row.first));
    // The dimming must go with the hold, leaving no effect on the button.
    EXPECT_EQ(row.first->graphicsEffect(), nullptr);
    QTest::keyClick(row.first, Qt::Key_Space);
    EXPECT_EQ(row.clicks, 1);
}

TEST(FocusKeeping, LeftByTabItIsDisabled) {
    panelTestApp();
    Row row;
    setEnabledKeepingFocus(row.first, false);
    // A held control refuses presses but not navigation: Tab still has to move on.
    QTest::keyClick(row.first, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), row.second);
    EXPECT_FALSE(row.first->isEnabled());
    EXPECT_FALSE(isHeldDisabled(row.first));
    QCoreApplication::processEvents();  // the holder goes on the next turn
    setEnabledKeepingFocus(row.first, true);
    EXPECT_TRUE(row.first->isEnabled());
}

TEST(FocusKeeping, AControlWithoutTheFocusIsDisabledAtOnce) {
    panelTestApp();
    Row row;
    // The second button has no focus to lose, so nothing is held and the focus stays on the first.
    setEnabledKeepingFocus(row.second, false);
    EXPECT_FALSE(row.second->isEnabled());
    EXPECT_EQ(QApplication::focusWidget(), row.first);
}

}  // namespace
}  // namespace tarnix::panel
