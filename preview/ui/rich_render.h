// RichRender: one host's rich document built on a worker (the global
// pool) and handed to the host on its own thread. A newer start, a cancel
// or the host's end drops what is running: its steps stop at the next
// check, and a document it still makes is never handed over. Main thread.
#pragma once

#include <QObject>
#include <QTextBrowser>

#include <atomic>
#include <functional>
#include <memory>

#include "preview/core/rich_document.h"

namespace tarnix::preview {

class RichRender {
  public:
    // Runs on the worker; asks `cancelled` between its steps.
    using Build = std::function<RichDocument(const std::function<bool()>& cancelled)>;
    using Deliver = std::function<void(RichDocument)>;

    RichRender() = default;
    RichRender(const RichRender&) = delete;
    RichRender& operator=(const RichRender&) = delete;
    ~RichRender() { cancel(); }

    // `deliver` runs on `host`'s thread while `host` lives and this build is
    // still the wanted one.
    void start(QObject* host, Build build, Deliver deliver);
    void cancel();
    bool running() const { return running_ != nullptr; }

  private:
    // The running build's flag: set when it is no longer wanted.
    std::shared_ptr<std::atomic<bool>> running_;
};

// A delivered build put in place: its refusal reported through `onRefused`,
// or its document shown in `browser`, which then owns it (a document of
// this kind it showed before is deleted). The document shown, or none.
PreviewDocument* showRichDocument(QTextBrowser& browser, RichDocument built,
                                  const std::function<void(RenderRefusal)>& onRefused);

}  // namespace tarnix::preview
