#include "preview/ui/rich_render.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>
#include <QThreadPool>

namespace tarnix::preview {

void RichRender::start(QObject* host, Build build, Deliver deliver) {
    cancel();
    auto flag = std::make_shared<std::atomic<bool>>(false);
    running_ = flag;
    QPointer<QObject> target(host);
    QThread* home = host->thread();
    QThreadPool::globalInstance()->start(
        [this, flag, target, home, build = std::move(build), deliver = std::move(deliver)] {
            const auto cancelled = [flag] { return flag->load(); };
            // A build the selection left before it began is not begun.
            auto built =
                std::make_shared<RichDocument>(cancelled() ? RichDocument{} : build(cancelled));
            if (built->document) built->document->moveToThread(home);
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [this, flag, target, built, deliver] {
                    // `this` lives as long as its host: it cancels on its end.
                    if (!target || flag->load()) return;
                    running_.reset();
                    deliver(std::move(*built));
                },
                Qt::QueuedConnection);
        });
}

PreviewDocument* showRichDocument(QTextBrowser& browser, RichDocument built,
                                  const std::function<void(RenderRefusal)>& onRefused) {
    if (built.refusal) {
        if (onRefused) onRefused(*built.refusal);
        return nullptr;
    }
    if (!built.document) return nullptr;
    // The view's first document is its own; one made here is deleted here.
    std::unique_ptr<QTextDocument> previous(
        browser.document()->parent() == &browser ? browser.document() : nullptr);
    PreviewDocument* doc = built.document.release();
    doc->setParent(&browser);
    browser.setDocument(doc);
    return doc;
}

void RichRender::cancel() {
    if (running_) running_->store(true);
    running_.reset();
}

}  // namespace tarnix::preview
