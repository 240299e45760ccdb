// PDF documents for every part of the program that reads them, over
// poppler-qt6. Text only for now: lock state, page count, page text.
//
//   std::unique_ptr<PdfPages> doc = openPdf("/x.pdf");
//   if (doc && !doc->locked()) for (int i = 0; i < doc->pageCount(); ++i) doc->pageText(i);
#pragma once

#include <QString>

#include <memory>
#include <optional>
#include <string>

namespace tarnix::platform {

// The pages of an opened document; tests stand in their own.
class PdfPages {
  public:
    virtual ~PdfPages() = default;
    // Password-protected and not unlocked.
    virtual bool locked() const = 0;
    virtual int pageCount() const = 0;
    // The page's text in reading order; nothing when the page does not exist.
    virtual std::optional<QString> pageText(int index) const = 0;
};

// Null when the file is missing, unreadable or not a PDF.
std::unique_ptr<PdfPages> openPdf(const std::string& path);

}  // namespace tarnix::platform
