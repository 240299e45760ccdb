/*
 * Turns a button style and its momentary state into a look, and paints, measures and hit-tests the
 * button from it. Pointer events set a hover flag, state() combines it with Qt's enabled and down
 * flags, and paintEvent passes the result through assistButtonLook before drawing shape, then
 * symbol, icon or label. Sizing and painting share the same paddings, and painting and hit-testing
 * share the same corner radius. These pairs have to change together.
 */
#include "assist/ui/button_styles.h"

#include <cmath>

#include <QEnterEvent>
#include <QPainter>
#include <QPainterPath>

#include "assist/ui/symbol_view.h"
#include "style/tarnix_typography.h"

namespace tarnix::assist {

using panel::Glass;

namespace {

QFont labelFont(AssistButtonStyle style) {
    switch (style) {
        case AssistButtonStyle::glass:
            return preview::TarnixTypography::font(11.5, QFont::Medium);
        case AssistButtonStyle::icon:
            return preview::TarnixTypography::font(12.5, QFont::Medium);
        case AssistButtonStyle::primary:
            return preview::TarnixTypography::font(11.5, QFont::DemiBold);
    }
    // Reached just for a value outside the enumerators. The switch has no default, so a compiler
    // can warn when a new style is not handled.
    return {};
}

constexpr int kMinHeight = 26;
constexpr QSize kIconSize{24, 22};

}  // namespace

// Depends on nothing but its arguments, so the looks can be checked without a widget. It picks
// palettes, not colours; paintEvent asks them for the colour of the moment.
AssistButtonLook assistButtonLook(AssistButtonStyle style, AssistButtonState state) {
    AssistButtonLook look;
    look.opacity = state.enabled ? 1.0 : 0.4;
    switch (style) {
        case AssistButtonStyle::glass:
            // A disabled button keeps the resting fill under the pointer.
            look.fill = state.enabled && (state.pressed || state.hovered) ? Glass::selectionFill
                                                                          : Glass::controlFill;
            look.border = Glass::cardStroke;
            break;
        case AssistButtonStyle::icon:
            // Pressed is tested before hovered, so a press wins when both hold. With neither
            // branch taken the fill stays empty and the button is clear, as when a disabled button
            // lies under the pointer.
            if (state.pressed)
                look.fill = Glass::selectionFill;
            else if (state.hovered && state.enabled)
                look.fill = Glass::hoverFill;
            break;
        case AssistButtonStyle::primary:
            look.fill = state.pressed ? Glass::accentPressed : Glass::accent;
            break;
    }
    return look;
}

AssistButton::AssistButton(AssistButtonStyle style, const QString& text, QWidget* parent)
    : QAbstractButton(parent), style_(style) {
    setText(text);
    setFont(labelFont(style));
    // WA_Hover makes Qt repaint the widget when the pointer enters or leaves. The primary look has
    // no hover state to show.
    setAttribute(Qt::WA_Hover, style != AssistButtonStyle::primary);
    // The button can be reached with Tab, but a click does not take the focus away from the view
    // that has it.
    setFocusPolicy(Qt::TabFocus);
    if (style == AssistButtonStyle::icon) setFixedSize(kIconSize);
}

void AssistButton::setSymbol(const QString& symbol, qreal size) {
    symbol_ = symbol;
    symbolSize_ = size;
    update();
}

void AssistButton::setDimming(qreal opacity) {
    if (qFuzzyCompare(dimming_, opacity)) return;
    dimming_ = opacity;
    update();
}

AssistButtonState AssistButton::state() const {
    // hovering_ is recorded for every style and masked here for the primary one, so hovering() can
    // be true while state().hovered is false.
    return {isEnabled(), isDown(), style_ != AssistButtonStyle::primary && hovering_};
}

qreal AssistButton::cornerRadius() const {
    return style_ == AssistButtonStyle::icon ? 6 : 7;
}

QSize AssistButton::sizeHint() const {
    if (style_ == AssistButtonStyle::icon) return kIconSize;
    const int padding = style_ == AssistButtonStyle::glass ? 11 : 12;
    // Whole pixels rounded up: the label is elided against its exact width.
    const QFontMetricsF metrics(font());
    // A glass label 63.2 wide gives 64 + 22 = 86. Height stays at 26 until the font's rounded-up
    // height passes 18.
    return {int(std::ceil(metrics.horizontalAdvance(text()))) + 2 * padding,
            std::max(kMinHeight, int(std::ceil(metrics.height())) + 8)};
}

QSize AssistButton::minimumSizeHint() const {
    if (style_ == AssistButtonStyle::icon) return kIconSize;
    // A glass label may shrink to its ellipsis; never below 26 high.
    const int padding = style_ == AssistButtonStyle::glass ? 11 : 12;
    // Only the glass label is elided when painted, so only it may go below its full width. The
    // primary button keeps the width of its hint.
    const int width =
        style_ == AssistButtonStyle::glass
            ? QFontMetrics(font()).horizontalAdvance(QStringLiteral("…")) + 2 * padding
            : sizeHint().width();
    return {width, sizeHint().height()};
}

// Tests the same rounded shape that is painted. With radius 7, the point (1, 1) is about 8.5 from
// the corner's centre at (7, 7), so a click there misses.
bool AssistButton::hitButton(const QPoint& pos) const {
    if (style_ == AssistButtonStyle::icon) return rect().contains(pos);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), cornerRadius(), cornerRadius());
    return shape.contains(QPointF(pos));
}

void AssistButton::enterEvent(QEnterEvent* event) {
    hovering_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void AssistButton::leaveEvent(QEvent* event) {
    hovering_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void AssistButton::paintEvent(QPaintEvent*) {
    const AssistButtonLook look = assistButtonLook(style_, state());
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The two factors multiply: a disabled button (0.4) dimmed to 0.5 is drawn at 0.2. The painter
    // keeps this opacity for the symbol, icon and label below.
    p.setOpacity(look.opacity * dimming_);
    QRectF shape(rect());
    // A pen 0.5 wide is centred on its path, so half of it, 0.25, would fall outside the widget
    // and be clipped without this inset.
    if (look.border) shape.adjust(0.25, 0.25, -0.25, -0.25);
    p.setPen(look.border ? QPen(look.border->color(), 0.5) : QPen(Qt::NoPen));
    p.setBrush(look.fill ? QBrush(look.fill->color()) : QBrush(Qt::NoBrush));
    if (look.fill || look.border) p.drawRoundedRect(shape, cornerRadius(), cornerRadius());

    QColor ink;
    switch (style_) {
        case AssistButtonStyle::glass:
            ink = Glass::labelColor();
            break;
        case AssistButtonStyle::icon:
            ink = Glass::secondaryLabelColor();
            break;
        case AssistButtonStyle::primary:
            ink = Glass::accentText.color();
            break;
    }
    p.setPen(ink);
    p.setFont(font());
    // A label takes precedence over both pictures, and a symbol over an icon. Each picture branch
    // returns, so nothing is drawn on top of it.
    if (!symbol_.isEmpty() && text().isEmpty()) {
        paintAssistSymbol(p, QRectF(rect()), symbol_, symbolSize_, ink, devicePixelRatioF());
        return;
    }
    if (!icon().isNull() && text().isEmpty()) {
        // boundedTo limits width and height separately, so an icon size larger than the button is
        // cut to the button's rectangle. The target starts at the origin and is then moved by the
        // difference of the two centres.
        const QSize size = iconSize().boundedTo(rect().size());
        const QRect target(QPoint(0, 0), size);
        icon().paint(&p, target.translated(rect().center() - target.center()));
        return;
    }
    // The same paddings as in sizeHint. At the natural width of 86 a glass label gets 86 - 22 =
    // 64, enough for its 63.2; a larger padding here would elide it.
    const int padding = style_ == AssistButtonStyle::glass     ? 11
                        : style_ == AssistButtonStyle::primary ? 12
                                                               : 0;
    const QRect textRect = rect().adjusted(padding, 0, -padding, 0);
    const QString shown = style_ == AssistButtonStyle::glass
                              ? p.fontMetrics().elidedText(text(), Qt::ElideRight, textRect.width())
                              : text();
    p.drawText(textRect,
               Qt::AlignCenter | (style_ == AssistButtonStyle::glass ? 0 : Qt::TextWordWrap),
               shown);
}

}  // namespace tarnix::assist

#include "moc_button_styles.cpp"
