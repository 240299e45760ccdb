#include "preview/ui/html_host.h"

#include <QGuiApplication>
#include <QImage>
#include <QTextDocument>

#include <unistd.h>

#include "preview/core/html_resource_rule.h"
#include "preview/ui/local_text_browser.h"

namespace tarnix::preview {

namespace {

// The engine loads a page given as text through a "data:" URL, which it
// takes up to 2 MB long; a larger page (percent-encoded) goes to the text
// browser.
constexpr qsizetype kWebInlineLimit = 1'400'000;

HTMLHostView::WebPageMaker gWebPageMaker = nullptr;
HTMLHostView::WebHostPreparer gWebHostPreparer = nullptr;

// The text browser's loads: inline "data:" images and style sheets only.
// Any thread.
QVariant inlineResource(int type, const QUrl& name) {
    if (!HtmlResourceRule::allows(name)) return {};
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

}  // namespace

void HTMLHostView::RequestLog::record(const QUrl& url, bool allowed) {
    std::lock_guard guard(lock);
    requests.push_back({url, allowed});
}

std::vector<HTMLHostView::Request> HTMLHostView::requests() const {
    std::lock_guard guard(log_->lock);
    return log_->requests;
}

void HTMLHostView::setWebPageMaker(WebPageMaker maker, WebHostPreparer prepare) {
    gWebPageMaker = maker;
    gWebHostPreparer = prepare;
}

bool HTMLHostView::webEngineUsable() {
    const QString platform = QGuiApplication::platformName();
    // The engine's sandbox refuses root, and it draws nothing offscreen.
    return gWebPageMaker && ::geteuid() != 0 &&
           (platform == QLatin1String("xcb") || platform == QLatin1String("wayland"));
}

HTMLHostView::HTMLHostView(PreviewAppearance appearance, QWidget* parent)
    : QWidget(parent), appearance_(std::move(appearance)) {
    banner_ = new PreviewBannerView(appearance_, this);
    banner_->hide();
    // An engine view draws through OpenGL, and the first such view put into
    // a window that is already on screen makes Qt create that window anew:
    // the panel would lose the focus and close. Readied now, the window is
    // made for it from the start.
    if (webEngineUsable() && gWebHostPreparer) gWebHostPreparer(this);
}

HTMLHostView::~HTMLHostView() {
    // The pages go before the profile they belong to.
    clear();
}

void HTMLHostView::show(const QString& source, bool truncated) {
    bannerHeight_ = banner_->present(
        truncated ? QStringLiteral("  Showing first 2 MB — HTML truncated") : QString());
    clear();
    // A page's loads are its own: one still on its way is not mixed in.
    log_ = std::make_shared<RequestLog>();
    const std::shared_ptr<RequestLog> log = log_;
    if (webEngineUsable() && source.toUtf8().size() <= kWebInlineLimit) {
        page_ = gWebPageMaker(this, source,
                              [log](const QUrl& url, bool allowed) { log->record(url, allowed); });
        layoutViews();
        page_->show();
        return;
    }
    browser_ = new LocalTextBrowser(appearance_, this);
    browser_->usePageColours();
    page_ = browser_;
    layoutViews();
    page_->QWidget::show();
    render_.start(
        this,
        [source, log](const std::function<bool()>& cancelled) {
            return RichDocument::build(
                source, [](QTextDocument& doc) { doc.setDocumentMargin(8); }, {},
                [log](int type, const QUrl& name) {
                    log->record(name, HtmlResourceRule::allows(name));
                    return inlineResource(type, name);
                },
                cancelled);
        },
        [this](RichDocument built) { adopt(std::move(built)); });
}

void HTMLHostView::adopt(RichDocument built) {
    if (browser_)
        showRichDocument(*browser_, std::move(built),
                         [this](RenderRefusal r) { Q_EMIT refused(r); });
}

void HTMLHostView::clear() {
    render_.cancel();
    ++generation_;
    if (!page_) return;
    delete page_;
    page_ = nullptr;
    browser_ = nullptr;
}

void HTMLHostView::resizeEvent(QResizeEvent*) {
    layoutViews();
}

void HTMLHostView::layoutViews() {
    banner_->setGeometry(0, 0, width(), bannerHeight_);
    if (page_) page_->setGeometry(0, bannerHeight_, width(), std::max(0, height() - bannerHeight_));
}

}  // namespace tarnix::preview

#include "moc_html_host.cpp"
