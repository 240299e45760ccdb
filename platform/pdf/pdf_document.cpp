/*
 * Opens PDFs through poppler and answers page questions with text, per-character boxes, geometry
 * or a grey image. Both open functions wrap the loaded document in one class, whose page methods
 * first fetch the page through a shared range check and return nothing when there is none. Boxes
 * are turned from poppler's downward y to an upward y as they are read, so the range function at
 * the end works on finished layouts and never touches poppler. A document opened from bytes also
 * owns the buffer it reads, which lets it open siblings over the same bytes.
 */
#include "platform/pdf/pdf_document.h"

#include <QBuffer>

#include <poppler-qt6.h>

#include <algorithm>
#include <cmath>

namespace tarnix::platform {
namespace {

int degrees(Poppler::Page::Orientation orientation) {
    switch (orientation) {
        case Poppler::Page::Landscape:
            return 90;
        case Poppler::Page::UpsideDown:
            return 180;
        case Poppler::Page::Seascape:
            return 270;
        case Poppler::Page::Portrait:
            break;
    }
    return 0;
}

// From poppler's top-left points to the lower-left points of every reader.
QRectF flipped(const QRectF& box, double pageHeight) {
    if (box.isNull()) return {};
    return {box.x(), pageHeight - box.y() - box.height(), box.width(), box.height()};
}

class PopplerPages final : public PdfPages {
  public:
    explicit PopplerPages(std::unique_ptr<Poppler::Document> doc) : doc_(std::move(doc)) {}
    // Over `device`, a buffer of `bytes`, which give it others.
    PopplerPages(std::unique_ptr<QBuffer> device, std::unique_ptr<Poppler::Document> doc)
        : device_(std::move(device)), doc_(std::move(doc)) {}
    bool locked() const override { return doc_->isLocked(); }
    int pageCount() const override { return doc_->numPages(); }
    std::optional<QString> pageText(int index) const override {
        std::unique_ptr<Poppler::Page> page = pageAt(index);
        if (!page) return std::nullopt;
        // A null rectangle asks poppler for the text of the whole page.
        return page->text(QRectF());
    }

    // Text and bounds grow in step, one box per UTF-16 unit, so an offset into one is valid in the
    // other. "Hi" and "yo" on one line give five units, the third a null box for the space.
    std::optional<PdfTextLayout> textLayout(int index) const override {
        std::unique_ptr<Poppler::Page> page = pageAt(index);
        if (!page) return std::nullopt;
        const double height = page->pageSizeF().height();
        const std::vector<std::unique_ptr<Poppler::TextBox>> boxes = page->textList();
        PdfTextLayout layout;
        for (std::size_t b = 0; b < boxes.size(); ++b) {
            const Poppler::TextBox& box = *boxes[b];
            const QString word = box.text();
            const QRectF whole = flipped(box.boundingBox(), height);
            // poppler gives one box per code point; a pair of surrogates
            // shares its code point's box.
            int codePoint = 0;
            for (qsizetype u = 0; u < word.size(); ++u) {
                const bool secondHalf =
                    u > 0 && word[u].isLowSurrogate() && word[u - 1].isHighSurrogate();
                // The code point index stays put here: a letter, a surrogate pair and a letter are
                // four units but ask for boxes 0, 1 and 2. The first half has already pushed its
                // box, so there is one to repeat.
                if (secondHalf) {
                    layout.unitBounds.push_back(layout.unitBounds.back());
                    continue;
                }
                QRectF unit = box.charBoundingBox(codePoint++);
                // A character without a box of its own takes the whole word's, so that it can
                // still be selected.
                layout.unitBounds.push_back(unit.isNull() ? whole : flipped(unit, height));
            }
            layout.text += word;
            // Nothing follows the last word, whose missing successor would otherwise add a line
            // feed.
            if (b + 1 == boxes.size()) break;
            if (box.nextWord() == nullptr) {
                layout.text += u'\n';
                layout.unitBounds.emplace_back();
            } else if (box.hasSpaceAfter()) {
                layout.text += u' ';
                layout.unitBounds.emplace_back();
            }
        }
        return layout;
    }

    std::optional<PdfPageGeometry> geometry(int index) const override {
        std::unique_ptr<Poppler::Page> page = pageAt(index);
        if (!page) return std::nullopt;
        const int rotation = degrees(page->orientation());
        QSizeF shown = page->pageSizeF();
        // The page size is that of the page as shown, so a quarter turn is undone: 792 x 612 shown
        // at 90 degrees is stored as 612 x 792.
        if (rotation % 180 != 0) shown.transpose();
        return PdfPageGeometry{shown, rotation};
    }

    // Though const, this sets a render hint on the document itself, which later renders share.
    std::optional<PdfGrayPage> renderGray(int index, QSize pixels) const override {
        std::unique_ptr<Poppler::Page> page = pageAt(index);
        if (!page || pixels.isEmpty()) return std::nullopt;
        const QSizeF shown = page->pageSizeF();
        // Written as negations so that NaN is refused along with zero, before the divisions.
        if (!(shown.width() > 0) || !(shown.height() > 0)) return std::nullopt;
        const double sx = pixels.width() / shown.width();
        const double sy = pixels.height() / shown.height();
        // Without the paper fill poppler draws about a third faster; the page
        // is laid on white below in the same pass that turns it grey.
        doc_->setRenderHint(Poppler::Document::IgnorePaperColor, true);
        QImage drawn =
            page->renderToImage(72.0 * sx, 72.0 * sy, 0, 0, pixels.width(), pixels.height());
        if (drawn.isNull()) return std::nullopt;
        // Both are 0xAARRGGBB with premultiplied colour (opaque for RGB32).
        if (drawn.format() != QImage::Format_ARGB32_Premultiplied &&
            drawn.format() != QImage::Format_RGB32)
            drawn = drawn.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        QImage grey(pixels, QImage::Format_Grayscale8);
        if (grey.isNull()) return std::nullopt;
        // Pixels the drawn image does not reach stay white.
        grey.fill(255);
        // Composited over white by hand: no painter, so no GUI session is needed.
        const int rows = std::min(pixels.height(), drawn.height());
        const int columns = std::min(pixels.width(), drawn.width());
        for (int y = 0; y < rows; ++y) {
            const auto* in = reinterpret_cast<const QRgb*>(drawn.constScanLine(y));
            uchar* out = grey.scanLine(y);
            for (int x = 0; x < columns; ++x) {
                const QRgb p = in[x];
                // Premultiplied channels never exceed alpha, so adding the uncovered share cannot
                // pass 255: black at alpha 128 becomes grey 127, and opaque pixels are unchanged.
                const int white = 255 - qAlpha(p);
                out[x] =
                    static_cast<uchar>(qGray(qRed(p) + white, qGreen(p) + white, qBlue(p) + white));
            }
        }
        // Flips y while scaling: with 792 points at 2 pixels each, y 792 lands on row 0 and y 0 on
        // 1584.
        QTransform toPixels(sx, 0, 0, -sy, 0, shown.height() * sy);
        return PdfGrayPage{std::move(grey), toPixels};
    }

    std::unique_ptr<PdfPages> another() const override {
        if (!device_) return nullptr;
        return openPdfData(device_->data());
    }

  private:
    std::unique_ptr<Poppler::Page> pageAt(int index) const {
        if (index < 0 || index >= doc_->numPages()) return nullptr;
        return doc_->page(index);
    }

    // Null for a document opened by path. Members are destroyed in reverse order, so this must
    // stay declared before the document.
    std::unique_ptr<QBuffer> device_;  // outlives the document reading it
    std::unique_ptr<Poppler::Document> doc_;
};

}  // namespace

std::vector<QRectF> pdfRangeBoxes(const PdfTextLayout& layout, qsizetype start, qsizetype length) {
    std::vector<QRectF> lines;
    const qsizetype units =
        std::min<qsizetype>(layout.text.size(), qsizetype(layout.unitBounds.size()));
    const qsizetype from = std::clamp<qsizetype>(start, 0, units);
    // A start before the text cuts the range instead of shifting it: start -2 with length 5 covers
    // units 0 to 2.
    const qsizetype to = length > 0 ? std::clamp<qsizetype>(start + length, from, units) : from;
    bool lineOpen = false;
    for (qsizetype i = from; i < to; ++i) {
        if (layout.text[i] == u'\n') {
            lineOpen = false;
            continue;
        }
        const QRectF& box = layout.unitBounds[std::size_t(i)];
        // A space leaves the line open, so the united box spans the gap between its words.
        if (box.isNull()) continue;
        // A box beside the line shares some of its height; one above or
        // below it (another column's line, a wrapped word) does not.
        const bool beside =
            lineOpen && box.top() < lines.back().bottom() && lines.back().top() < box.bottom();
        if (beside)
            lines.back() = lines.back().united(box);
        else
            lines.push_back(box);
        lineOpen = true;
    }
    return lines;
}

std::unique_ptr<PdfPages> openPdf(const std::string& path) {
    std::unique_ptr<Poppler::Document> doc = Poppler::Document::load(QString::fromStdString(path));
    if (!doc) return nullptr;
    return std::make_unique<PopplerPages>(std::move(doc));
}

std::unique_ptr<PdfPages> openPdfData(const QByteArray& bytes) {
    // Read through a buffer, which only reads its bytes: poppler's own
    // loading from data takes a copy of them for each document.
    auto device = std::make_unique<QBuffer>();
    device->setData(bytes);
    if (!device->open(QIODevice::ReadOnly)) return nullptr;
    std::unique_ptr<Poppler::Document> doc = Poppler::Document::load(device.get());
    if (!doc) return nullptr;
    // Moving the pointer leaves the buffer at its address, so the document's reference to it still
    // holds.
    return std::make_unique<PopplerPages>(std::move(device), std::move(doc));
}

}  // namespace tarnix::platform
