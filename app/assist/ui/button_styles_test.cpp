/*
 * Checks the button looks at three levels: the plain state-to-look function, the colours its
 * palettes give in light and dark, and real widgets that are rendered, clicked and sent pointer
 * events. The tests that depend on the colour scheme put a fake appearance into Glass, change it
 * as they go and take it out again at the end. The table cases carry a name that is printed on
 * failure, since the checks run in a loop.
 */
#include "assist/ui/button_styles.h"

#include <gtest/gtest.h>

#include <QMouseEvent>
#include <QTest>

#include "platform/appearance/fake_appearance.h"
#include "testing/panel_test_app.h"

namespace tarnix::assist {
namespace {

using panel::Glass;
using Style = AssistButtonStyle;

TEST(AssistButtonLooks, StateToFillBorderAndOpacity) {
    struct Case {
        const char* name;
        Style style;
        // Written in the tables as {enabled, pressed, hovered}, so {false, false, true} is a
        // disabled button with the pointer over it.
        AssistButtonState state;
        std::optional<Glass::Palette> fill;
        // Whether there is a border at all; which palette it uses is not compared.
        bool border;
        qreal opacity;
    };
    const Case cases[] = {
        {"glass at rest", Style::glass, {true, false, false}, Glass::controlFill, true, 1},
        {"glass hovered", Style::glass, {true, false, true}, Glass::selectionFill, true, 1},
        {"glass pressed", Style::glass, {true, true, false}, Glass::selectionFill, true, 1},
        {"glass disabled under the pointer",
         Style::glass,
         {false, false, true},
         Glass::controlFill,
         true,
         0.4},
        {"icon at rest is clear", Style::icon, {true, false, false}, std::nullopt, false, 1},
        {"icon hovered", Style::icon, {true, false, true}, Glass::hoverFill, false, 1},
        {"icon pressed before any hover",
         Style::icon,
         {true, true, false},
         Glass::selectionFill,
         false,
         1},
        {"icon disabled under the pointer",
         Style::icon,
         {false, false, true},
         std::nullopt,
         false,
         0.4},
        {"primary at rest", Style::primary, {true, false, false}, Glass::accent, false, 1},
        {"primary ignores hover", Style::primary, {true, false, true}, Glass::accent, false, 1},
        {"primary pressed", Style::primary, {true, true, false}, Glass::accentPressed, false, 1},
        {"primary disabled", Style::primary, {false, false, false}, Glass::accent, false, 0.4},
    };
    // The fill is compared as an optional palette, so a case with std::nullopt demands a clear
    // button and not merely some other colour.
    for (const Case& c : cases) {
        const AssistButtonLook look = assistButtonLook(c.style, c.state);
        EXPECT_EQ(look.fill, c.fill) << c.name;
        EXPECT_EQ(look.border.has_value(), c.border) << c.name;
        EXPECT_DOUBLE_EQ(look.opacity, c.opacity) << c.name;
    }
}

TEST(AssistButtonLooks, FillsResolveInLightAndDark) {
    panel::panelTestApp();
    platform::FakeAppearance appearance;
    Glass::setAppearance(&appearance);
    struct Case {
        const char* name;
        Style style;
        AssistButtonState state;
        platform::ColorScheme scheme;
        QRgb expected;
    };
    // An empty state {} takes the struct's defaults: enabled, not pressed, not hovered. The
    // expected values are written as RRGGBB.
    const Case cases[] = {
        {"glass rest light", Style::glass, {}, platform::ColorScheme::light, 0xE6E6E9},
        {"glass rest dark", Style::glass, {}, platform::ColorScheme::dark, 0x3B3B3F},
        {"glass hover dark",
         Style::glass,
         {true, false, true},
         platform::ColorScheme::dark,
         0x214D46},
        {"icon hover light",
         Style::icon,
         {true, false, true},
         platform::ColorScheme::light,
         0xEAF6F2},
        {"primary light", Style::primary, {}, platform::ColorScheme::light, 0x008578},
        {"primary pressed dark",
         Style::primary,
         {true, true, false},
         platform::ColorScheme::dark,
         0x60C7B2},
    };
    for (const Case& c : cases) {
        // Set before the colour is asked for, because the palette in the look is resolved by
        // color() at the time of the call.
        appearance.set(c.scheme, false);
        const AssistButtonLook look = assistButtonLook(c.style, c.state);
        // Has to stop the test when there is no fill, since the next line dereferences it.
        ASSERT_TRUE(look.fill) << c.name;
        // QColor::rgb() carries an opaque alpha in its top byte. The mask drops it, so 0xFF008578
        // compares as 0x008578.
        EXPECT_EQ(look.fill->color().rgb() & 0xFFFFFF, c.expected) << c.name;
    }
    Glass::setAppearance(nullptr);
}

// A symbol button (the context column's add buttons) draws its symbol in
// the ink of the appearance of the moment: light on a dark panel after the
// desktop turns dark, without being made again.
TEST(AssistButtons, ASymbolFollowsTheAppearance) {
    panel::panelTestApp();
    platform::FakeAppearance appearance;
    Glass::setAppearance(&appearance);
    AssistButton button(Style::icon);
    button.setSymbol(QStringLiteral("doc.on.clipboard"), 15);
    // Renders the button into a transparent image and returns its most opaque pixel. An icon
    // button at rest has neither fill nor border, so what is found belongs to the symbol; taking
    // the strongest pixel avoids the faint ones at its smoothed edges.
    const auto inkiest = [&] {
        QImage drawn(button.size(), QImage::Format_ARGB32_Premultiplied);
        drawn.fill(Qt::transparent);
        button.render(&drawn, QPoint(), QRegion(), QWidget::DrawChildren);  // no background
        // Starts at alpha 0 and is replaced just by a strictly higher alpha, so a blank image
        // returns this transparent black.
        QColor most(0, 0, 0, 0);
        for (int y = 0; y < drawn.height(); ++y)
            for (int x = 0; x < drawn.width(); ++x)
                if (QColor c = QColor::fromRgba(drawn.pixel(x, y)); c.alpha() > most.alpha())
                    most = c;
        return most;
    };
    // The same button is rendered under both schemes. Building a second one would not show that
    // the ink is looked up while painting.
    appearance.set(platform::ColorScheme::light, false);
    EXPECT_LT(inkiest().lightness(), 160) << "dark ink on the light panel";
    appearance.set(platform::ColorScheme::dark, false);
    // A blank image would have lightness 0 and fail here, so this check also shows that a symbol
    // was drawn.
    EXPECT_GT(inkiest().lightness(), 120) << "light ink on the dark panel";
    // The fake appearance is a local of this test, so Glass must let go of it before the scope
    // ends.
    Glass::setAppearance(nullptr);
}

TEST(AssistButtons, SizesHoverAndHitAreas) {
    panel::panelTestApp();
    AssistButton icon(Style::icon);
    EXPECT_EQ(icon.size(), QSize(24, 22));
    // Long on purpose: the least width has room for an ellipsis and the padding, and must come out
    // below the width of the full label.
    AssistButton glass(Style::glass, QStringLiteral("A rather long label for a small button"));
    EXPECT_GE(glass.sizeHint().height(), 26);
    EXPECT_GE(glass.minimumSizeHint().height(), 26);
    EXPECT_LT(glass.minimumSizeHint().width(), glass.sizeHint().width()) << "the label may elide";

    // Corners: inside the icon button's rectangle they press it; a glass
    // button takes clicks only inside its rounded shape.
    glass.resize(120, 26);
    int iconClicks = 0, glassClicks = 0;
    QObject::connect(&icon, &QAbstractButton::clicked, [&] { ++iconClicks; });
    QObject::connect(&glass, &QAbstractButton::clicked, [&] { ++glassClicks; });
    // (A null point would mean the centre to QTest.)
    QTest::mouseClick(&icon, Qt::LeftButton, {}, QPoint(1, 1));
    // (1, 1) lies outside the rounded corner of radius 7, while (60, 13) is the middle of the 120
    // by 26 button. Just the second click may count.
    QTest::mouseClick(&glass, Qt::LeftButton, {}, QPoint(1, 1));
    QTest::mouseClick(&glass, Qt::LeftButton, {}, QPoint(60, 13));
    EXPECT_EQ(iconClicks, 1);
    EXPECT_EQ(glassClicks, 1);

    AssistButton primary(Style::primary, QStringLiteral("New Session"));
    // The enter events are sent straight to the widgets, so the result does not depend on where
    // the real pointer is.
    for (AssistButton* button : {&glass, &primary}) {
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QCoreApplication::sendEvent(button, &enter);
    }
    EXPECT_TRUE(glass.state().hovered);
    // The primary button received the same event as the glass one; state() leaves the hover out
    // for its style.
    EXPECT_FALSE(primary.state().hovered) << "the primary button does not follow the pointer";
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&glass, &leave);
    EXPECT_FALSE(glass.state().hovered);
    glass.setEnabled(false);
    EXPECT_FALSE(glass.state().enabled);
}

TEST(AssistButtons, AGlassLabelIsWholeAtItsOwnSize) {
    panel::panelTestApp();
    // The label is elided against its exact width: a size rounded down
    // would cut the last letters off at the button's natural size.
    for (const QString& text : {QStringLiteral("Copy Answer"), QStringLiteral("Try Again"),
                                QStringLiteral("Open Assist Settings"), QStringLiteral("Stop")}) {
        AssistButton button(Style::glass, text);
        // The room paintEvent leaves for the label: the hinted width less 11 on each side. A label
        // 63.2 wide needs 64; rounded down to 63 it would lose letters to the ellipsis.
        const int room = button.sizeHint().width() - 2 * 11;
        EXPECT_EQ(QFontMetricsF(button.font()).elidedText(text, Qt::ElideRight, room), text)
            << text.toStdString();
    }
}

}  // namespace
}  // namespace tarnix::assist
