#include "assist/window/image_canvas.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QPainter>

#include "assist/ui/focus_targets.h"
#include "assist/window/image_test_bytes.h"
#include "testing/panel_test_app.h"

namespace tarnix::assist {
namespace {

AssistImage image(QByteArray data) {
    AssistImage i;
    i.data = std::move(data);
    i.mediaType = QStringLiteral("image/jpeg");
    return i;
}

// What the canvas draws, on a transparent ground.
QImage drawn(AssistImageCanvas& canvas) {
    QImage out(canvas.size(), QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    canvas.render(&out, QPoint(), QRegion(), QWidget::DrawChildren);
    return out;
}

bool isWhite(QRgb c) {
    return qRed(c) > 240 && qGreen(c) > 240 && qBlue(c) > 240;
}

TEST(ImageCanvasGeometry, FitsCentresAndFlipsBoxes) {
    // A square picture in a wide view: as tall as the inset frame, centred.
    const QRectF square = imageCanvasRect(QRectF(0, 0, 416, 216), QSizeF(100, 100));
    EXPECT_EQ(square, QRectF(108, 8, 200, 200));
    // Small pictures are enlarged too; an empty one has no rectangle.
    EXPECT_EQ(imageCanvasRect(QRectF(0, 0, 116, 416), QSizeF(10, 20)), QRectF(8, 108, 100, 200));
    EXPECT_TRUE(imageCanvasRect(QRectF(0, 0, 100, 100), QSizeF(0, 10)).isEmpty());

    const QRectF rect(0, 0, 100, 200);
    // A box with a small y lies near the bottom (the boxes' origin is the
    // lower left), grown by 2 on every side.
    EXPECT_EQ(imageCanvasBox(rect, QRectF(0.1, 0.05, 0.5, 0.1)), QRectF(8, 168, 54, 24));
    EXPECT_EQ(imageCanvasBox(rect, QRectF(0, 0, 1, 1)), rect.adjusted(-2, -2, 2, 2));
}

TEST(AssistImageCanvas, DecodesOnlyNewBytesAndLabels) {
    panel::panelTestApp();
    AssistFocusTargets focus;
    AssistImageCanvas canvas;
    const AssistImage white = image(jpegOf(QSize(40, 20), Qt::white));
    canvas.apply(white, QStringLiteral("Receipt.jpg"), {}, &focus);
    EXPECT_EQ(focus.pdfView, &canvas);
    EXPECT_EQ(canvas.picture().size(), QSize(40, 20));
    EXPECT_EQ(canvas.accessibleName(), "Image Receipt.jpg");

    // A new passage changes only the boxes and the label; equal bytes held
    // elsewhere are not decoded again.
    AssistImage copy = white;
    copy.data = QByteArray(white.data.constData(), white.data.size());
    canvas.apply(copy, QStringLiteral("Receipt.jpg"), {QRectF(0, 0, 1, 0.5)}, &focus);
    EXPECT_EQ(canvas.decodes(), 1);
    EXPECT_EQ(canvas.accessibleName(), "Image Receipt.jpg, cited recognized text highlighted");

    canvas.apply(image(jpegOf(QSize(30, 30), Qt::white)), QStringLiteral("Other.jpg"), {}, &focus);
    EXPECT_EQ(canvas.decodes(), 2);
    EXPECT_EQ(canvas.picture().size(), QSize(30, 30));

    // Bytes that do not decode: nothing drawn, still labelled.
    canvas.apply(image(QByteArray("not a picture")), QStringLiteral("Broken.jpg"), {}, &focus);
    EXPECT_TRUE(canvas.picture().isNull());
    EXPECT_EQ(canvas.accessibleName(), "Image Broken.jpg");
    canvas.resize(100, 100);
    const QImage empty = drawn(canvas);
    EXPECT_EQ(qAlpha(empty.pixel(50, 50)), 0);
}

TEST(AssistImageCanvas, DrawsBoxesFromTheBottom) {
    panel::panelTestApp();
    QWidget window;
    window.resize(216, 216);
    auto* canvas = new AssistImageCanvas(&window);
    canvas->setGeometry(0, 0, 216, 216);
    // A white square fills the frame (8 … 208); one line near its bottom.
    canvas->apply(image(jpegOf(QSize(100, 100), Qt::white)), QStringLiteral("Scan.jpg"),
                  {QRectF(0.1, 0.05, 0.8, 0.1)}, nullptr);
    const QImage out = drawn(*canvas);
    EXPECT_FALSE(isWhite(out.pixel(108, 190)));  // inside the box: tinted
    EXPECT_TRUE(isWhite(out.pixel(108, 30)));    // the top of the picture: untouched
    EXPECT_EQ(qAlpha(out.pixel(2, 108)), 0);     // around the picture: nothing
    EXPECT_EQ(canvas->focusPolicy(), Qt::StrongFocus) << "it takes the focus by Tab and click";
}

}  // namespace
}  // namespace tarnix::assist
