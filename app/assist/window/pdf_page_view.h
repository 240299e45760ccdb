// AssistPDFPageView: a cited PDF page in the inspector, drawn and scrolled by
// the preview's page view, with the passage's text (or the recognized lines
// it covers) filled over the rendered page in the find-highlight colour.
//
// Each update compares a key of what it shows (the file's identity, the
// selection, the recognized page and its boxes); the same key again changes
// nothing, so redraws of the inspector keep the reader's place. The spoken
// label names the case: "PDF page 3, cited text highlighted", "PDF page 2,
// recognized text highlighted", "PDF page 2, recognized text", "PDF, 12
// pages". Main thread only.
#pragma once

#include <QPointer>
#include <QRectF>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

#include "assist/window/pdf_documents.h"

namespace tarnix::preview {
class PDFHostView;
}

namespace tarnix::assist {

class AssistFocusTargets;

class AssistPDFPageView final : public QWidget {
    Q_OBJECT
  public:
    struct RecognizedPage {
        int page = 0;               // 1-based
        std::vector<QRectF> boxes;  // points, origin at the page's lower left
    };

    explicit AssistPDFPageView(QWidget* parent = nullptr);

    // Everything the view shows, on every update: registers the view as the
    // registry's page view, then shows the document with the selection or
    // the recognized page's boxes, unless the key is the one shown.
    void apply(std::shared_ptr<const AssistPDFDocument> document,
               std::optional<AssistPDFSelection> selection,
               std::optional<RecognizedPage> recognized, AssistFocusTargets* focus);

    // The 1-based page most of the view shows; none before the document is open.
    std::optional<int> shownPage() const;
    // How often an update changed what is shown.
    int updates() const { return updates_; }
    preview::PDFHostView* host() const { return host_; }

  private:
    // The highlights over the page and where to scroll, once the host has
    // the document's page sizes.
    void placeOnPage();

    preview::PDFHostView* host_;
    std::shared_ptr<const AssistPDFDocument> document_;
    std::optional<QString> key_;
    QString shownFileKey_;
    int page_ = 0;               // 1-based; 0: the first page, nothing marked
    std::vector<QRectF> boxes_;  // lower-left points on page_
    bool grow_ = false;          // recognized lines are filled 2 points wider
    bool placePending_ = false;  // waiting for the host's document
    int updates_ = 0;
};

}  // namespace tarnix::assist
