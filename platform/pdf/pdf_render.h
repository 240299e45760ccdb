// A PDF opened for showing: page sizes, pages rendered at a scale, literal
// case-insensitive find with the boxes of the found text, and the text inside
// a box. Over poppler-qt6, like every other PDF reader of the program.
//
// Not safe to share between threads: one thread at a time (the preview keeps
// each document on its own one-thread pool).
//
//   auto doc = PdfRenderDocument::open("/x.pdf");
//   if (doc && !doc->locked()) QImage page = doc->renderPage(0, 1.5);
#pragma once

#include <QImage>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <memory>
#include <string>
#include <vector>

namespace tarnix::platform {

class PdfRenderDocument {
  public:
    virtual ~PdfRenderDocument() = default;

    // Null when the file is missing, unreadable or not a PDF.
    static std::unique_ptr<PdfRenderDocument> open(const std::string& path);

    // Password-protected and not unlocked: no pages are shown or searched.
    virtual bool locked() const = 0;
    virtual int pageCount() const = 0;
    // In points; an empty size for a page that does not exist.
    virtual QSizeF pageSize(int index) const = 0;
    // The page at `scale` pixels per point, on white; a null image when the
    // page does not exist or cannot be drawn.
    virtual QImage renderPage(int index, double scale) const = 0;
    // Every occurrence of `term` on the page, case-insensitive, as boxes in
    // points from the page's top left, in reading order.
    virtual std::vector<QRectF> find(int index, const QString& term) const = 0;
    // The text inside `box` (points) on the page.
    virtual QString textIn(int index, const QRectF& box) const = 0;
};

}  // namespace tarnix::platform
