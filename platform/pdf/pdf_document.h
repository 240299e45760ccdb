// PDF documents for every part of the program that reads them, over
// poppler-qt6: lock state, page count, page text; for readers that map text
// back to the page, the text-layout page (the page string with a box per
// UTF-16 unit), the page's crop box and rotation, and a grey render.
//
//   std::unique_ptr<PdfPages> doc = openPdf("/x.pdf");
//   if (doc && !doc->locked()) for (int i = 0; i < doc->pageCount(); ++i) doc->pageText(i);
//
// One document per thread: a document is used on one thread at a time. A
// document opened from bytes in memory gives more over the same bytes, one
// for each further thread that reads it.
//
//   std::unique_ptr<PdfPages> doc = openPdfData(bytes);
//   std::unique_ptr<PdfPages> forAnotherThread = doc->another();
#pragma once

#include <QByteArray>
#include <QImage>
#include <QRectF>
#include <QSize>
#include <QSizeF>
#include <QString>
#include <QTransform>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarnix::platform {

// A page's words as one string and where each of its UTF-16 units stands:
// the page text the assistant reads, so its offsets are those of the
// assistant's page texts. The characters are poppler's `textList()` words in
// order, one box per character; the white space put between words has none.
// Coordinates of every page reader here are points with the origin at the
// lower left of the page as shown (after its rotation, inside its crop box).
struct PdfTextLayout {
    // Each word's text, a space after a word the document spaces from the
    // next one, a line feed where the next word starts a new line.
    QString text;
    // One per unit of `text`; a null rectangle for the spaces and line feeds
    // added between words.
    std::vector<QRectF> unitBounds;
};

// The boxes of `length` units of `layout.text` from `start` (clamped to the
// text), one per line: the boxes of the range's characters united while they
// stay on one line. A line feed of the layout, or a character box that shares
// no height with the line so far, starts the next. What selects the range on
// the page; empty when the range holds no character with a box.
std::vector<QRectF> pdfRangeBoxes(const PdfTextLayout& layout, qsizetype start, qsizetype length);

// The page's crop box as stored (points, before rotation) and its rotation
// in degrees clockwise: 0, 90, 180 or 270.
struct PdfPageGeometry {
    QSizeF cropBox;
    int rotation = 0;
};

// A page drawn in grey on white (`Format_Grayscale8`) and the transform from
// page coordinates (lower-left origin) to the image's pixels (top-left origin).
struct PdfGrayPage {
    QImage image;
    QTransform pageToPixel;
};

// The pages of an opened document; tests stand in their own.
class PdfPages {
  public:
    virtual ~PdfPages() = default;
    // Password-protected and not unlocked.
    virtual bool locked() const = 0;
    virtual int pageCount() const = 0;
    // The page's text in reading order; nothing when the page does not exist.
    virtual std::optional<QString> pageText(int index) const = 0;
    // Nothing when the page does not exist or cannot be read; readers that
    // stand in for a document without layouts keep these defaults.
    virtual std::optional<PdfTextLayout> textLayout(int /*index*/) const { return std::nullopt; }
    virtual std::optional<PdfPageGeometry> geometry(int /*index*/) const { return std::nullopt; }
    // The page as shown, stretched to exactly `pixels`.
    virtual std::optional<PdfGrayPage> renderGray(int /*index*/, QSize /*pixels*/) const {
        return std::nullopt;
    }
    // Another document of the same file, for another thread to read beside
    // this one; null when this one cannot give one (its file was opened by
    // path, or it is a stand-in).
    virtual std::unique_ptr<PdfPages> another() const { return nullptr; }
};

// Null when the file is missing, unreadable or not a PDF.
std::unique_ptr<PdfPages> openPdf(const std::string& path);
// The PDF held in `bytes`, which every document it gives (`another`) shares;
// null when they are not a PDF.
std::unique_ptr<PdfPages> openPdfData(const QByteArray& bytes);

}  // namespace tarnix::platform
