#include "platform/pdf/pdf_document.h"

#include <poppler-qt6.h>

namespace tarnix::platform {
namespace {

class PopplerPages final : public PdfPages {
  public:
    explicit PopplerPages(std::unique_ptr<Poppler::Document> doc) : doc_(std::move(doc)) {}
    bool locked() const override { return doc_->isLocked(); }
    int pageCount() const override { return doc_->numPages(); }
    std::optional<QString> pageText(int index) const override {
        if (index < 0 || index >= doc_->numPages()) return std::nullopt;
        std::unique_ptr<Poppler::Page> page = doc_->page(index);
        if (!page) return std::nullopt;
        return page->text(QRectF());
    }

  private:
    std::unique_ptr<Poppler::Document> doc_;
};

}  // namespace

std::unique_ptr<PdfPages> openPdf(const std::string& path) {
    std::unique_ptr<Poppler::Document> doc = Poppler::Document::load(QString::fromStdString(path));
    if (!doc) return nullptr;
    return std::make_unique<PopplerPages>(std::move(doc));
}

}  // namespace tarnix::platform
