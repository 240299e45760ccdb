// AssistImageCanvas: an image source's picture, fitted into the view, with
// the recognized lines of a cited passage filled over it. It takes the
// focus (the pane draws the ring around it).
//
// The picture is decoded (QImageReader over the stored JPEG) only when its
// bytes change, so a new passage redraws only the boxes. Boxes are in the
// picture's normalized coordinates with the origin at the lower left, as
// text recognition reports them; the drawing flips them for Qt's top-left
// origin. Bytes that do not decode leave the view empty but labelled.
//
// Main thread only.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QRectF>
#include <QString>
#include <QWidget>

#include <optional>
#include <vector>

#include "assist/sources/assist_source.h"

namespace tarnix::assist {

class AssistFocusTargets;

// The picture's rectangle in a view of `bounds`: inset by 8, the picture of
// `imageSize` scaled to fit (enlarged as well as reduced) and centred; empty
// for an empty picture.
QRectF imageCanvasRect(const QRectF& bounds, const QSizeF& imageSize);

// A normalized box (origin lower left) in view coordinates (origin top
// left) over `imageRect`, grown by 2 on every side.
QRectF imageCanvasBox(const QRectF& imageRect, const QRectF& box);

class AssistImageCanvas final : public QWidget {
    Q_OBJECT
  public:
    explicit AssistImageCanvas(QWidget* parent = nullptr);

    // Everything the view shows, on every update: registers the canvas as
    // the registry's page view, decodes `image.data` when it differs from
    // the bytes last decoded, keeps the boxes and sets the spoken label
    // ("Image Receipt.jpg, cited recognized text highlighted").
    void apply(const AssistImage& image, const QString& title, std::vector<QRectF> boxes,
               AssistFocusTargets* focus);

    // The decoded picture; null when the bytes did not decode.
    const QImage& picture() const { return picture_; }
    const std::vector<QRectF>& boxes() const { return boxes_; }
    // How often bytes were decoded.
    int decodes() const { return decodes_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    std::optional<QByteArray> data_;
    QImage picture_;
    // The picture at the size it was last drawn, and the decode it came from.
    QImage scaled_;
    int scaledDecode_ = 0;
    std::vector<QRectF> boxes_;
    int decodes_ = 0;
};

}  // namespace tarnix::assist
