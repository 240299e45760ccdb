/*
 * Shows one image scaled to fit its pane and lets the user zoom and pan it. show() picks the
 * source, a running animation or the still image. Changes of image, zoom, pan or size end in
 * layoutImage(), which clamps the pan and stores the frame that the clip view paints. scale_ is
 * relative to the fitted size, so 1 means fitted, and pan_ is the offset of the image's centre
 * from the clip's centre.
 */
#include "preview/ui/image_host.h"

#include <QFileInfo>
#include <QMimeDatabase>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>

#include "preview/core/image_decode.h"
#include "preview/ui/tarnix_typography.h"

namespace tarnix::preview {

namespace {

constexpr double kPanSlack = 20;

bool isGIF(const QString& path) {
    if (QFileInfo(path).suffix().toLower() == QLatin1String("gif")) return true;
    static const QMimeDatabase db;
    return db.mimeTypeForFile(path, QMimeDatabase::MatchExtension)
        .inherits(QStringLiteral("image/gif"));
}

// The file as an animation, unless its longer side exceeds 4096 pixels.
std::unique_ptr<QMovie> animatingGIF(const QString& path) {
    auto movie = std::make_unique<QMovie>(path);
    // A frame count of 0 means the format cannot tell, so only a known single frame is turned away
    // here.
    if (!movie->isValid() || movie->frameCount() == 1) return nullptr;
    const QSize size = readers::pixelSize(path);
    if (!size.isValid() || std::max(size.width(), size.height()) > kMaxAnimatedPixels)
        return nullptr;
    return movie;
}

}  // namespace

ImageHostView::ImageHostView(PreviewAppearance appearance, QWidget* parent)
    : QWidget(parent), appearance_(std::move(appearance)) {
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    setFocusPolicy(Qt::ClickFocus);
    setAttribute(Qt::WA_AcceptTouchEvents);
    clip_ = new ImageClipView(*this, this);
    caption_ = new PreviewLabel(
        [a = appearance_] { return PreviewGlass::secondaryLabelColor(a.dark()); }, this);
    caption_->setFont(TarnixTypography::systemFont(11, QFont::Medium));
    caption_->setAlignment(Qt::AlignCenter);
    caption_->setTextFormat(Qt::PlainText);
}

ImageHostView::~ImageHostView() = default;

void ImageHostView::show(const QString& path, const QImage& image) {
    scale_ = 1;
    pan_ = {};
    const QSize header = path.isEmpty() ? QSize() : readers::pixelSize(path);
    pixelWidth_ = header.isValid() ? header.width() : image.width();
    pixelHeight_ = header.isValid() ? header.height() : image.height();
    caption_->setText(QStringLiteral("%1 × %2").arg(pixelWidth_).arg(pixelHeight_));
    caption_->setAccessibleName(caption_->text());
    if (movie_) movie_->stop();
    movie_.reset();
    image_ = image;
    if (!path.isEmpty() && isGIF(path)) {
        movie_ = animatingGIF(path);
        if (movie_) {
            connect(movie_.get(), &QMovie::frameChanged, clip_, [this] { clip_->update(); });
            // Started before layoutImage(), since imageSize() measures the movie's current frame
            // once there is a movie.
            movie_->start();
        }
    }
    layoutImage();
}

QSizeF ImageHostView::imageSize() const {
    if (movie_) return movie_->currentImage().size();
    return image_.size();
}

double ImageHostView::maximumScale() const {
    int longest = std::max(pixelWidth_, pixelHeight_);
    if (longest < 2) longest = 1;
    // A longest side of 1024 gives 4; one of 100 gives 40.96 and is cut to 8; one of 5000 gives
    // less than 1 and is raised to 1, so such an image cannot be zoomed.
    return std::min(8.0, std::max(1.0, 4096.0 / longest));
}

void ImageHostView::magnify(double magnification) {
    double next = std::max(1.0, scale_ * (1 + magnification));
    next = std::min(next, maximumScale());
    // Zooming back out can stop just above 1. Snapping it keeps the test in panBy() exact, and
    // dropping the pan centres the fitted image again.
    if (next <= 1.001) {
        scale_ = 1;
        pan_ = {};
    } else {
        scale_ = next;
    }
    layoutImage();
}

bool ImageHostView::panBy(QPointF delta) {
    if (scale_ <= 1) return false;
    // layoutImage() clamps the sum. The result is true even when the image is already at its
    // limit, so the wheel stays with a zoomed image.
    pan_ += delta;
    layoutImage();
    return true;
}

QRectF ImageHostView::imageFrame() const {
    return frame_;
}

void ImageHostView::layoutImage() {
    // The clip leaves room for the caption below it.
    clip_->setGeometry(8, 8, std::max(0, width() - 16), std::max(0, height() - 8 - 26));
    const int h = caption_->sizeHint().height();
    caption_->setGeometry(8, height() - 6 - h, std::max(0, width() - 16), h);
    const QSizeF image = imageSize();
    const QSizeF area = clip_->size();
    if (area.width() <= 1 || area.height() <= 1 || image.width() <= 0 || image.height() <= 0) {
        // An empty frame makes paintEvent() draw nothing, and returning here keeps the fit below
        // from dividing by zero.
        frame_ = {};
        clip_->update();
        return;
    }
    const double fit = std::min(area.width() / image.width(), area.height() / image.height());
    const QSizeF shown = image * fit * scale_;
    // An 800 × 600 image in a 400 × 300 area fits at 0.5. At scale 2 it is shown 800 wide, so
    // limitX is 200 + 20 = 220 and a full pan leaves a gap of 20. An image at least 40 narrower
    // than the area gets a limit of 0 and stays centred.
    const double limitX = std::max(0.0, (shown.width() - area.width()) / 2 + kPanSlack);
    const double limitY = std::max(0.0, (shown.height() - area.height()) / 2 + kPanSlack);
    pan_ = QPointF(std::clamp(pan_.x(), -limitX, limitX), std::clamp(pan_.y(), -limitY, limitY));
    frame_ = QRectF(QPointF((area.width() - shown.width()) / 2 + pan_.x(),
                            (area.height() - shown.height()) / 2 + pan_.y()),
                    shown);
    clip_->update();
}

void ImageHostView::resizeEvent(QResizeEvent*) {
    layoutImage();
}

bool ImageHostView::event(QEvent* event) {
    if (event->type() == QEvent::NativeGesture) {
        auto* gesture = static_cast<QNativeGestureEvent*>(event);
        if (gesture->gestureType() == Qt::ZoomNativeGesture) {
            magnify(gesture->value());
            return true;
        }
    }
    return QWidget::event(event);
}

void ImageHostView::wheelEvent(QWheelEvent* event) {
    // Ctrl and the wheel is how touchpads and mice zoom on the desktop.
    if (event->modifiers() & Qt::ControlModifier) {
        // A usual wheel notch is 120, so one notch zooms by a tenth.
        magnify(event->angleDelta().y() / 1200.0);
        event->accept();
        return;
    }
    // Plain wheels give no pixelDelta; for them a notch of 120 moves the image 30 pixels.
    const QPointF delta = event->pixelDelta().isNull() ? QPointF(event->angleDelta()) / 4.0
                                                       : QPointF(event->pixelDelta());
    if (panBy(delta)) {
        event->accept();
        return;
    }
    event->ignore();  // at the fitted size the wheel belongs to what encloses the host
}

void ImageHostView::mousePressEvent(QMouseEvent* event) {
    setFocus(Qt::MouseFocusReason);
    lastDrag_ = event->position();
}

void ImageHostView::mouseMoveEvent(QMouseEvent* event) {
    if (!lastDrag_) return;
    const QPointF delta = event->position() - *lastDrag_;
    lastDrag_ = event->position();
    panBy(delta);
}

ImageClipView::ImageClipView(ImageHostView& host, QWidget* parent) : QWidget(parent), host_(host) {
    // Presses and drags over the picture fall through to the host, which handles them.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void ImageClipView::paintEvent(QPaintEvent*) {
    if (host_.frame_.isEmpty()) return;
    QPainter p(this);
    p.setClipRect(rect());
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    if (host_.movie_)
        p.drawImage(host_.frame_, host_.movie_->currentImage());
    else
        p.drawImage(host_.frame_, host_.image_);
}

}  // namespace tarnix::preview

#include "moc_image_host.cpp"
