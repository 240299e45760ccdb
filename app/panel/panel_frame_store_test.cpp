/*
 * Checks the stored frame and fraction, then the geometry rules that PanelFrame builds on. The
 * store tests write raw values into a settings file of their own and read them back through
 * PanelFrameStore, so damaged values can be tried as well. The geometry tests pass made-up screens
 * and pointer positions to plain functions and need neither a window nor real monitors.
 */
#include "panel/panel_stores.h"

#include <gtest/gtest.h>

#include <QSettings>

#include "core/test_support.h"
#include "panel/panel_geometry.h"

namespace tarnix::panel {
namespace {

class PanelFrameStoreTest : public ::testing::Test {
  protected:
    // Declared before the settings, whose path it supplies, and so destroyed after them: QSettings
    // can still write its file when it goes.
    enginetest::TempDir tmp;
    QSettings defaults{QString::fromStdString(tmp / "defaults.ini"), QSettings::IniFormat};
};

TEST_F(PanelFrameStoreTest, FramesOfAtLeastOneHundredSquareOnly) {
    struct Case {
        const char* stored;
        std::optional<QRectF> loaded;
    };
    // 100 is still accepted and 99 on either side is not. The negative, fractional x stands for a
    // screen left of the primary one and must survive the parsing.
    for (const Case& c : std::vector<Case>{
             {"{{10, 20}, {100, 100}}", QRectF(10, 20, 100, 100)},
             {"{{-1920.5, 0}, {1140, 600}}", QRectF(-1920.5, 0, 1140, 600)},
             {"{{0, 0}, {99, 600}}", std::nullopt},
             {"{{0, 0}, {600, 99}}", std::nullopt},
             {"not a frame", std::nullopt},
             {"{{0, 0}, {600}}", std::nullopt},
         }) {
        defaults.setValue(QString::fromLatin1(kPanelFrameKey), QString::fromLatin1(c.stored));
        EXPECT_EQ(PanelFrameStore::loadFrame(defaults), c.loaded) << c.stored;
    }
    defaults.remove(QString::fromLatin1(kPanelFrameKey));
    // A missing key gives the same answer as an unreadable value.
    EXPECT_FALSE(PanelFrameStore::loadFrame(defaults));

    PanelFrameStore::saveFrame(QRectF(5, 6, 1140, 600), defaults);
    PanelFrameStore::saveFrame(QRectF(0, 0, 400, 80),
                               defaults);  // too small: the earlier one stays
    // Compares the raw text, to pin the stored form as well as the round trip.
    EXPECT_EQ(defaults.value(QString::fromLatin1(kPanelFrameKey)).toString(),
              QStringLiteral("{{5, 6}, {1140, 600}}"));
    EXPECT_EQ(PanelFrameStore::loadFrame(defaults), QRectF(5, 6, 1140, 600));
}

TEST_F(PanelFrameStoreTest, SplitFractionWithinItsBoundsElseTheDefault) {
    EXPECT_DOUBLE_EQ(PanelFrameStore::loadFraction(defaults), 0.42);  // nothing stored
    struct Case {
        QVariant stored;
        double loaded;
    };
    // 0.05 and 0.95 themselves fall back to the default, while 0.051 is kept.
    for (const Case& c : std::vector<Case>{{0.5, 0.5},
                                           {0.05, 0.42},
                                           {0.95, 0.42},
                                           {0.051, 0.051},
                                           {QStringLiteral("wide"), 0.42},
                                           {-3, 0.42}}) {
        defaults.setValue(QString::fromLatin1(kPanelSplitKey), c.stored);
        EXPECT_DOUBLE_EQ(PanelFrameStore::loadFraction(defaults), c.loaded)
            << c.stored.toString().toStdString();
    }
}

TEST(PanelGeometryTest, DividerLimits) {
    struct Case {
        int width, proposed, limited;
    };
    // The limits depend on the width: the lower one is 180 at 500 and 280 at 1000.
    for (const Case& c : std::vector<Case>{
             {500, 100, 180},
             {500, 400, 280},
             {500, 250, 250},  // 180 … 280
             {1000, 100, 280},
             {1000, 900, 680},
             {1000, 500, 500},  // 280 … 680
             {200, 150, 150},
             {200, 300, 200},  // under 280: up to the whole width
         }) {
        // The same nesting as in PanelFrame::splitMoved(), lower limit first.
        EXPECT_EQ(splitMaxPosition(c.width, splitMinPosition(c.width, c.proposed)), c.limited)
            << c.width << " " << c.proposed;
    }
}

TEST(PanelGeometryTest, CentredOnThePointersScreen) {
    const ScreenArea left{QRect(0, 0, 1920, 1080), QRect(0, 32, 1920, 1048)};
    const ScreenArea right{QRect(1920, 0, 2560, 1440), QRect(1920, 0, 2560, 1400)};
    const QSize panel(1140, 600);
    // Centred in the available area, not the full one: x is (1920 - 1140) / 2 = 390 and y is 32 +
    // (1048 - 600) / 2 = 256.
    EXPECT_EQ(centredFrame(QPoint(100, 100), {left, right}, left, panel),
              QRect(QPoint(390, 256), panel));
    // On the right screen x is 1920 + (2560 - 1140) / 2 = 1920 + 710 and y is (1400 - 600) / 2 =
    // 400.
    EXPECT_EQ(centredFrame(QPoint(3000, 700), {left, right}, left, panel),
              QRect(QPoint(1920 + 710, 400), panel));
    // Off every screen: the primary one; without one, nothing.
    EXPECT_EQ(centredFrame(QPoint(-500, -500), {left, right}, right, panel),
              QRect(QPoint(1920 + 710, 400), panel));
    EXPECT_FALSE(centredFrame(QPoint(-500, -500), {}, std::nullopt, panel));
}

TEST(PanelGeometryTest, AStoredFrameIsRestoredOnlyWhollyOnTheScreenInUse) {
    const ScreenArea left{QRect(0, 0, 1920, 1080), QRect(0, 0, 1920, 1080)};
    const ScreenArea right{QRect(1920, 0, 1920, 1080), QRect(1920, 0, 1920, 1080)};
    const QRect onLeft(100, 100, 1140, 600);
    EXPECT_EQ(restorableFrame(QPoint(10, 10), {left, right}, onLeft), onLeft);
    EXPECT_FALSE(restorableFrame(QPoint(2500, 10), {left, right},
                                 onLeft));  // the pointer is on the other screen
    // A pointer off every screen falls back to the first in the list, where centredFrame() takes
    // the primary one it is given.
    EXPECT_EQ(restorableFrame(QPoint(-50, -50), {left, right}, onLeft), onLeft);  // first screen
    EXPECT_FALSE(
        restorableFrame(QPoint(10, 10), {left}, QRect(5000, 5000, 800, 600)));  // off every screen
    // Lies on the screen but is too narrow: restorableFrame() checks the size itself, apart from
    // the store.
    EXPECT_FALSE(restorableFrame(QPoint(10, 10), {left}, QRect(0, 0, 99, 600)));
    EXPECT_FALSE(restorableFrame(QPoint(10, 10), {left}, std::nullopt));
    // Stored on a second monitor that went away: it only touches the screen
    // left, so the panel is centred there instead.
    const ScreenArea laptop{QRect(0, 0, 1280, 800), QRect(0, 0, 1280, 800)};
    // The right edge would be at 1166 + 1140 = 2306, far past 1280.
    EXPECT_FALSE(restorableFrame(QPoint(640, 400), {laptop}, QRect(1166, 240, 1140, 600)));
    // Twenty pixels over the left edge are enough to refuse it.
    EXPECT_FALSE(restorableFrame(QPoint(640, 400), {laptop}, QRect(-20, 240, 1140, 600)));
    // Ends exactly at the screen's edges, 140 + 1140 = 1280 and 200 + 600 = 800, which still
    // counts as wholly on it.
    EXPECT_EQ(restorableFrame(QPoint(640, 400), {laptop}, QRect(140, 200, 1140, 600)),
              QRect(140, 200, 1140, 600));
}

}  // namespace
}  // namespace tarnix::panel
