// The pane's PDF, image, audio and video and Quick Look hosts: which kinds
// they show, how each is filled, and how playback and Quick Look stop when
// the pane leaves them.
#include <QFileInfo>

#include "preview/ui/html_host.h"
#include "preview/ui/image_host.h"
#include "preview/ui/markdown_host.h"
#include "preview/ui/media_hosts.h"
#include "preview/ui/pdf_host.h"
#include "preview/ui/preview_pane.h"

namespace tarnix::preview {

bool hasMediaView(const PreviewKind& k) {
    return std::holds_alternative<kind::Pdf>(k) || std::holds_alternative<kind::Image>(k) ||
           std::holds_alternative<kind::Video>(k) || std::holds_alternative<kind::Audio>(k) ||
           std::holds_alternative<kind::GenericQL>(k);
}

void PreviewPane::buildMediaHosts() {
    // Whether a media file plays is asked of the media plug-ins themselves.
    if (!options_.hooks.isAVPlayable)
        options_.hooks.isAVPlayable = [](const QString& path) { return isAVPlayable(path); };
    pdfHost_ = new PDFHostView(options_.appearance, contentCard_);
    pdfHost_->hide();
    connect(pdfHost_, &PDFHostView::findRequested, this, [this] { beginFind(); });
    imageHost_ = new ImageHostView(options_.appearance, contentCard_);
    imageHost_->hide();
    // The player is made on the first audio or video preview: making it
    // starts the media framework and its sound server connection, which a
    // pane that never plays anything should not pay for, at start-up or at
    // exit.
}

void PreviewPane::layoutMediaHosts(const QRect& inCard) {
    for (QWidget* host : {static_cast<QWidget*>(pdfHost_), static_cast<QWidget*>(imageHost_),
                          static_cast<QWidget*>(avHost_), static_cast<QWidget*>(qlHost_)})
        if (host) host->setGeometry(inCard);
}

bool PreviewPane::showsPdf() const {
    return currentHost_ == pdfHost_ && state_.kindName == QLatin1String("pdf");
}

bool PreviewPane::renderMedia(const PreviewKind& k) {
    if (!hasMediaView(k)) return false;
    pdfHost_->cancelFind();
    markdownHost_->clear();
    htmlHost_->clear();
    if (const auto* pdf = std::get_if<kind::Pdf>(&k)) {
        tearDownMediaHosts();
        install(pdfHost_, QStringLiteral("pdf"));
        pdfHost_->show(pdf->path);
    } else if (const auto* image = std::get_if<kind::Image>(&k)) {
        tearDownMediaHosts();
        install(imageHost_, QStringLiteral("image"));
        imageHost_->show(image->path, image->image);
    } else if (std::holds_alternative<kind::Video>(k) || std::holds_alternative<kind::Audio>(k)) {
        tearDownQL();
        const QString path = std::holds_alternative<kind::Video>(k) ? std::get<kind::Video>(k).path
                                                                    : std::get<kind::Audio>(k).path;
        if (!avHost_) avHost_ = new AVHostView(options_.appearance, contentCard_);
        install(avHost_, QStringLiteral("av"));
        avHost_->show(path);
    } else if (const auto* ql = std::get_if<kind::GenericQL>(&k)) {
        if (avHost_) avHost_->tearDown();
        // Two Quick Look previews in a row share the host; after any other
        // kind a fresh one is made.
        if (!(qlHost_ && currentHost_ == qlHost_ && state_.kindName == QLatin1String("ql"))) {
            tearDownQL();
            qlHost_ = new QLHostView(options_.appearance, contentCard_);
            install(qlHost_, QStringLiteral("ql"));
        }
        qlHost_->show(ql->path);
    }
    return true;
}

void PreviewPane::tearDownMediaHosts() {
    tearDownQL();
    if (avHost_) avHost_->tearDown();
    markdownHost_->clear();
    htmlHost_->clear();
}

void PreviewPane::tearDownQL() {
    if (!qlHost_) return;
    qlHost_->teardownQL();
    if (currentHost_ == qlHost_) {
        currentHost_ = nullptr;
        state_.kindName.clear();
    }
    qlHost_->hide();
    qlHost_->deleteLater();
    qlHost_ = nullptr;
}

}  // namespace tarnix::preview
