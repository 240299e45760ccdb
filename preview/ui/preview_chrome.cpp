/*
 * Supplies the preview's colours, rounded fills, labels and notice banner, along with scroll bar
 * styling and screen reader roles. Colours come as light and dark values, and a PreviewAppearance
 * picks between them. Fills and labels ask it again at each paint, so a change of theme shows with
 * the next repaint. The banner is built from these parts and places its children by hand whenever
 * its size, text or line limit changes.
 */
#include "preview/ui/preview_chrome.h"

#include <QAbstractScrollArea>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QScrollBar>

#include "preview/ui/symbol_images.h"
#include "preview/ui/tarnix_typography.h"

namespace tarnix::preview {

namespace {

// Alpha runs from 0 to 1; Qt returns an invalid colour for a value outside that range.
QColor white(qreal alpha) {
    return QColor::fromRgbF(1, 1, 1, float(alpha));
}
QColor black(qreal alpha) {
    return QColor::fromRgbF(0, 0, 0, float(alpha));
}
QColor grey(qreal level, qreal alpha) {
    return QColor::fromRgbF(float(level), float(level), float(level), float(alpha));
}

// Narrower than QChar::isSpace(), which would also take line breaks and no-break spaces.
bool isSpaceOrTab(QChar c) {
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

}  // namespace

// The callback is tested first because calling an empty std::function throws. Without one, the
// window colour's lightness (0 to 255) decides: 127 is dark, 128 is light.
bool PreviewAppearance::dark() const {
    if (isDark) return isDark();
    return QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
}

// The braces fill DynamicColor in member order, light first and dark second; swapping them still
// compiles.
DynamicColor PreviewGlass::cardFill() {
    return {white(1.0), grey(0.17, 1.0)};
}
DynamicColor PreviewGlass::cardStroke() {
    return {black(0.06), white(0.08)};
}
DynamicColor PreviewGlass::separator() {
    return {black(0.08), white(0.10)};
}
DynamicColor PreviewGlass::pillFill() {
    return {white(0.96), grey(0.20, 0.94)};
}

QColor PreviewGlass::labelColor(bool isDark) {
    return isDark ? white(0.85) : black(0.85);
}
QColor PreviewGlass::secondaryLabelColor(bool isDark) {
    return isDark ? white(0.55) : black(0.62);
}
QColor PreviewGlass::tertiaryLabelColor(bool isDark) {
    // Still text (a footer's status, a card's detail): 4.5:1 on the
    // surfaces and cards, only a little quieter than the secondary.
    return isDark ? white(0.5) : black(0.56);
}

QColor PreviewGlass::systemOrange(bool isDark, qreal alpha) {
    QColor c = isDark ? QColor(0xFF, 0x9F, 0x0A) : QColor(0xFF, 0x95, 0x00);
    c.setAlphaF(float(alpha));
    return c;
}

QColor PreviewGlass::systemYellow(bool isDark, qreal alpha) {
    QColor c = isDark ? QColor(0xFF, 0xD6, 0x0A) : QColor(0xFF, 0xCC, 0x00);
    c.setAlphaF(float(alpha));
    return c;
}

// The ink is written into the sheet as four integers from 0 to 255; in dark mode the white at half
// alpha becomes rgba(255, 255, 255, 128).
void styleScrollers(QAbstractScrollArea* view, bool isDark) {
    const QColor knob = PreviewGlass::tertiaryLabelColor(isDark);
    const QString sheet =
        QStringLiteral(
            "QScrollBar { background: transparent; border: none; margin: 2px; }"
            "QScrollBar:vertical { width: 10px; } QScrollBar:horizontal { height: 10px; }"
            "QScrollBar::handle { background: rgba(%1, %2, %3, %4); border-radius: 3px; "
            "min-height: 24px; min-width: 24px; }"
            "QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; border: none; }"
            "QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }")
            .arg(knob.red())
            .arg(knob.green())
            .arg(knob.blue())
            .arg(knob.alpha());
    // Setting a sheet restyles the bar and asks for a repaint, so doing it on every call from a
    // paint would keep the view painting. The bar's own sheet serves as the record of the last
    // ink.
    for (QScrollBar* bar : {view->verticalScrollBar(), view->horizontalScrollBar()})
        if (bar->styleSheet() != sheet) bar->setStyleSheet(sheet);
}

// PreviewFillView

PreviewFillView::PreviewFillView(DynamicColor fill_, std::optional<DynamicColor> stroke_,
                                 qreal cornerRadius_, PreviewAppearance appearance, QWidget* parent)
    : QWidget(parent),
      fill(fill_),
      stroke(stroke_),
      cornerRadius(cornerRadius_),
      appearance_(std::move(appearance)) {
    // Only the inside of the rounded path is painted; the corners show what lies beneath.
    setAttribute(Qt::WA_TranslucentBackground);
}

void PreviewFillView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool dark = appearance_.dark();
    // A pen of width 1 straddles its path. Moved in by half a pixel, the outline of a 100 by 30
    // widget runs from 0.5 to 99.5 across, so the border fills the outermost pixels instead of
    // being half clipped.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(r, cornerRadius, cornerRadius);
    p.fillPath(path, fill.resolved(dark));
    if (stroke) {
        p.setPen(QPen(stroke->resolved(dark), 1));
        p.drawPath(path);
    }
}

// PreviewLabel

PreviewLabel::PreviewLabel(std::function<QColor()> color_, QWidget* parent)
    : QLabel(parent), color(std::move(color_)) {
    // Labels show file names and file text: never read as markup.
    setTextFormat(Qt::PlainText);
}

// The colour goes into the palette and not just into a painter, so that QLabel's own painting uses
// it too. With no colour function the palette stays as it is.
void PreviewLabel::paintEvent(QPaintEvent* event) {
    if (color) {
        const QColor c = color();
        if (palette().color(QPalette::WindowText) != c) {
            QPalette pal = palette();
            pal.setColor(QPalette::WindowText, c);
            setPalette(pal);  // repaints once more with the same colour: no loop
        }
    }
    // QLabel has no elide mode, so only the cut text is drawn by hand; otherwise its own painting,
    // word wrap included, is kept.
    if (elideMode == Qt::ElideNone) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter p(this);
    p.setPen(palette().color(QPalette::WindowText));
    p.setFont(font());
    p.drawText(contentsRect(), int(alignment()), shownText());
}

QString PreviewLabel::shownText() const {
    if (elideMode == Qt::ElideNone) return text();
    // Measured against the present width on each call, so a resize leaves no stored text to
    // refresh.
    return fontMetrics().elidedText(text(), elideMode, contentsRect().width());
}

namespace {

// Qt asks with the name of the object's class and then of its bases until a factory answers, so
// subclasses get these roles too. Null passes the question on.
QAccessibleInterface* previewAccessible(const QString& className, QObject* object) {
    if (!object || !object->isWidgetType()) return nullptr;
    auto* widget = static_cast<QWidget*>(object);
    // The name is spelled out here, so renaming the pane's class or namespace means changing this
    // string as well.
    if (className == QLatin1String("tarnix::preview::PreviewPane"))
        return new QAccessibleWidget(widget, QAccessible::Grouping);
    if (className == QLatin1String(PreviewBannerView::staticMetaObject.className()))
        return new QAccessibleWidget(widget, QAccessible::StaticText);
    return nullptr;
}

}  // namespace

void installPreviewAccessibility() {
    // A static's initialiser runs once, so later calls do not register the factory again.
    static const bool installed = [] {
        QAccessible::installFactory(previewAccessible);
        return true;
    }();
    (void)installed;
}

// PreviewBannerView

PreviewBannerView::PreviewBannerView(PreviewAppearance appearance, QWidget* parent)
    : QWidget(parent), appearance_(std::move(appearance)) {
    // Comes first because setting accessible names below can already make Qt look up the banner's
    // interface.
    installPreviewAccessibility();
    icon_ = new QLabel(this);
    icon_->setAccessibleName(QString());
    label_ = new PreviewLabel(
        [a = appearance_] { return PreviewGlass::secondaryLabelColor(a.dark()); }, this);
    label_->setFont(TarnixTypography::font(11, QFont::Medium));
    label_->setTextFormat(Qt::PlainText);
    rule_ = new PreviewFillView(PreviewGlass::separator(), std::nullopt, 0, appearance_, this);
    const QImage scissors =
        symbolImage("scissors", QSizeF(10, 10),
                    PreviewGlass::tertiaryLabelColor(appearance_.dark()), devicePixelRatioF());
    // A missing symbol leaves the icon label empty, but layoutViews() keeps its space, so the text
    // starts at the same place.
    if (!scissors.isNull()) icon_->setPixmap(QPixmap::fromImage(scissors));
    setAccessibleName(QString());
    setAccessibleDescription(QString());
}

void PreviewBannerView::setStringValue(const QString& text) {
    // The scans stop where they meet, so blank text gives an empty string. A line break also stops
    // them: " a \n" becomes "a \n", keeping the space before the break.
    qsizetype start = 0, end = text.size();
    while (start < end && isSpaceOrTab(text[start])) ++start;
    while (end > start && isSpaceOrTab(text[end - 1])) --end;
    const QString trimmed = text.mid(start, end - start);
    label_->setText(trimmed);
    setAccessibleName(trimmed);
    layoutViews();
}

int PreviewBannerView::present(const QString& notice) {
    setStringValue(notice);
    setVisible(!notice.isEmpty());
    // The banner does not resize itself; the caller has to give it this height.
    return notice.isEmpty() ? 0 : 22;
}

QString PreviewBannerView::stringValue() const {
    return label_->text();
}

void PreviewBannerView::labelAllowsTwoLines() {
    // The limit takes effect in layoutViews(), which caps the label's height; word wrap is what
    // lets a long notice reach the second line.
    maxLines_ = 2;
    label_->setWordWrap(true);
    layoutViews();
}

void PreviewBannerView::resizeEvent(QResizeEvent*) {
    layoutViews();
}

// In a 300 by 22 banner the icon sits at y 6, the text starts at 12 + 10 + 6 = 28 and gets 300 -
// 28 - 12 = 260. Below a width of 40 the label's width stops at 0 and never goes negative.
void PreviewBannerView::layoutViews() {
    const int h = height();
    icon_->setGeometry(12, (h - 10) / 2, 10, 10);
    const int left = 12 + 10 + 6;
    const int lineHeight = label_->fontMetrics().lineSpacing();
    // The banner's height wins over the line limit: two lines of 14 would need 28, but a height of
    // 22 gives the label 22.
    const int labelHeight = std::min(h, lineHeight * maxLines_);
    label_->setGeometry(left, (h - labelHeight) / 2, std::max(0, width() - left - 12), labelHeight);
    rule_->setGeometry(0, h - 1, width(), 1);
}

}  // namespace tarnix::preview

#include "moc_preview_chrome.cpp"
