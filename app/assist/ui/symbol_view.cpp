/*
 * Paints one symbol in a single colour, centred in a fixed square. The colour function is called
 * at each paint, so a changed colour needs only a repaint, while setSymbol asks for one itself
 * when the symbol differs.
 */
#include "assist/ui/symbol_view.h"

#include <QPainter>

#include <cmath>

#include "style/symbol_images.h"

namespace tarnix::assist {

AssistSymbolView::AssistSymbolView(QString symbol, qreal size, std::function<QColor()> color,
                                   QWidget* parent)
    : QWidget(parent), symbol_(std::move(symbol)), size_(size), color_(std::move(color)) {
    setFixedSize(sizeHint());
    // Clicks pass through to the widget underneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void AssistSymbolView::setSymbol(const QString& symbol) {
    if (symbol == symbol_) return;
    symbol_ = symbol;
    update();
}

QSize AssistSymbolView::sizeHint() const {
    // Rounded up so that a fractional size is not cut off: 11.5 gives a side of 12.
    const int side = int(std::ceil(size_));
    return {side, side};
}

void paintAssistSymbol(QPainter& painter, const QRectF& area, const QString& symbol, qreal size,
                       const QColor& ink, qreal devicePixelRatio) {
    const QImage image =
        panel::symbolImage(symbol.toStdString(), QSizeF(size, size), ink, devicePixelRatio);
    if (image.isNull()) return;
    // Centring needs the size in points, not pixels: an image 24 pixels wide at ratio 2 counts as
    // 12.
    const QSizeF drawn = image.deviceIndependentSize();
    painter.drawImage(area.center() - QPointF(drawn.width(), drawn.height()) / 2, image);
}

void AssistSymbolView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paintAssistSymbol(p, QRectF(rect()), symbol_, size_, color_(), devicePixelRatioF());
}

}  // namespace tarnix::assist

#include "moc_symbol_view.cpp"
