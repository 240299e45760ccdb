// MarkdownHostView: a Markdown file rendered in the preview (headings,
// lists, task lists, tables, code blocks, quotes, images) in a scrolling
// column, with the "Rendered" / "Source" toggle in its top left corner and a
// banner when the file was cut at the 2 MiB read.
//
// The rendered view is local: images load only from the Markdown file's own
// folder and its subfolders (never from the network), decoded to at most
// 4096 pixels; a block image fits the column and is at most 480 high. A
// click on a web link emits webLinkClicked; every other link does nothing,
// and the view itself never navigates.
//
// The file is parsed, made a document and its pictures decoded on a worker
// (RichRender), so showing it costs the main thread only putting the
// document in place; until then the view is empty. A file nested too deeply
// or with a table too large is not rendered: `refused` says why, and the
// pane shows its source. Main thread only.
#pragma once

#include <QHash>
#include <QImage>
#include <QToolButton>
#include <QUrl>
#include <QWidget>

#include <functional>

#include "preview/core/rich_document.h"
#include "preview/ui/preview_chrome.h"
#include "preview/ui/rich_render.h"

namespace tarnix::preview {

class LocalTextBrowser;

// The two-segment switch between the rendered view (0) and the source (1).
// A click reports `segmentChanged`; setting the segment in code does not.
class MarkdownModeToggle : public QWidget {
    Q_OBJECT
  public:
    explicit MarkdownModeToggle(PreviewAppearance appearance, QWidget* parent = nullptr);

    int selectedSegment() const { return selected_; }
    void setSelectedSegment(int segment);
    QToolButton* segment(int index) const { return index == 0 ? rendered_ : source_; }

  Q_SIGNALS:
    void segmentChanged(int segment);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    void restyle();

    PreviewAppearance appearance_;
    QToolButton* rendered_;
    QToolButton* source_;
    int selected_ = 0;
};

class MarkdownHostView : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kBannerHeight = 22;
    static constexpr int kMaxBlockImageHeight = 480;

    explicit MarkdownHostView(PreviewAppearance appearance = {}, QWidget* parent = nullptr);
    ~MarkdownHostView() override;

    using QWidget::show;
    // Shows `contents` rendered; images resolve against the folder of
    // `path` (none: no image loads). The toggle reads "Rendered" again.
    void show(const QString& contents, bool truncated, const QString& path);
    // Drops the rendered document and its images.
    void clear();
    // Renders again in the new appearance's colours.
    void appearanceChanged();

    // The document is still being made.
    bool isRendering() const { return render_.running(); }

    MarkdownModeToggle* modeToggle() const { return toggle_; }
    PreviewBannerView* banner() const { return banner_; }
    int bannerHeight() const { return bannerHeight_; }
    LocalTextBrowser* browser() const { return browser_; }
    // The images the document loaded, by resolved file URL.
    const QHash<QUrl, QImage>& loadedImages() const { return images_; }
    // Follows a link as a click would (the view's anchorClicked).
    void linkClicked(const QUrl& url);

  Q_SIGNALS:
    // True: the user chose "Source".
    void sourceModeChosen(bool source);
    // The file shown is not rendered, for this reason.
    void refused(RenderRefusal reason);
    // A clicked web link ("http" or "https").
    void webLinkClicked(const QUrl& url);

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void render();
    void adopt(RichDocument built);
    void fitImages();
    void layoutViews();

    PreviewAppearance appearance_;
    PreviewBannerView* banner_;
    LocalTextBrowser* browser_;
    MarkdownModeToggle* toggle_;
    int bannerHeight_ = 0;
    QString contents_;
    QUrl folder_;
    QHash<QUrl, QImage> images_;
    std::vector<int> pictures_;  // the document's picture positions
    int fittedWidth_ = -1;
    std::optional<int> restoreScroll_;  // after a render in new colours
    RichRender render_;
};

}  // namespace tarnix::preview
