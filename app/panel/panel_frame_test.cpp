#include "panel/panel_frame.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QSettings>
#include <QSignalSpy>
#include <QSplitter>
#include <QWidget>

#include "core/test_support.h"
#include "panel/panel_geometry.h"
#include "panel/panel_open_fixture.h"
#include "panel/panel_session.h"
#include "panel/panel_stores.h"
#include "testing/panel_test_app.h"

namespace tarnix::panel {
namespace {

// A panel window holding a results/preview split, as the controller builds it.
class PanelFrameTest : public ::testing::Test {
  protected:
    PanelFrameTest() {
        panelTestApp();
        split = new QSplitter(Qt::Horizontal, &panel);
        split->setHandleWidth(1);
        split->setChildrenCollapsible(false);
        split->addWidget(new QWidget);
        split->addWidget(new QWidget);
        frame.setSplit(split);
        panel.setGeometry(40, 50, 1000, 600);
        split->setGeometry(0, 0, 1000, 600);
        panel.show();
        frame.applySplit();
    }

    double fraction() const { return session.chrome().splitFraction; }
    int results() const { return split->sizes().value(0); }

    enginetest::TempDir tmp;
    QSettings defaults{QString::fromStdString(tmp / "defaults.ini"), QSettings::IniFormat};
    QWidget panel;
    PanelSession session;
    PanelFrame frame{panel, session, &defaults};
    QSplitter* split = nullptr;
};

// A drag stays within the columns' limits and is stored; the window's
// resizes follow the fraction and store nothing; a double click on the
// divider resets the split and stores the default.
TEST_F(PanelFrameTest, TheSplitFollowsDragsResizesAndTheDoubleClick) {
    EXPECT_DOUBLE_EQ(fraction(), kDefaultSplitFraction);
    EXPECT_EQ(results(), splitPosition(999, kDefaultSplitFraction));

    Q_EMIT split->splitterMoved(100, 1);  // narrower than the results' minimum
    EXPECT_EQ(results(), 280);
    EXPECT_DOUBLE_EQ(fraction(), 280.0 / 999.0);
    EXPECT_DOUBLE_EQ(PanelFrameStore::loadFraction(defaults), 280.0 / 999.0);

    split->setSizes({600, 399});
    Q_EMIT split->splitterMoved(600, 1);
    EXPECT_DOUBLE_EQ(fraction(), 600.0 / 999.0);

    QSignalSpy resized(&frame, &PanelFrame::resized);
    panel.resize(1400, 600);
    split->setGeometry(0, 0, 1400, 600);
    frame.applySplit();
    EXPECT_EQ(resized.count(), 1);
    EXPECT_EQ(results(), splitPosition(1399, 600.0 / 999.0));
    EXPECT_DOUBLE_EQ(PanelFrameStore::loadFraction(defaults), 600.0 / 999.0);

    QMouseEvent doubleClick(QEvent::MouseButtonDblClick, QPointF(0, 0), QPointF(0, 0),
                            Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(split->handle(1), &doubleClick);
    EXPECT_DOUBLE_EQ(fraction(), kDefaultSplitFraction);
    EXPECT_DOUBLE_EQ(PanelFrameStore::loadFraction(defaults), kDefaultSplitFraction);
    EXPECT_EQ(results(), splitPosition(1399, kDefaultSplitFraction));
}

// The frame is stored while the panel is shown, not while it is hidden for
// the screen lock, and a stored split is where a new frame starts.
TEST_F(PanelFrameTest, TheFrameIsStoredWhileShownOnly) {
    session.setLifecycle(PanelSession::Lifecycle::shown);
    panel.setGeometry(60, 70, 1000, 600);
    EXPECT_EQ(PanelFrameStore::loadFrame(defaults), QRectF(60, 70, 1000, 600));
    session.setLifecycle(PanelSession::Lifecycle::hiddenForLock);
    panel.setGeometry(300, 300, 1000, 600);
    EXPECT_EQ(PanelFrameStore::loadFrame(defaults), QRectF(60, 70, 1000, 600));

    PanelFrameStore::saveFraction(0.6, defaults);
    PanelSession another;
    PanelFrame again(panel, another, &defaults);
    EXPECT_DOUBLE_EQ(another.chrome().splitFraction, 0.6);
}

using opentest::PanelOpenTest;

// Through the panel: the frame a shown panel stored comes back on show.
TEST_F(PanelOpenTest, FrameSavedWhileShownAndRestoredWhenValid) {
    // Frames that lie wholly on the test's screen.
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    const QRect first(screen.x() + 20, screen.y() + 30, 740, 500);
    const QRect second(screen.x() + 10, screen.y() + 20, 760, 520);
    controller->show();
    controller->panel()->setGeometry(first);
    QCoreApplication::processEvents();
    EXPECT_EQ(PanelFrameStore::loadFrame(defaults), QRectF(first));

    controller->dismiss(false, false);
    controller->panel()->setGeometry(second);
    EXPECT_EQ(PanelFrameStore::loadFrame(defaults), QRectF(first));  // hidden: not saved
    controller->show();
    EXPECT_EQ(controller->panel()->geometry(), first);

    // A frame too small is not restored: the panel is centred instead.
    controller->dismiss(false, false);
    defaults.setValue(QString::fromLatin1(kPanelFrameKey), QStringLiteral("{{40, 50}, {99, 640}}"));
    controller->show();
    EXPECT_NE(controller->panel()->geometry().width(), 99);

    // A frame stored on a monitor that is gone only touches the screen left:
    // the panel opens wholly on it, with the stored size.
    controller->dismiss(false, false);
    defaults.setValue(
        QString::fromLatin1(kPanelFrameKey),
        QStringLiteral("{{%1, 40}, {%2, 420}}").arg(screen.right() - 60).arg(screen.width() - 40));
    controller->show();
    const QRect opened = controller->panel()->geometry();
    EXPECT_TRUE(screen.contains(opened))
        << opened.x() << "," << opened.y() << " " << opened.width() << "x" << opened.height();
    EXPECT_EQ(opened.size(), QSize(screen.width() - 40, 420));
}

}  // namespace
}  // namespace tarnix::panel
