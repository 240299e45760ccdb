/*
 * Checks colours, key legends, fonts and views against a fake appearance source that the fixture
 * installs before a test and removes after it. A test sets scheme and contrast on that source,
 * then reads colours, palettes or pixels grabbed from a widget, so what is compared is what the
 * code resolves at that moment. Tables of text and background colours are held to a contrast ratio
 * computed here. Further tests cover stacking, click routing, keycap sizes, text shown without
 * markup, and scroll bars that turn dark and back.
 */
#include "style/glass.h"

#include <gtest/gtest.h>

#include <QMouseEvent>
#include <QPalette>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>

#include <cmath>
#include <functional>
#include <vector>

#include "platform/appearance/fake_appearance.h"
#include "preview/ui/preview_chrome.h"
#include "style/plain_tool_tip.h"
#include "style/scroll_bar_colours.h"
#include "style/tarnix_typography.h"
#include "testing/panel_test_app.h"

namespace tarnix::panel {
namespace {

using platform::ColorScheme;
using platform::FakeAppearance;

// The views are locals of the test bodies, so they are gone before TearDown() clears the pointer
// and before the fake source is destroyed with the fixture.
class GlassTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Comes first because Qt widgets need the application object.
        panelTestApp();
        Glass::setAppearance(&appearance);
    }
    // The pointer is process-wide and would otherwise outlive the source it points to, reaching
    // into the next test.
    void TearDown() override { Glass::setAppearance(nullptr); }
    FakeAppearance appearance;
};

TEST_F(GlassTest, PaletteValuesInLightDarkAndContrast) {
    struct Case {
        const char* name;
        Glass::Palette palette;
        ColorScheme scheme;
        bool contrast;
        QRgb expected;
    };
    // The rows pair a palette that has contrast values with one that lacks them, so both the
    // choice and the fallback are checked. The last row puts 0xFF and 0xAA in the top byte, which
    // must not show up in the colour.
    const Case cases[] = {
        {"selection light", Glass::selectionFill, ColorScheme::light, false, 0xDDF8EE},
        {"selection light contrast", Glass::selectionFill, ColorScheme::light, true, 0xBCEBDC},
        {"selection dark", Glass::selectionFill, ColorScheme::dark, false, 0x214D46},
        {"selection dark contrast", Glass::selectionFill, ColorScheme::dark, true, 0x2E645A},
        {"surface has no contrast values", Glass::surface, ColorScheme::light, true, 0xF5F5F7},
        {"surface dark contrast", Glass::surface, ColorScheme::dark, true, 0x242426},
        {"rim dark contrast", Glass::rim, ColorScheme::dark, true, 0xA0A0AA},
        {"accent light", Glass::accent, ColorScheme::light, false, 0x008578},
        {"only the low 24 bits", Glass::Palette{0xFF123456, 0xAA654321, {}, {}}, ColorScheme::dark,
         false, 0x654321},
    };
    for (const Case& c : cases) {
        appearance.set(c.scheme, c.contrast);
        const QColor color = c.palette.color();
        // rgb() carries the alpha in its top byte, so it is masked off to compare with a plain
        // 0xRRGGBB; opacity is checked separately below.
        EXPECT_EQ(color.rgb() & 0xFFFFFF, c.expected) << c.name;
        EXPECT_EQ(color.alpha(), 255) << c.name;
    }
}

// WCAG's contrast ratio of a text colour, composed over its background.
double contrastRatio(QColor text, QColor background) {
    // Undoes the sRGB encoding of one channel, from 0 to 1; the curve is a straight line near
    // black and a power above that.
    const auto linear = [](double c) {
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    // The weights add up to 1, so white has luminance 1 and black 0.
    const auto luminance = [&](double r, double g, double b) {
        return 0.2126 * linear(r) + 0.7152 * linear(g) + 0.0722 * linear(b);
    };
    // A translucent text colour is first mixed with its background, channel by channel and before
    // linearising. The background's own alpha is not looked at, so it has to be opaque.
    const double a = text.alphaF();
    const double fg = luminance(a * text.redF() + (1 - a) * background.redF(),
                                a * text.greenF() + (1 - a) * background.greenF(),
                                a * text.blueF() + (1 - a) * background.blueF());
    const double bg = luminance(background.redF(), background.greenF(), background.blueF());
    // The lighter luminance is put on top whichever colour it belongs to. Black on white gives
    // 1.05 / 0.05 = 21, and two equal colours give 1.
    return (std::max(fg, bg) + 0.05) / (std::min(fg, bg) + 0.05);
}

// Every text colour on every fill it is drawn on reads at 4.5:1 (normal
// text), in light and dark, with and without increased contrast.
TEST_F(GlassTest, EveryTextColourReadsOnItsBackgrounds) {
    using Colour = std::function<QColor()>;
    // Wraps a palette in a function, so the colour is resolved when the loop asks for it; a QColor
    // stored in the table would stay at the appearance in force when the table was built.
    const auto of = [](Glass::Palette p) { return Colour([p] { return p.color(); }); };
    const std::vector<std::pair<const char*, Glass::Palette>> plain = {
        {"surface", Glass::surface}, {"sidebar", Glass::sidebar}, {"card", Glass::cardFill}};
    struct Pair {
        const char* text;
        Colour colour;
        std::vector<std::pair<const char*, Glass::Palette>> backgrounds;
    };
    // The plain backgrounds plus three tinted fills, used for the main label colour.
    auto withFills = plain;
    withFills.insert(withFills.end(), {{"control", Glass::controlFill},
                                       {"selection", Glass::selectionFill},
                                       {"hover", Glass::hoverFill}});
    // Covers just the combinations listed: secondary and tertiary labels are measured on surface,
    // sidebar and card, not on the control, selection or hover fills. Text drawn on a new
    // background needs a row here.
    const Pair pairs[] = {
        {"label", &Glass::labelColor, withFills},
        {"secondary label", &Glass::secondaryLabelColor, plain},
        {"tertiary label", &Glass::tertiaryLabelColor, plain},
        {"placeholder",
         [] { return Glass::controlPalette({}).color(QPalette::PlaceholderText); },
         {{"card", Glass::cardFill}}},
        {"accent text", of(Glass::accentText), {{"accent", Glass::accent}}},
        {"accent ink",
         of(Glass::accentInk),
         {{"surface", Glass::surface}, {"card", Glass::cardFill}}},
        {"red", of(Glass::systemRed), plain},
        {"orange", of(Glass::systemOrange), plain},
        {"purple", of(Glass::systemPurple), plain},
    };
    // Two schemes by two contrast settings make four rounds through the table.
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark})
        for (const bool contrast : {false, true}) {
            appearance.set(scheme, contrast);
            for (const Pair& pair : pairs)
                for (const auto& [name, fill] : pair.backgrounds) {
                    // Text and fill are both resolved after the appearance was set, so they belong
                    // to the same one.
                    const double ratio = contrastRatio(pair.colour(), fill.color());
                    EXPECT_GE(ratio, 4.5) << pair.text << " on " << name
                                          << (scheme == ColorScheme::dark ? ", dark" : ", light")
                                          << (contrast ? ", increased contrast" : "") << ": "
                                          << pair.colour().name(QColor::HexArgb).toStdString()
                                          << " on " << fill.color().name().toStdString();
                }
        }
}

// The settings window's palette: its text and the dimmer explanations read on
// the window and in its fields, light and dark.
TEST_F(GlassTest, TheWindowPalettesTextReadsOnItsBackgrounds) {
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        appearance.set(scheme, false);
        // Built inside the loop because the palette stores finished colours and would not follow a
        // later change of scheme.
        const QPalette p = Glass::windowPalette();
        for (const QPalette::ColorRole text :
             {QPalette::WindowText, QPalette::Text, QPalette::PlaceholderText})
            for (const QPalette::ColorRole fill : {QPalette::Window, QPalette::Base}) {
                // No group is named, so the palette's current one is read, which is Active by
                // default; the dimmed text of disabled controls is not measured here.
                const double ratio = contrastRatio(p.color(text), p.color(fill));
                EXPECT_GE(ratio, 4.5)
                    << QVariant::fromValue(text).toString().toStdString() << " on "
                    << QVariant::fromValue(fill).toString().toStdString()
                    << (scheme == ColorScheme::dark ? ", dark" : ", light");
            }
    }
}

TEST_F(GlassTest, NoColourSchemeFallsBackToPaletteLightness) {
    appearance.set(ColorScheme::noPreference, false);
    // The application palette is shared by the tests in the process, so it is put back at the end.
    // The checks between are EXPECT, which carry on after a failure and so still reach that line.
    const QPalette saved = QApplication::palette();
    QPalette dark = saved;
    // A grey of 30 has lightness 30, below the limit of 128; the 240 used further down lies above
    // it.
    dark.setColor(QPalette::Window, QColor(30, 30, 30));
    QApplication::setPalette(dark);
    EXPECT_TRUE(Glass::isDark());
    QPalette light = saved;
    light.setColor(QPalette::Window, QColor(240, 240, 240));
    QApplication::setPalette(light);
    EXPECT_FALSE(Glass::isDark());
    QApplication::setPalette(saved);
}

TEST_F(GlassTest, KeyLegendsReadTheLinuxWay) {
    // The glyphs come in differing orders on purpose: ⌘⇧ and ⇧⌘ must both read Ctrl+Shift, and ⌥⌘
    // must read Ctrl+Alt.
    const std::pair<const char*, const char*> cases[] = {
        {"↩", "Enter"},   {"⌘⇧↩", "Ctrl+Shift+Enter"},   {"⇧⌘C", "Ctrl+Shift+C"},
        {"⌘O", "Ctrl+O"}, {"⌥⌘Space", "Ctrl+Alt+Space"}, {"⌘G", "Ctrl+G"},
    };
    for (const auto& [design, expected] : cases)
        EXPECT_EQ(keyLegend(QString::fromUtf8(design)).toStdString(), expected) << design;
}

TEST_F(GlassTest, RimStaysAboveContentAddedLater) {
    GlassSurfaceView surface(18);
    surface.resize(200, 100);
    // Showing the view delivers the resize event that was pending since resize(), and with it the
    // rim gets its size.
    surface.show();
    // Takes its parent in the constructor, after the rim exists, so without the raise it would lie
    // above the rim.
    auto* later = new QWidget(&surface);
    later->setGeometry(surface.rect());
    // A reference to the live list, in stacking order from bottom to top.
    const QObjectList& children = surface.children();
    ASSERT_FALSE(children.isEmpty());
    EXPECT_EQ(children.last(), surface.rim());  // last child paints on top
    EXPECT_EQ(surface.rim()->geometry(), surface.rect());
    EXPECT_TRUE(surface.rim()->testAttribute(Qt::WA_TransparentForMouseEvents));
}

TEST_F(GlassTest, ContrastChangeRepaintsEveryViewInsideTheSurface) {
    GlassSurfaceView surface(18);
    surface.resize(120, 60);
    auto* fill = new GlassFillView(Glass::selectionFill, std::nullopt, 6, &surface);
    fill->setGeometry(10, 10, 40, 20);
    appearance.set(ColorScheme::light, false);
    surface.show();
    // grab() paints the widget at once, so there is no need to wait for the event loop.
    QImage before = fill->grab().toImage();
    // The pixel is the centre of the 40 by 20 fill, clear of its rounded corners and their blended
    // edges.
    EXPECT_EQ(before.pixelColor(20, 10).rgb() & 0xFFFFFF, 0xDDF8EEu);
    appearance.set(ColorScheme::light, true);  // no appearance change, only contrast
    QImage after = fill->grab().toImage();
    EXPECT_EQ(after.pixelColor(20, 10).rgb() & 0xFFFFFF, 0xBCEBDCu);
}

// A parent that records the clicks that reach it.
class ClickRecorder : public QWidget {
  public:
    int presses = 0;

  protected:
    // The event arrives accepted and is left so, which ends its way here: a press counted by a
    // child is not counted again by a parent.
    void mousePressEvent(QMouseEvent*) override { ++presses; }
};

TEST_F(GlassTest, FillPassesClicksToTheViewBehindButNotFromItsChildren) {
    ClickRecorder behind;
    behind.resize(100, 100);
    auto* fill = new GlassFillView(Glass::controlFill, std::nullopt, 5, &behind);
    fill->setGeometry(0, 0, 100, 100);
    auto* child = new ClickRecorder;
    child->setParent(fill);
    child->setGeometry(0, 0, 20, 20);
    behind.show();
    // The point lies outside the child, so the press meets the fill, is ignored there and reaches
    // the parent.
    QTest::mouseClick(fill, Qt::LeftButton, {}, QPoint(50, 50));
    EXPECT_EQ(behind.presses, 1);
    // Now the press lands on the child, which keeps it; the parent's count stays at 1.
    QTest::mouseClick(child, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(child->presses, 1);
    EXPECT_EQ(behind.presses, 1);
    // With the flag off the fill accepts the press itself, so the parent's count still does not
    // move.
    fill->passesClicksThrough = false;
    QTest::mouseClick(fill, Qt::LeftButton, {}, QPoint(50, 50));
    EXPECT_EQ(behind.presses, 1);
}

TEST_F(GlassTest, KeycapSizeFollowsItsLegend) {
    KeycapView one(QStringLiteral("↩"), 11);
    // Size 11 plus 9.
    EXPECT_EQ(one.sizeHint().height(), 20);
    EXPECT_GE(one.sizeHint().width(), 20);
    EXPECT_EQ(one.label()->text(), QStringLiteral("Enter"));
    KeycapView dot(QStringLiteral("."), 11);
    EXPECT_EQ(dot.sizeHint().width(), 20);  // never narrower than high
    KeycapView longer(QString::fromUtf8("⌘⇧↩"), 11);
    // "Ctrl+Shift+Enter" is wider than the chip is high, so the width comes from the text plus 5
    // on either side and not from the minimum.
    EXPECT_EQ(longer.sizeHint().width(), longer.label()->sizeHint().width() + 10);
    // The legend is set half a size larger than the keycap's nominal 11.
    EXPECT_EQ(longer.label()->font().pointSizeF(), TarnixTypography::pointSize(11.5));
}

TEST_F(GlassTest, TypographyFacesAndFallback) {
    // Thin and Black have no face of their own here and take the nearest end of the range, Regular
    // and Bold.
    const std::pair<QFont::Weight, const char*> faces[] = {
        {QFont::Thin, "Regular"},      {QFont::Normal, "Regular"}, {QFont::Medium, "Medium"},
        {QFont::DemiBold, "SemiBold"}, {QFont::Bold, "Bold"},      {QFont::Black, "Bold"},
    };
    for (const auto& [weight, face] : faces)
        EXPECT_EQ(TarnixTypography::face(weight), face) << int(weight);
    const QFont f = Glass::searchFont();
    EXPECT_EQ(f.pointSizeF(), TarnixTypography::pointSize(22));
    const QFont fallback = TarnixTypography::systemFont(12, QFont::ExtraLight);
    EXPECT_EQ(fallback.weight(), QFont::ExtraLight);  // the weight as asked, not the face's
}

}  // namespace
}  // namespace tarnix::panel

namespace tarnix::panel {
namespace {

// Labels and tool tips show names and texts as written: markup in a file
// name or a pasted text is never drawn as markup.
TEST_F(GlassTest, LabelsAndToolTipsShowMarkupAsWritten) {
    // QLabel's default format guesses whether a text is markup. These include tags that the guess
    // may take for a heading or a break, next to one ordinary word for comparison.
    const QString texts[] = {u"<h1>Big bill.txt"_qs, u"rgb(1,2,<h1>BIG</h1>) on #fff"_qs,
                             u"Line breaks inside cells are written as <br>."_qs, u"Plain"_qs};
    for (const QString& text : texts) {
        SCOPED_TRACE(text.toStdString());
        // The text is given once through the constructor and once through setText(), because the
        // plain format has to hold on both routes.
        GlassLabel made(text, &Glass::labelColor);
        GlassLabel set;
        set.setText(text);
        preview::PreviewLabel previewed([] { return QColor(Qt::black); });
        previewed.setText(text);
        for (const QLabel* label :
             {static_cast<const QLabel*>(&made), static_cast<const QLabel*>(&set),
              static_cast<const QLabel*>(&previewed)}) {
            EXPECT_EQ(label->textFormat(), Qt::PlainText);
            EXPECT_EQ(label->text(), text);
        }
        // One line in the label's font: nothing is a heading or a break.
        EXPECT_EQ(made.sizeHint().height(),
                  GlassLabel(u"x"_qs, &Glass::labelColor).sizeHint().height());
    }

    // A tool tip has no format setting and Qt guesses from the text. An ordinary path therefore
    // stays as it is, while a text that looks like markup is escaped and wrapped in a paragraph,
    // whose pre-wrap style keeps the line break.
    const struct {
        QString text;
        QString tip;
    } tips[] = {
        {u"/home/ann/Bills/plan.txt"_qs, u"/home/ann/Bills/plan.txt"_qs},
        {u"/home/ann/<h1>Big bill.txt"_qs,
         u"<p style=\"white-space:pre-wrap\">/home/ann/&lt;h1&gt;Big bill.txt</p>"_qs},
        {u"<b>A & B</b>\nline two"_qs,
         u"<p style=\"white-space:pre-wrap\">&lt;b&gt;A &amp; B&lt;/b&gt;\nline two</p>"_qs},
        {u""_qs, u""_qs},
    };
    for (const auto& t : tips) EXPECT_EQ(plainToolTip(t.text), t.tip) << t.text.toStdString();
}

// The mean lightness (0-255) of a scroll bar as the style draws it.
int drawnLightness(QScrollBar* bar) {
    const QImage image = bar->grab().toImage();
    // Wide enough for up to 255 per pixel over a large image.
    long long sum = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) sum += QColor(image.pixel(x, y)).lightness();
    // The lower bound of 1 avoids dividing by zero when the image is empty; the result is then 0.
    return static_cast<int>(sum / std::max(1LL, 1LL * image.width() * image.height()));
}

// A text long enough to scroll, in a window of the style's own palette.
std::unique_ptr<QPlainTextEdit> scrollingText() {
    // 300 lines cannot fit into a height of 200, so the vertical bar is there to be drawn.
    auto text = std::make_unique<QPlainTextEdit>(QString("line\n").repeated(300));
    text->resize(300, 200);
    text->show();
    return text;
}

TEST_F(GlassTest, ScrollBarsAreDarkWhileTheAppearanceIsDarkAndTheStylesOwnInLight) {
    const auto before = scrollingText();  // a bar made before the colours are followed
    // Measured before anything follows the appearance, so this is the reference for the comparison
    // at the end.
    const int light = drawnLightness(before->verticalScrollBar());
    // An ASSERT, because with a style whose own bar is dark the checks below would prove nothing.
    ASSERT_GT(light, 150) << "the style's own bar is light";

    ScrollBarColours colours(appearance);
    appearance.set(ColorScheme::dark, false);
    const auto after = scrollingText();  // and one made while dark
    // Both bars are checked: one has to be recoloured while it exists, the other has to get the
    // dark colours on being created.
    for (QScrollBar* bar : {before->verticalScrollBar(), after->verticalScrollBar()})
        EXPECT_LT(drawnLightness(bar), 90);

    appearance.set(ColorScheme::light, false);
    for (QScrollBar* bar : {before->verticalScrollBar(), after->verticalScrollBar()}) {
        // Looking light is not enough: the attribute must be cleared, so that the bar has no
        // palette of its own and inherits again.
        EXPECT_FALSE(bar->testAttribute(Qt::WA_SetPalette));
        // Both editors have the same text and size, so the one made while dark must also arrive at
        // exactly the reference value.
        EXPECT_EQ(drawnLightness(bar), light);
    }
}

}  // namespace
}  // namespace tarnix::panel
