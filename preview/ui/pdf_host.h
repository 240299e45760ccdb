// PDFHostView: a PDF document in the preview pane, its pages one below the
// other fitted to the width, a page indicator pill at the bottom ("page 3 of
// 12") and a literal, case-insensitive find whose matches are highlighted,
// counted in a pill in the top right corner and stepped through with
// wrap-around.
//
// The document is opened, its pages drawn and searched on the host's own
// one-thread pool (a poppler document serves one thread at a time) at the
// pane's scale; every answer carries the generation of the document it was
// asked for and is dropped when another document was shown meanwhile. A
// locked document, like a file that is not a PDF, shows no document. The
// host itself is main thread only.
#pragma once

#include <QColor>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QThreadPool>
#include <QWidget>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "preview/ui/preview_chrome.h"

namespace tarnix::platform {
class PdfRenderDocument;
}

namespace tarnix::preview {

// One found occurrence: its page and its box on the page, in points.
struct PdfMatch {
    int page = 0;
    QRectF box;
    bool operator==(const PdfMatch&) const = default;
};

class PdfPagesView;

class PDFHostView : public QWidget {
    Q_OBJECT
  public:
    // At most this many matches are held; the find stops there.
    static constexpr std::size_t kMaxMatches = 2000;

    explicit PDFHostView(PreviewAppearance appearance = {}, QWidget* parent = nullptr);
    ~PDFHostView() override;

    // Shows the document at `path`; the same path again keeps the loaded
    // document and its scroll position.
    void show(const QString& path);
    // Removes the document (the pane's teardown).
    void clear();

    // Starts a find for `term` trimmed; an empty term only cancels. Asked
    // while the document is still opening, it starts once it is open.
    void startFind(const QString& term);
    void goNextMatch();
    void goPrevMatch();
    void cancelFind();
    // Copies the selected text; false (and the clipboard untouched) when
    // nothing is selected.
    bool copySelection();

    // Boxes filled over the rendered pages in `color` (under the find's
    // matches) until the next call; for a caller's own highlights.
    void setMarks(std::vector<PdfMatch> marks, QColor color);
    const std::vector<PdfMatch>& marks() const { return marks_; }
    // Scrolls the box on the page into view, or the page's top for an empty
    // box; nothing without a document. The place stays in view when the
    // pages are laid out for a new width, until the reader scrolls.
    void reveal(int page, const QRectF& box = {});
    // In points; an empty size for a page that does not exist.
    QSizeF pageSize(int page) const;

    // The term of the running or finished find; empty when none.
    const QString& findTerm() const { return findTerm_; }
    const std::vector<PdfMatch>& matches() const { return matches_; }
    std::size_t matchIndex() const { return matchIndex_; }
    bool hasDocument() const;
    int pageCount() const;
    int currentPage() const;  // 0-based; -1 without a document
    QLabel* pageLabel() const { return pageLabel_; }
    // The find's position ("2 of 5", "No matches") in the top right corner,
    // shown while a find holds a term.
    QLabel* findPill() const { return findPill_; }
    PreviewFillView* pagePill() const { return pagePill_; }
    PdfPagesView* pagesView() const { return pages_; }
    // The selected text as far as it is known.
    const QString& selectedText() const { return selectedText_; }

  Q_SIGNALS:
    // Ctrl+F in the document.
    void findRequested();
    // The document asked for last is open (or failed to open).
    void documentShown();
    // The find has looked at every page, or stopped at the match limit.
    void findEnded();
    // The selection's text arrived.
    void selectionTextChanged();
    // The find's term, match count or current match changed.
    void findPositionChanged();

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    friend class PdfPagesView;
    struct Holder;

    void updatePageIndicator();
    bool pageKey(int key, Qt::KeyboardModifiers mods);
    void updateFindPill();
    void applyHighlights(bool scroll);
    void requestPage(int page, double scale);
    void requestSelectionText(int page, const QRectF& box);
    void setSelection(std::optional<PdfMatch> selection);
    void layoutViews();

    PreviewAppearance appearance_;
    QThreadPool pool_;
    QScrollArea* scroll_;
    PdfPagesView* pages_;
    PreviewFillView* pagePill_;
    QLabel* pageLabel_;
    PreviewFillView* findPillBackground_;
    QLabel* findPill_;
    bool findEnded_ = false;

    std::shared_ptr<Holder> holder_;
    std::uint64_t generation_ = 0;
    QString path_;
    std::vector<QSizeF> pageSizes_;

    QString findTerm_;
    QString pendingFind_;  // asked for before the document was open
    std::vector<PdfMatch> matches_;
    std::size_t matchIndex_ = 0;
    std::uint64_t findGeneration_ = 0;
    std::shared_ptr<std::atomic<bool>> findCancelled_;
    std::optional<PdfMatch> selection_;
    QString selectedText_;
    std::vector<PdfMatch> marks_;
    QColor markColor_;
    // The place last revealed and the scroll position that showed it.
    struct Revealed {
        PdfMatch place;
        int position = 0;
    };
    std::optional<Revealed> revealed_;
    void scrollTo(Revealed& revealed);
};

// The pages, one below the other, fitted to the width of the scroll area.
class PdfPagesView : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kMargin = 8;
    static constexpr int kGap = 10;

    PdfPagesView(PDFHostView& host, PreviewAppearance appearance, QWidget* parent);

    // Pixels per point at the current width.
    double scale() const { return scale_; }
    // Lays the pages out for `width`.
    void relayout(int width);
    QRect pageRect(int page) const;
    // The page under a point of this view, or -1.
    int pageAt(QPoint point) const;
    void dropImages();
    void takeImage(int page, double scale, QImage image);
    // Whether the page has been drawn at some scale and is kept.
    bool hasImage(int page) const { return images_.contains(page); }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    QRectF toView(int page, const QRectF& box) const;
    QRectF toPage(int page, const QRectF& rect) const;

    PDFHostView& host_;
    PreviewAppearance appearance_;
    double scale_ = 1;
    std::vector<int> tops_;
    struct Rendered {
        double scale = 0;
        QImage image;
    };
    std::map<int, Rendered> images_;
    std::map<int, double> pending_;
    std::optional<bool> styledDark_;  // the appearance the scroller was styled for
    std::optional<QPoint> dragStart_;
    int dragPage_ = -1;
};

}  // namespace tarnix::preview
