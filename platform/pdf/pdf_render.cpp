/*
 * Opens PDFs with Poppler and answers questions about single pages: size, picture, found text and
 * text in a box. open() loads the file and wraps it in the one implementation class, which owns
 * the Poppler document. The per-page calls fetch their page anew through pageAt() and turn its
 * null into an empty result, so a locked document or a wrong index needs no check of its own in
 * them.
 */
#include "platform/pdf/pdf_render.h"

#include <poppler-qt6.h>

namespace tarnix::platform {
namespace {

constexpr double kPointsPerInch = 72.0;

class PopplerRenderDocument final : public PdfRenderDocument {
  public:
    explicit PopplerRenderDocument(std::unique_ptr<Poppler::Document> doc) : doc_(std::move(doc)) {
        doc_->setRenderHint(Poppler::Document::Antialiasing);
        doc_->setRenderHint(Poppler::Document::TextAntialiasing);
        doc_->setRenderHint(Poppler::Document::TextHinting);
    }

    bool locked() const override { return doc_->isLocked(); }
    int pageCount() const override { return locked() ? 0 : doc_->numPages(); }

    QSizeF pageSize(int index) const override {
        auto page = pageAt(index);
        return page ? page->pageSizeF() : QSizeF();
    }

    QImage renderPage(int index, double scale) const override {
        auto page = pageAt(index);
        if (!page || scale <= 0) return {};
        // Poppler takes a resolution, not a scale: 1.5 pixels per point becomes 108 dpi, which
        // draws a 200-point page 300 pixels wide.
        const double dpi = scale * kPointsPerInch;
        return page->renderToImage(dpi, dpi);
    }

    std::vector<QRectF> find(int index, const QString& term) const override {
        auto page = pageAt(index);
        if (!page || term.isEmpty()) return {};
        const QList<QRectF> found = page->search(term, Poppler::Page::IgnoreCase);
        return {found.begin(), found.end()};
    }

    QString textIn(int index, const QRectF& box) const override {
        auto page = pageAt(index);
        return page ? page->text(box) : QString();
    }

  private:
    std::unique_ptr<Poppler::Page> pageAt(int index) const {
        // The lock is tested first, so a locked document is never asked for its pages.
        if (locked() || index < 0 || index >= doc_->numPages()) return nullptr;
        return doc_->page(index);
    }

    std::unique_ptr<Poppler::Document> doc_;
};

}  // namespace

std::unique_ptr<PdfRenderDocument> PdfRenderDocument::open(const std::string& path) {
    std::unique_ptr<Poppler::Document> doc = Poppler::Document::load(QString::fromStdString(path));
    // A password-protected file still loads, so it gives a document whose locked() is true, not
    // null.
    if (!doc) return nullptr;
    return std::make_unique<PopplerRenderDocument>(std::move(doc));
}

}  // namespace tarnix::platform
