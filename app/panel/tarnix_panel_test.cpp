// The panel window hands its events to the one it was given: every key
// first (a key taken there never reaches the focused view), the window
// hidden, and local files dropped from another program.
#include "panel/tarnix_panel.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDropEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QTest>

#include "testing/fake_panel_window_events.h"
#include "testing/widget_test_app.h"

namespace tarnix::panel {
namespace {

TEST(TarnixPanelTest, KeysAndTheHidingGoToItsEventsFirst) {
    qt_test::widgetTestApp();
    TarnixPanel window;
    FakePanelWindowEvents events;
    window.setEvents(&events);
    auto* field = new QLineEdit(&window);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    field->setFocus();

    QTest::keyClick(field, Qt::Key_A);  // not taken: the field types it
    events.takeKeys = true;
    QTest::keyClick(field, Qt::Key_B);  // taken: never typed
    EXPECT_EQ(events.keys, (std::vector<int>{Qt::Key_A, Qt::Key_B}));
    EXPECT_EQ(field->text(), "a");

    // Hiding the active window also takes its focus away: what matters is
    // that the hiding itself is told, after the rest.
    window.hide();
    ASSERT_FALSE(events.events.empty());
    EXPECT_EQ(events.events.back(), "ordered out");
}

TEST(TarnixPanelTest, DroppedLocalFilesAreOfferedAndTheAnswerTakesTheDrop) {
    qt_test::widgetTestApp();
    TarnixPanel window;
    FakePanelWindowEvents events;
    window.setEvents(&events);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile("/tmp/report.txt"), QUrl("https://example.org/page")});
    struct Case {
        bool take;
        bool accepted;
    };
    for (const Case c : {Case{true, true}, Case{false, false}}) {
        events.takeDrops = c.take;
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton,
                              Qt::NoModifier);
        QApplication::sendEvent(&window, &enter);
        EXPECT_TRUE(enter.isAccepted());
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        drop.setAccepted(false);
        QApplication::sendEvent(&window, &drop);
        EXPECT_EQ(drop.isAccepted(), c.accepted);
        ASSERT_FALSE(events.dropped.empty());
        // Only the local file: a web address is no file to search for.
        EXPECT_EQ(events.dropped.back(), std::vector<QUrl>{QUrl::fromLocalFile("/tmp/report.txt")});
    }

    // Nothing local to offer: the drag is refused as it enters.
    QMimeData web;
    web.setUrls({QUrl("https://example.org/page")});
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &web, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window, &enter);
    EXPECT_FALSE(enter.isAccepted());
}

}  // namespace
}  // namespace tarnix::panel
