#include "style/focus_frame.h"

#include <QApplication>
#include <QPainter>
#include <QProxyStyle>
#include <QScrollArea>

#include "style/glass.h"

namespace tarnix::panel {

namespace {

// The ring lies over the view (not under it, where the view would paint
// over it) and exactly on its rectangle: it is drawn inside, so a card
// that clips the view does not cut it.
class RingStyle final : public QProxyStyle {
  public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override {
        if (hint == SH_FocusFrame_AboveWidget) return 1;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
    int pixelMetric(PixelMetric metric, const QStyleOption* option,
                    const QWidget* widget) const override {
        if (metric == PM_FocusFrameHMargin || metric == PM_FocusFrameVMargin) return 0;
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
};

}  // namespace

KeyboardFocusRing::KeyboardFocusRing(QWidget* parent) : QFocusFrame(parent) {
    auto* style = new RingStyle;
    style->setParent(this);
    setStyle(style);
    setObjectName(QStringLiteral("keyboardFocusRing"));
}

void KeyboardFocusRing::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Glass::keyboardFocus.color(), 2));
    p.setBrush(Qt::NoBrush);
    const qreal radius = std::min<qreal>(6, std::min(width(), height()) / 2.0);
    p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), radius, radius);
}

KeyboardFocusTracker::KeyboardFocusTracker(std::vector<QWidget*> regions)
    : QObject(regions.empty() ? nullptr : regions.front()) {
    for (QWidget* region : regions) addRegion(region);
    connect(qApp, &QApplication::focusChanged, this,
            [this](QWidget*, QWidget* now) { follow(now); });
}

void KeyboardFocusTracker::addRegion(QWidget* region) {
    if (region) regions_.emplace_back(region);
}

QWidget* KeyboardFocusTracker::ringedView() const {
    return ring_ && ring_->isVisible() ? ring_->widget() : nullptr;
}

void KeyboardFocusTracker::follow(QWidget* focus) {
    bool inside = false;
    for (const QPointer<QWidget>& region : regions_)
        inside = inside || (focus && region && (region == focus || region->isAncestorOf(focus)));
    if (!inside) {
        if (ring_) ring_->setWidget(nullptr);
        return;
    }
    // A view that is the whole content of a scroll area (a list that
    // scrolls) is ringed where it shows: around the area.
    QWidget* ringed = focus;
    if (QWidget* viewport = focus->parentWidget())
        if (auto* scroll = qobject_cast<QScrollArea*>(viewport->parentWidget());
            scroll && scroll->widget() == focus)
            ringed = scroll;
    // The ring lives in the view's window; a view in another one (a region
    // moved into the panel) gets a ring there.
    if (ring_ && ring_->window() != focus->window()) delete ring_.data();
    if (!ring_) ring_ = new KeyboardFocusRing(focus->window());
    ring_->setWidget(ringed);
    ring_->setVisible(ringed->isVisible());
}

}  // namespace tarnix::panel

#include "moc_focus_frame.cpp"
