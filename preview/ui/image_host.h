// ImageHostView: one image fitted into the pane, zoomed with a pinch (or
// Ctrl and the wheel, the desktop's way), panned when zoomed by dragging or
// scrolling, GIFs animated, and a caption with the file's own pixel size
// ("4032 × 3024"), read from the file's header even when a smaller thumbnail
// is on show.
//
// Zoom goes from the fitted size up to 8 times, and never beyond 4096 image
// pixels on the longer side; a zoomed image keeps at most 20 pixels of empty
// space between its edge and the view's. Main thread only.
#pragma once

#include <QImage>
#include <QLabel>
#include <QMovie>
#include <QPointF>
#include <QWidget>

#include <memory>

#include "preview/ui/preview_chrome.h"

namespace tarnix::preview {

class ImageClipView;

class ImageHostView : public QWidget {
    Q_OBJECT
  public:
    explicit ImageHostView(PreviewAppearance appearance = {}, QWidget* parent = nullptr);
    ~ImageHostView() override;

    // Shows `image` (the classifier's decoded thumbnail); `path` (may be
    // empty) gives the caption's pixel size and a GIF's animation.
    void show(const QString& path, const QImage& image);

    // Multiplies the zoom by (1 + magnification), as a pinch does.
    void magnify(double magnification);
    // Moves a zoomed image by a drag or scroll delta (pixels, y down);
    // false (nothing moved) at the fitted size.
    bool panBy(QPointF delta);

    double scale() const { return scale_; }
    QPointF pan() const { return pan_; }
    int pixelWidth() const { return pixelWidth_; }
    int pixelHeight() const { return pixelHeight_; }
    bool animates() const { return movie_ != nullptr; }
    QLabel* caption() const { return caption_; }
    ImageClipView* clip() const { return clip_; }
    // The image's frame in the clip view.
    QRectF imageFrame() const;
    // The largest zoom for the current pixel size.
    double maximumScale() const;

  protected:
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

  private:
    friend class ImageClipView;
    void layoutImage();
    QSizeF imageSize() const;

    PreviewAppearance appearance_;
    ImageClipView* clip_;
    QLabel* caption_;
    QImage image_;
    std::unique_ptr<QMovie> movie_;
    double scale_ = 1;
    QPointF pan_;
    int pixelWidth_ = 0;
    int pixelHeight_ = 0;
    QRectF frame_;
    std::optional<QPointF> lastDrag_;
};

// The clipped area the image is drawn in.
class ImageClipView : public QWidget {
    Q_OBJECT
  public:
    ImageClipView(ImageHostView& host, QWidget* parent);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    ImageHostView& host_;
};

// The pixel size a GIF may have to animate; a larger one is shown still.
inline constexpr int kMaxAnimatedPixels = 4096;

}  // namespace tarnix::preview
