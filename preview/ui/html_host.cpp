#include "preview/ui/html_host.h"

#include <QGuiApplication>
#include <QImage>
#include <QTextDocument>

#include <unistd.h>

#include "preview/core/html_resource_rule.h"
#include "preview/ui/local_text_browser.h"

#ifdef TARNIX_HAVE_WEBENGINE
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineView>
#endif

namespace tarnix::preview {

namespace {

// The engine loads a page given as text through a "data:" URL, which it
// takes up to 2 MB long; a larger page (percent-encoded) goes to the text
// browser.
constexpr qsizetype kWebInlineLimit = 1'400'000;

}  // namespace

#ifdef TARNIX_HAVE_WEBENGINE

namespace {

// Every request of every page of the profile asks the rule.
class InlineOnlyInterceptor final : public QWebEngineUrlRequestInterceptor {
  public:
    explicit InlineOnlyInterceptor(std::function<void(const QUrl&, bool)> record)
        : record_(std::move(record)) {}
    void interceptRequest(QWebEngineUrlRequestInfo& info) override {
        const bool allowed = HtmlResourceRule::allows(info.requestUrl());
        if (!allowed) info.block(true);
        record_(info.requestUrl(), allowed);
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

}  // namespace

// One off-the-record profile (nothing kept on disk) for the host's pages.
struct HTMLHostView::Engine {
    explicit Engine(HTMLHostView* host)
        : interceptor([host](const QUrl& url, bool allowed) { host->record(url, allowed); }) {
        profile = std::make_unique<QWebEngineProfile>();
        profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
        profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
        profile->setUrlRequestInterceptor(&interceptor);
        QWebEngineSettings* s = profile->settings();
        s->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
        s->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
        s->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, false);
        s->setAttribute(QWebEngineSettings::PluginsEnabled, false);
        s->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
        s->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
        s->setAttribute(QWebEngineSettings::LocalStorageEnabled, false);
        s->setAttribute(QWebEngineSettings::AutoLoadIconsForPage, false);
        s->setAttribute(QWebEngineSettings::DnsPrefetchEnabled, false);
        s->setAttribute(QWebEngineSettings::PdfViewerEnabled, false);
        s->setAttribute(QWebEngineSettings::NavigateOnDropEnabled, false);
        s->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
        s->setAttribute(QWebEngineSettings::ScreenCaptureEnabled, false);
        s->setAttribute(QWebEngineSettings::WebGLEnabled, false);
    }
    ~Engine() { profile->setUrlRequestInterceptor(nullptr); }

    InlineOnlyInterceptor interceptor;
    std::unique_ptr<QWebEngineProfile> profile;
};

bool HTMLHostView::webEngineUsable() {
    const QString platform = QGuiApplication::platformName();
    // The engine's sandbox refuses root, and it draws nothing offscreen.
    return ::geteuid() != 0 &&
           (platform == QLatin1String("xcb") || platform == QLatin1String("wayland"));
}

#else

struct HTMLHostView::Engine {};

bool HTMLHostView::webEngineUsable() {
    return false;
}

#endif

HTMLHostView::HTMLHostView(PreviewAppearance appearance, QWidget* parent)
    : QWidget(parent), appearance_(std::move(appearance)) {
    banner_ = new PreviewBannerView(appearance_, this);
    banner_->hide();
}

HTMLHostView::~HTMLHostView() {
    // The pages go before the profile they belong to.
    clear();
}

void HTMLHostView::show(const QString& source, bool truncated) {
    bannerHeight_ = banner_->present(
        truncated ? QStringLiteral("  Showing first 2 MB — HTML truncated") : QString());
    clear();
    requests_.clear();
#ifdef TARNIX_HAVE_WEBENGINE
    const QByteArray utf8 = source.toUtf8();
    if (webEngineUsable() && utf8.size() <= kWebInlineLimit) {
        if (!engine_) engine_ = std::make_unique<Engine>(this);
        auto* view = new QWebEngineView(this);
        view->setContextMenuPolicy(Qt::NoContextMenu);
        view->setPage(new LockedPage(engine_->profile.get(), view));
        page_ = view;
        layoutViews();
        page_->QWidget::show();
        // No base URL: the page is "data:" itself, so relative references
        // cannot reach the file's folder.
        view->setHtml(source);
        return;
    }
#endif
    browser_ = new LocalTextBrowser(appearance_, this);
    browser_->resource = [this](int type, const QUrl& name) { return loadInline(type, name); };
    browser_->document()->setDocumentMargin(8);
    browser_->usePageColours();
    page_ = browser_;
    layoutViews();
    browser_->setHtml(source);
    page_->QWidget::show();
}

void HTMLHostView::clear() {
    ++generation_;
    if (!page_) return;
#ifdef TARNIX_HAVE_WEBENGINE
    if (auto* view = qobject_cast<QWebEngineView*>(page_)) view->stop();
#endif
    delete page_;
    page_ = nullptr;
    browser_ = nullptr;
}

// The text browser's loads: inline "data:" images and style sheets only.
QVariant HTMLHostView::loadInline(int type, const QUrl& name) {
    const bool allowed = HtmlResourceRule::allows(name);
    record(name, allowed);
    if (!allowed) return {};
    const auto data = HtmlResourceRule::decodeData(name);
    if (!data) return {};
    if (type == QTextDocument::ImageResource) {
        QImage image;
        if (image.loadFromData(data->bytes)) return image;
        return {};
    }
    if (type == QTextDocument::StyleSheetResource) return QString::fromUtf8(data->bytes);
    return {};
}

void HTMLHostView::record(const QUrl& url, bool allowed) {
    requests_.push_back({url, allowed});
}

void HTMLHostView::resizeEvent(QResizeEvent*) {
    layoutViews();
}

void HTMLHostView::layoutViews() {
    banner_->setGeometry(0, 0, width(), bannerHeight_);
    if (page_) page_->setGeometry(0, bannerHeight_, width(), std::max(0, height() - bannerHeight_));
}

}  // namespace tarnix::preview
