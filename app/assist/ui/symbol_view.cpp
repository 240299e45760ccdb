#include "assist/ui/symbol_view.h"

#include <QPainter>

#include <cmath>

#include "style/symbol_images.h"

namespace tarnix::assist {

AssistSymbolView::AssistSymbolView(QString symbol, qreal size, std::function<QColor()> color,
                                   QWidget* parent)
    : QWidget(parent), symbol_(std::move(symbol)), size_(size), color_(std::move(color)) {
    setFixedSize(sizeHint());
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void AssistSymbolView::setSymbol(const QString& symbol) {
    if (symbol == symbol_) return;
    symbol_ = symbol;
    update();
}

QSize AssistSymbolView::sizeHint() const {
    const int side = int(std::ceil(size_));
    return {side, side};
}

void AssistSymbolView::paintEvent(QPaintEvent*) {
    const QImage image = panel::symbolImage(symbol_.toStdString(), QSizeF(size_, size_), color_(),
                                            devicePixelRatioF());
    if (image.isNull()) return;
    QPainter p(this);
    const QSizeF drawn = image.deviceIndependentSize();
    p.drawImage(QPointF((width() - drawn.width()) / 2, (height() - drawn.height()) / 2), image);
}

}  // namespace tarnix::assist
