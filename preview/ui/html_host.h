// HTMLHostView: an HTML file rendered in the preview, locked down so that a
// preview never reaches the network or the disk, runs no script and never
// navigates: every load but the page's inline ones ("data:", "about:",
// "blob:", HtmlResourceRule) is refused, and only the first load of the
// document itself is allowed. A banner says when the file was cut at the
// 2 MiB read.
//
// The page shows in a web engine view (scripts, plug-ins and file access
// off, an off-the-record profile of its own, a request interceptor asking
// the rule, a fresh view per page) where the program installed the engine
// (html_web_engine.h) and it can run: an X11 or Wayland session of a user
// other than root, whose sandbox it needs. Elsewhere (root, as in CI; the
// offscreen platform and the tests, which do not link the engine) and for
// pages too large for the engine's inline load, a read-only text browser
// shows the page under the same rule; it has no script engine at all. Its
// document is made on a worker (RichRender), and a page too large for it, or
// with a table too large, is not shown: `refused` says why, and the pane
// shows the source. Main thread only.
#pragma once

#include <QUrl>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "preview/core/rich_document.h"
#include "preview/ui/preview_chrome.h"
#include "preview/ui/rich_render.h"

namespace tarnix::preview {

class LocalTextBrowser;

class HTMLHostView : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kBannerHeight = 22;

    explicit HTMLHostView(PreviewAppearance appearance = {}, QWidget* parent = nullptr);
    ~HTMLHostView() override;

    using QWidget::show;
    // Shows the page in a fresh view.
    void show(const QString& source, bool truncated);
    // Stops and removes the page.
    void clear();

    // Makes a locked-down web engine view showing `source`, reporting each
    // load and whether the rule let it through. The program sets it once
    // at start (useWebEngineForHtml); without it every page shows in the
    // text browser.
    using WebPageMaker = QWidget* (*)(QWidget* parent, const QString& source,
                                      std::function<void(const QUrl&, bool)> record);
    // Readies a new host's window for the engine's views before it is
    // first shown (see the constructor).
    using WebHostPreparer = void (*)(QWidget* host);
    static void setWebPageMaker(WebPageMaker maker, WebHostPreparer prepare = nullptr);
    // Whether pages show in the web engine here (false: the text browser).
    static bool webEngineUsable();

    // The text browser's document is still being made.
    bool isRendering() const { return render_.running(); }

    // Every load the page asked for, with whether the rule let it through.
    struct Request {
        QUrl url;
        bool allowed = false;
    };
    std::vector<Request> requests() const;
    // The text browser showing the page; null while the web engine does.
    LocalTextBrowser* browser() const { return browser_; }
    QWidget* pageView() const { return page_; }
    PreviewBannerView* banner() const { return banner_; }
    int bannerHeight() const { return bannerHeight_; }
    std::uint64_t generation() const { return generation_; }

  Q_SIGNALS:
    // The page shown is not rendered, for this reason.
    void refused(RenderRefusal reason);

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    // The loads of one page, from the engine's thread, the worker that makes
    // the browser's document and the main thread.
    struct RequestLog {
        mutable std::mutex lock;
        std::vector<Request> requests;
        void record(const QUrl& url, bool allowed);
    };
    void adopt(RichDocument built);
    void layoutViews();

    PreviewAppearance appearance_;
    PreviewBannerView* banner_;
    QWidget* page_ = nullptr;
    LocalTextBrowser* browser_ = nullptr;
    std::shared_ptr<RequestLog> log_ = std::make_shared<RequestLog>();
    RichRender render_;
    std::uint64_t generation_ = 0;
    int bannerHeight_ = 0;
};

}  // namespace tarnix::preview
