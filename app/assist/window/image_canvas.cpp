#include "assist/window/image_canvas.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QBuffer>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>

#include <algorithm>

#include "assist/ui/focus_targets.h"
#include "style/accessibility_hidden.h"
#include "style/glass.h"

namespace tarnix::assist {

using panel::Glass;

namespace {

// Assistive technologies meet the canvas as a picture with its label.
QAccessibleInterface* canvasAccessible(const QString& className, QObject* object) {
    if (className != QLatin1String("tarnix::assist::AssistImageCanvas") || !object->isWidgetType())
        return nullptr;
    return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Graphic);
}

// The canvas sits in the context column, narrower than half its screen, so
// a picture is decoded at the smallest of 1, 1/2, 1/4 and 1/8 of its size
// that still has half the screen's pixels on its long side: JPEG decodes at
// those sizes directly and much faster (a phone's 12-megapixel photo), and
// the boxes are relative to the picture.
QImage decode(const QByteArray& data, int screenSide) {
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    const QSize full = reader.size();
    if (full.isValid()) {
        const int side = std::max(full.width(), full.height());
        int n = 1;
        while (n < 8 && side / (2 * n) >= screenSide / 2) n *= 2;
        // libjpeg rounds a reduced size up.
        if (n > 1)
            reader.setScaledSize(QSize((full.width() + n - 1) / n, (full.height() + n - 1) / n));
    }
    return reader.read();
}

int screenSide(const QWidget& view) {
    const QScreen* screen = view.screen();
    if (!screen) return 4096;
    const QSize pixels = screen->size() * screen->devicePixelRatio();
    return std::max(pixels.width(), pixels.height());
}

}  // namespace

QRectF imageCanvasRect(const QRectF& bounds, const QSizeF& imageSize) {
    const QRectF frame = bounds.adjusted(8, 8, -8, -8);
    const qreal w = imageSize.width(), h = imageSize.height();
    if (w <= 0 || h <= 0) return {};
    const qreal scale = std::min(frame.height() / h, frame.width() / w);
    QRectF rect(0, 0, w * scale, h * scale);
    rect.moveCenter(frame.center());
    return rect;
}

QRectF imageCanvasBox(const QRectF& imageRect, const QRectF& box) {
    // The box's lower edge is measured from the picture's bottom.
    const QRectF mapped(imageRect.left() + box.left() * imageRect.width(),
                        imageRect.bottom() - (box.top() + box.height()) * imageRect.height(),
                        box.width() * imageRect.width(), box.height() * imageRect.height());
    return mapped.adjusted(-2, -2, 2, 2);
}

AssistImageCanvas::AssistImageCanvas(QWidget* parent) : QWidget(parent) {
    static const bool installed = [] {
        QAccessible::installFactory(canvasAccessible);
        return true;
    }();
    (void)installed;
    // A click gives it the focus (and so the pane's focus ring); it takes
    // no keys itself.
    setFocusPolicy(Qt::StrongFocus);
    setMinimumHeight(120);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void AssistImageCanvas::apply(const AssistImage& image, const QString& title,
                              std::vector<QRectF> boxes, AssistFocusTargets* focus) {
    if (focus) focus->pdfView = this;
    // Shared bytes are the same bytes; others are compared.
    const bool same = data_ && data_->size() == image.data.size() &&
                      (data_->constData() == image.data.constData() || *data_ == image.data);
    if (!same) {
        data_ = image.data;
        picture_ = decode(image.data, screenSide(*this));
        ++decodes_;
    }
    boxes_ = std::move(boxes);
    QString label = QStringLiteral("Image ") + title;
    if (!boxes_.empty()) label += QStringLiteral(", cited recognized text highlighted");
    panel::setAccessibleNameIfChanged(this, label);
    update();
}

void AssistImageCanvas::paintEvent(QPaintEvent*) {
    // Without a picture the card behind shows, without a ring either.
    if (picture_.isNull()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF target = imageCanvasRect(QRectF(rect()), QSizeF(picture_.size()));
    // The picture is scaled once per size: a change of boxes only fills them.
    const qreal ratio = devicePixelRatioF();
    const QSize pixels = (target.size() * ratio).toSize();
    if (scaled_.size() != pixels || scaledDecode_ != decodes_) {
        scaled_ = picture_.scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        scaled_.setDevicePixelRatio(ratio);
        scaledDecode_ = decodes_;
    }
    p.drawImage(target.topLeft(), scaled_);
    QColor fill = Glass::findHighlight.color();
    fill.setAlphaF(0.4);
    for (const QRectF& box : boxes_) p.fillRect(imageCanvasBox(target, box), fill);
}

}  // namespace tarnix::assist

#include "moc_image_canvas.cpp"
