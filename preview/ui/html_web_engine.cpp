#include "preview/ui/html_web_engine.h"

#include <QQuickWidget>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineView>

#include <functional>
#include <memory>

#include "preview/core/html_resource_rule.h"
#include "preview/ui/html_host.h"

namespace tarnix::preview {

namespace {

// Every request of the page asks the rule.
class InlineOnlyInterceptor final : public QWebEngineUrlRequestInterceptor {
  public:
    explicit InlineOnlyInterceptor(std::function<void(const QUrl&, bool)> record)
        : record_(std::move(record)) {}
    void interceptRequest(QWebEngineUrlRequestInfo& info) override {
        const bool allowed = HtmlResourceRule::allows(info.requestUrl());
        if (!allowed) info.block(true);
        if (record_) record_(info.requestUrl(), allowed);
    }

  private:
    std::function<void(const QUrl&, bool)> record_;
};

// Only the first navigation, the load of the page's text, goes ahead: link
// clicks, form posts, refreshes, history and frames' later loads are all
// refused, and no window is ever opened.
class LockedPage final : public QWebEnginePage {
  public:
    using QWebEnginePage::QWebEnginePage;

  protected:
    bool acceptNavigationRequest(const QUrl&, NavigationType, bool isMainFrame) override {
        if (initialLoadDone_ || !isMainFrame) return false;
        initialLoadDone_ = true;
        return true;
    }
    QWebEnginePage* createWindow(WebWindowType) override { return nullptr; }

  private:
    bool initialLoadDone_ = false;
};

// One page in a view with its own off-the-record profile (cookies, caches
// and storage in memory only, gone with the view): nothing of one page
// reaches the next.
class LockedWebView final : public QWebEngineView {
  public:
    LockedWebView(QWidget* parent, std::function<void(const QUrl&, bool)> record)
        : QWebEngineView(parent),
          interceptor_(std::move(record)),
          profile_(std::make_unique<QWebEngineProfile>()) {
        profile_->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
        profile_->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
        profile_->setUrlRequestInterceptor(&interceptor_);
        QWebEngineSettings* s = profile_->settings();
        for (const auto attribute :
             {QWebEngineSettings::JavascriptEnabled, QWebEngineSettings::JavascriptCanOpenWindows,
              QWebEngineSettings::JavascriptCanAccessClipboard, QWebEngineSettings::PluginsEnabled,
              QWebEngineSettings::LocalContentCanAccessFileUrls,
              QWebEngineSettings::LocalContentCanAccessRemoteUrls,
              QWebEngineSettings::LocalStorageEnabled, QWebEngineSettings::AutoLoadIconsForPage,
              QWebEngineSettings::DnsPrefetchEnabled, QWebEngineSettings::PdfViewerEnabled,
              QWebEngineSettings::NavigateOnDropEnabled, QWebEngineSettings::ErrorPageEnabled,
              QWebEngineSettings::ScreenCaptureEnabled, QWebEngineSettings::WebGLEnabled})
            s->setAttribute(attribute, false);
        setContextMenuPolicy(Qt::NoContextMenu);
        page_ = new LockedPage(profile_.get(), this);
        setPage(page_);
    }
    ~LockedWebView() override {
        // The page goes before its profile.
        stop();
        delete page_;
    }

  private:
    InlineOnlyInterceptor interceptor_;
    std::unique_ptr<QWebEngineProfile> profile_;
    LockedPage* page_;
};

QWidget* makeLockedPage(QWidget* parent, const QString& source,
                        std::function<void(const QUrl&, bool)> record) {
    auto* view = new LockedWebView(parent, std::move(record));
    // No base URL: the page is "data:" itself, so relative references cannot
    // reach the file's folder.
    view->setHtml(source);
    return view;
}

// A hidden widget that draws through OpenGL as the engine's views do, so
// the host's window is made for them before it is first shown. It loads and
// renders nothing.
void prepareHost(QWidget* host) {
    auto* surface = new QQuickWidget(host);
    surface->setAttribute(Qt::WA_DontShowOnScreen);
    surface->setFixedSize(0, 0);
    surface->hide();
}

}  // namespace

void useWebEngineForHtml() {
    HTMLHostView::setWebPageMaker(&makeLockedPage, &prepareHost);
}

}  // namespace tarnix::preview
