// `tarnix-assist ask --window`: the session's transcript in a window of its
// own, redrawn whenever the transcript changes. A passage or request link
// opens the session's inspector and prints what it shows; a web link the
// model wrote opens in the browser; no other link opens anything.
#pragma once

#include <QTextStream>

#include <memory>

namespace tarnix::assist {
class AssistSession;
}

namespace tarnix::assist::tool {

class TranscriptWindow {
  public:
    TranscriptWindow(AssistSession& session, QTextStream& out);
    ~TranscriptWindow();
    TranscriptWindow(const TranscriptWindow&) = delete;
    TranscriptWindow& operator=(const TranscriptWindow&) = delete;

    // Shows the window; the application quits when it is closed.
    void show();

  private:
    struct Parts;
    std::unique_ptr<Parts> parts_;
};

}  // namespace tarnix::assist::tool
