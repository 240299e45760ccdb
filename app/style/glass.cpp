/*
 * Resolves the panel's colours, fonts and key legends, and paints the small views made from them.
 * One process-wide appearance pointer feeds isDark() and increasedContrast(), and Palette::color()
 * goes through both at each call, so a repaint is enough to follow a new scheme or contrast. A
 * surface view listens to that source and schedules the repaint of its whole subtree. Labels copy
 * the colour of the moment into their palette or style sheet while painting. The source has to be
 * set before a surface view is built, because the view connects in its constructor.
 */
#include "style/glass.h"

#include <algorithm>

#include <QApplication>
#include <QChildEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QStyle>

#include "platform/appearance/appearance.h"
#include "preview/ui/preview_chrome.h"
#include "style/tarnix_typography.h"

namespace tarnix::panel {

namespace {

// Null means no source. Replacing it neither repaints views nor moves the connections that surface
// views made to the source they found when built.
platform::Appearance* gAppearance = nullptr;

// Takes one byte per channel: 0x214D46 gives red 0x21, green 0x4D and blue 0x46. The masks drop
// what lies above the low 24 bits, so 0xFF123456 and 0x123456 give the same opaque colour.
QColor fromRgb(std::uint32_t v) {
    return QColor::fromRgb(int((v >> 16) & 0xFF), int((v >> 8) & 0xFF), int(v & 0xFF));
}

}  // namespace

// The two contrast values are optional independently, and each is tested before it is read. With
// contrast on in dark, selectionFill gives 0x2E645A, while surface, which has no contrast value,
// stays at 0x242426.
QColor Glass::Palette::resolved(bool isDark, bool increasedContrast) const {
    if (isDark) return fromRgb(increasedContrast && contrastDark ? *contrastDark : dark);
    return fromRgb(increasedContrast && contrastLight ? *contrastLight : light);
}

QColor Glass::Palette::color() const {
    return resolved(Glass::isDark(), Glass::increasedContrast());
}

QFont Glass::searchFont() {
    return TarnixTypography::font(22, QFont::Normal);
}
QFont Glass::titleFont() {
    return TarnixTypography::font(14, QFont::Medium);
}
QFont Glass::subtitleFont() {
    return TarnixTypography::font(12, QFont::Normal);
}
QFont Glass::sectionFont() {
    return TarnixTypography::font(11.5, QFont::DemiBold);
}
QFont Glass::badgeFont() {
    return TarnixTypography::font(12, QFont::Normal);
}
QFont Glass::footerFont() {
    return TarnixTypography::font(12.5, QFont::Medium);
}

// An explicit scheme returns from the switch; noPreference leaves it and falls to the same palette
// test as having no source. Lightness runs from 0 to 255, so a window grey of 30 is dark, 240 is
// light, and exactly 128 counts as light.
bool Glass::isDark() {
    if (gAppearance) {
        switch (gAppearance->colorScheme()) {
            case platform::ColorScheme::dark:
                return true;
            case platform::ColorScheme::light:
                return false;
            case platform::ColorScheme::noPreference:
                break;
        }
    }
    return QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
}

bool Glass::increasedContrast() {
    return gAppearance && gAppearance->increasedContrast();
}

void Glass::setAppearance(platform::Appearance* appearance) {
    gAppearance = appearance;
}
platform::Appearance* Glass::appearance() {
    return gAppearance;
}

// The text colours are the preview's, which the panel shares.
QColor Glass::labelColor() {
    return preview::PreviewGlass::labelColor(isDark());
}
QColor Glass::secondaryLabelColor() {
    return preview::PreviewGlass::secondaryLabelColor(isDark());
}
// Works on its own copy and fills the active and inactive groups; the disabled group keeps the
// colours the caller passed in. The result holds plain colour values, so it has to be asked for
// and applied again after the appearance changes.
QPalette Glass::controlPalette(QPalette palette) {
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::Window, surface.color());
        palette.setColor(group, QPalette::WindowText, labelColor());
        palette.setColor(group, QPalette::Base, cardFill.color());
        palette.setColor(group, QPalette::Text, labelColor());
        palette.setColor(group, QPalette::PlaceholderText, tertiaryLabelColor());
        palette.setColor(group, QPalette::Button, controlFill.color());
        palette.setColor(group, QPalette::ButtonText, labelColor());
        palette.setColor(group, QPalette::Highlight, accent.color());
        palette.setColor(group, QPalette::HighlightedText, accentText.color());
    }
    return palette;
}

QPalette Glass::windowPalette() {
    if (!isDark()) {
        // Starts from the style's palette and not the application's, so colours set on the
        // application do not leak into the window.
        QPalette p = QApplication::style()->standardPalette();
        // The styles' own placeholder is the text at half strength, 3.9:1 on
        // the window: too faint for the settings' explanations drawn in it.
        for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive})
            p.setColor(group, QPalette::PlaceholderText, QColor(0x66, 0x66, 0x66));
        return p;
    }
    // The calls below that name no group write their colour to the active, inactive and disabled
    // groups at once.
    QPalette p;
    const QColor text(0xEC, 0xEC, 0xEE), dim(0x9A, 0x9A, 0xA2);
    p.setColor(QPalette::Window, surface.color());
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, QColor(0x1C, 0x1C, 0x1E));
    p.setColor(QPalette::AlternateBase, QColor(0x26, 0x26, 0x29));
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, controlFill.color());
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::PlaceholderText, dim);
    p.setColor(QPalette::Highlight, accent.color());
    p.setColor(QPalette::HighlightedText, accentText.color());
    p.setColor(QPalette::Light, QColor(0x4A, 0x4A, 0x50));
    p.setColor(QPalette::Midlight, QColor(0x3A, 0x3A, 0x3F));
    p.setColor(QPalette::Mid, QColor(0x30, 0x30, 0x34));
    p.setColor(QPalette::Dark, QColor(0x18, 0x18, 0x1A));
    p.setColor(QPalette::Shadow, Qt::black);
    p.setColor(QPalette::ToolTipBase, cardFill.color());
    p.setColor(QPalette::ToolTipText, text);
    // Has to follow the calls without a group, which would otherwise write the normal text colour
    // back over the dim one in the disabled group.
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, dim);
    return p;
}

// The colours are written into the text as numbers, so the sheet is a snapshot: a view using it
// needs a new one after a scheme change.
QString Glass::scrollBarStyle() {
    QColor handle = secondaryLabelColor();
    // Replaces whatever opacity the label colour brings along.
    handle.setAlphaF(isDark() ? 0.45 : 0.35);
    QColor pressed = handle;
    // Hovering or pressing adds a quarter of opacity: 0.45 becomes 0.70 in dark and 0.35 becomes
    // 0.60 in light. The cap keeps the sum valid should the base values be raised above 0.75.
    pressed.setAlphaF(std::min(1.0, handle.alphaF() + 0.25));
    // The alpha is written as an integer from 0 to 255, so 0.45 comes out as 115.
    const auto rgba = [](const QColor& c) {
        return QStringLiteral("rgba(%1, %2, %3, %4)")
            .arg(c.red())
            .arg(c.green())
            .arg(c.blue())
            .arg(c.alpha());
    };
    return QStringLiteral(
               "QScrollBar:vertical { background: transparent; width: 10px; margin: 2px 2px 2px "
               "0; }"
               "QScrollBar::handle:vertical { background: %1; border-radius: 3px; min-height: "
               "28px; margin: 0 1px; }"
               "QScrollBar::handle:vertical:hover, QScrollBar::handle:vertical:pressed { "
               "background: %2; }"
               "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; border: "
               "none; background: none; }"
               "QScrollBar::up-arrow:vertical, QScrollBar::down-arrow:vertical { width: 0; "
               "height: 0; background: none; }"
               "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: "
               "transparent; }")
        .arg(rgba(handle), rgba(pressed));
}

QColor Glass::tertiaryLabelColor() {
    return preview::PreviewGlass::tertiaryLabelColor(isDark());
}

// Modifiers are collected as flags and the rest as text, so the order of the glyphs does not
// matter: "⇧⌘C" sets shift, then ctrl, then key "C", and joins to "Ctrl+Shift+C". Both ⌘ and ⌃ set
// the same flag, so a legend with both shows a single Ctrl. An empty legend gives an empty string.
QString keyLegend(const QString& designLegend) {
    bool ctrl = false, alt = false, shift = false;
    QString key;
    for (const QChar c : designLegend) {
        switch (c.unicode()) {
            case 0x2318:
                ctrl = true;
                break;  // ⌘
            case 0x2325:
                alt = true;
                break;  // ⌥
            case 0x21E7:
                shift = true;
                break;  // ⇧
            case 0x2303:
                ctrl = true;
                break;  // ⌃
            case 0x21A9:
                key += QStringLiteral("Enter");
                break;  // ↩
            case 0x232B:
                key += QStringLiteral("Backspace");
                break;  // ⌫
            case 0x2326:
                key += QStringLiteral("Delete");
                break;  // ⌦
            case 0x238B:
                key += QStringLiteral("Esc");
                break;  // ⎋
            case 0x21E5:
                key += QStringLiteral("Tab");
                break;  // ⇥
            default:
                // Other characters are kept in their order, which is how a word such as "Space"
                // passes through letter by letter.
                key += c;
        }
    }
    QStringList parts;
    if (ctrl) parts << QStringLiteral("Ctrl");
    if (alt) parts << QStringLiteral("Alt");
    if (shift) parts << QStringLiteral("Shift");
    // Without this test a legend of modifiers alone would end in a stray "+".
    if (!key.isEmpty()) parts << key;
    return parts.join(QLatin1Char('+'));
}

// GlassLabel

GlassLabel::GlassLabel(QWidget* parent) : GlassLabel(QString(), &Glass::labelColor, parent) {}

GlassLabel::GlassLabel(const QString& text, std::function<QColor()> color_, QWidget* parent)
    : QLabel(parent), color(std::move(color_)) {
    // Labels show file names, typed and pasted text: never read as markup.
    setTextFormat(Qt::PlainText);
    setText(text);
}

// The colour is settled before the text is drawn, because QLabel's own painting takes it from the
// palette or the style sheet. An empty `color` skips that step and leaves the label's palette in
// charge. QLabel cannot elide, so a single line with an elide mode is drawn here instead.
void GlassLabel::paintEvent(QPaintEvent* event) {
    if (color) {
        const QColor c = color();
        if (testAttribute(Qt::WA_StyleSheet)) {
            // Styled by a style sheet (its own or an ancestor's, such as a
            // list's): the text takes the style sheet's colour, not the palette's.
            const QString css = QStringLiteral("color: rgba(%1, %2, %3, %4);")
                                    .arg(c.red())
                                    .arg(c.green())
                                    .arg(c.blue())
                                    .arg(c.alpha());
            if (styleSheet() != css) setStyleSheet(css);  // repaints once more with the same colour
        } else if (palette().color(QPalette::WindowText) != c) {
            QPalette pal = palette();
            pal.setColor(QPalette::WindowText, c);
            setPalette(pal);  // repaints once more with the same colour: no loop
        }
    }
    if (elide_ == Qt::ElideNone || wordWrap()) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(color ? color() : palette().color(foregroundRole()));
    // The rectangle is the one shownText() measures against, so the shortened text fits the space
    // it is drawn in.
    painter.drawText(contentsRect(), int(alignment()), shownText());
}

void GlassLabel::setElideMode(Qt::TextElideMode mode) {
    elide_ = mode;
    update();
}

QString GlassLabel::shownText() const {
    if (elide_ == Qt::ElideNone) return text();
    // Computed anew from the full text at each call, so widening the label brings the hidden part
    // back; a text that fits is returned unchanged.
    return fontMetrics().elidedText(text(), elide_, contentsRect().width());
}

// GlassSurfaceView

GlassSurfaceView::GlassSurfaceView(qreal cornerRadius, QWidget* parent)
    : QWidget(parent), cornerRadius_(cornerRadius) {
    // Creating the rim already sends this view a child event, while rim_ is still null;
    // childEvent() tests for that.
    rim_ = new GlassRimView(this);
    rim_->cornerRadius = cornerRadius;
    rim_->setGeometry(rect());
    // Connected with the view as receiver, so Qt drops the connection when the view is destroyed.
    if (gAppearance)
        connect(gAppearance, &platform::Appearance::changed, this,
                &GlassSurfaceView::refreshPalette);
}

// update() merely schedules painting; the new colours are looked up when the paint events run.
void GlassSurfaceView::refreshPalette() {
    update();
    for (QWidget* w : findChildren<QWidget*>()) w->update();  // every level, depth first
}

void GlassSurfaceView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // The corners outside the arcs are left unpainted.
    path.addRoundedRect(QRectF(rect()), cornerRadius_, cornerRadius_);
    p.fillPath(path, Glass::surface.color());
}

void GlassSurfaceView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The rim is in no layout, so its size has to be kept equal to the surface by hand.
    rim_->setGeometry(rect());
}

// Reacts to added widgets alone: layouts and other plain objects have no place in the stacking
// order, and the rim must not answer to its own arrival.
void GlassSurfaceView::childEvent(QChildEvent* event) {
    QWidget::childEvent(event);
    // Keep the rim above content added after it.
    if (rim_ && event->added() && event->child() != rim_ && event->child()->isWidgetType())
        rim_->raise();
}

// GlassRimView

GlassRimView::GlassRimView(QWidget* parent) : QWidget(parent) {
    // The rim covers the whole surface and lies on top, so without this it would catch the clicks
    // meant for the content.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void GlassRimView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Glass::rim.color(), 1.0));
    p.setBrush(Qt::NoBrush);
    // A pen is centred on its path. With the path half a pixel inside, a 200 wide view has it run
    // from 0.5 to 199.5 and the line fills exactly the outermost pixel; on the edge itself half
    // the line would be cut off.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius, cornerRadius);
}

// GlassFillView

GlassFillView::GlassFillView(Glass::Palette fill_, std::optional<Glass::Palette> stroke_,
                             qreal cornerRadius_, QWidget* parent)
    : QWidget(parent), fill(fill_), stroke(stroke_), cornerRadius(cornerRadius_) {}

void GlassFillView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // Square fills are drawn without smoothing, which keeps their edges hard.
    p.setRenderHint(QPainter::Antialiasing, cornerRadius > 0);
    QRectF r(rect());
    if (stroke) {
        p.setPen(QPen(stroke->color(), 1.0));
        // Moves the path inwards by half the pen's width, so the border stays whole inside the
        // widget.
        r.adjust(0.5, 0.5, -0.5, -0.5);
    } else {
        p.setPen(Qt::NoPen);
    }
    p.setBrush(fill.color());
    p.drawRoundedRect(r, cornerRadius, cornerRadius);
}

// Ignored events travel on to the parent, the widget under the fill.
void GlassFillView::mousePressEvent(QMouseEvent* event) {
    if (passesClicksThrough)
        event->ignore();
    else
        event->accept();  // taken here, not passed on
}
// Follows the same flag as the press, so the parent gets both halves of a click or neither.
void GlassFillView::mouseReleaseEvent(QMouseEvent* event) {
    if (passesClicksThrough)
        event->ignore();
    else
        event->accept();  // taken here, not passed on
}
// Qt sends the second of two quick presses here instead of to mousePressEvent(), so the choice has
// to be the same.
void GlassFillView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (passesClicksThrough)
        event->ignore();
    else
        event->accept();  // taken here, not passed on
}

// KeycapView

KeycapView::KeycapView(const QString& designLegend, qreal size, QWidget* parent)
    : QWidget(parent),
      label_(new GlassLabel(QString(), &Glass::secondaryLabelColor, this)),
      background_(new GlassFillView(Glass::controlFill, std::nullopt, 5, this)),
      size_(size) {
    // The fill is created after the label and would cover it: later siblings lie on top.
    background_->lower();
    label_->setText(keyLegend(designLegend));
    label_->setFont(TarnixTypography::systemFont(size + 0.5, QFont::Medium));
    label_->setAlignment(Qt::AlignCenter);
    label_->setTextInteractionFlags(Qt::NoTextInteraction);
    // The mouse skips the label and finds the fill beneath, which ignores the click and so hands
    // it up to the keycap.
    label_->setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(QString());
    // Comes last because the size hint measures the label, which needs its final text and font by
    // then.
    resize(sizeHint());
}

// At size 11 the height is 20, and a narrow legend such as "." is widened to 20 to match.
QSize KeycapView::sizeHint() const {
    const int height = qRound(size_ + 9);
    const int width = label_->sizeHint().width() + 10;
    return {std::max(width, height), height};
}

void KeycapView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    background_->setGeometry(rect());
    // The 5 on either side is the 10 that sizeHint() adds to the label's width; change the two
    // together, or the legend is clipped or off its margins.
    label_->setGeometry(rect().adjusted(5, 0, -5, 0));
}

}  // namespace tarnix::panel

#include "moc_glass.cpp"
