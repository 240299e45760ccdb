// AssistTranscriptSurface: the whole conversation as one read-only,
// selectable rich text. It draws only when the session's transcript version
// has moved and only while it is on screen; the document rewrites only the
// turns whose revision changed, from their first changed character, so a
// selection in earlier turns survives an answer streaming in. A reader at
// the bottom (within 24 px) follows the answer; one who scrolled up stays.
// The colours are resolved into the document, so a change of appearance
// draws it once more, in the new colours.
//
// Links: a passage or request link opens its inspector (a queued call to
// the session) and gives it the keyboard focus, which closing it brings
// back here; a web link the model wrote opens in the browser through the
// controller (http and https only); anything else is consumed and ignored.
// As in a browser, Tab and Shift+Tab go from link to link (the first Tab
// after entering from the ring: the first link of the newest turn) before
// they leave the transcript, and Return follows the selected link. The
// document never loads a resource. Main thread only.
#pragma once

#include <QElapsedTimer>
#include <QPointer>
#include <QTextBrowser>
#include <QTimer>

#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "assist/session/assist_session.h"
#include "assist/transcript/transcript_document.h"
#include "assist/ui/focus_targets.h"

namespace tarnix::assist {

class AssistTranscriptSurface final : public QTextBrowser, public AssistInnerStops {
    Q_OBJECT
  public:
    // Within this distance of the end, the view follows new text.
    static constexpr int kFollowDistance = 24;
    // A draw lays out at most this much more of a streaming answer: a server
    // that floods is shown catching up over a few frames rather than holding
    // the main thread for a frame as long as its text.
    static constexpr qsizetype kUnitsPerDraw = 8 * 1024;

    AssistTranscriptSurface(AssistSession& session, AssistFocusTargets* focus,
                            std::function<bool(const QUrl&)> openURL, QWidget* parent = nullptr);
    ~AssistTranscriptSurface() override;

    // Draws the current transcript when its version or the appearance moved
    // and the view is on screen; otherwise nothing.
    void refresh();
    // What a click on a link does; true: consumed (always).
    bool followLink(const QUrl& url);
    // Selects the next link after the selection or caret (the previous one
    // before it); false when there is none, and nothing moves.
    bool stepWithin(bool backwards) override;
    // The reader follows the end: new text scrolls into sight.
    bool followsEnd() const { return following_; }

    // The shortest time between two draws (at most 60 a second); tests set 0.
    void setFrameInterval(int milliseconds) { frameInterval_ = milliseconds; }
    int renderedVersion() const { return renderedVersion_; }
    // The last draw showed less of the newest answer than there is.
    bool isCatchingUp() const { return catchingUp_; }
    int renders() const { return renders_; }

    // Nothing: the transcript loads no picture or file.
    QVariant loadResource(int type, const QUrl& name) override;

  protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    // The selection, its plain text without the breaks the document put into
    // long paragraphs.
    QMimeData* createMimeDataFromSelection() const override;
    void focusInEvent(QFocusEvent* event) override;

  private:
    struct LinkSpan {
        int start = 0, end = 0;
        QString href;
    };
    std::vector<LinkSpan> links() const;
    // Where Tab from outside starts among the links.
    int tabEntry() const;
    // The session's turns as this draw shows them: the newest answer at most
    // kUnitsPerDraw longer than the last draw showed it (in `copy` then).
    std::span<const AssistTurn> drawnTurns(std::vector<AssistTurn>& copy);
    void scheduleRefresh();
    bool onScreen() const;
    void scrollToEnd();

    AssistSession& session_;
    QPointer<AssistFocusTargets> focus_;
    std::function<bool(const QUrl&)> openURL_;
    TranscriptDocument document_;
    int renderedVersion_ = -1;
    std::optional<TranscriptPalette> renderedPalette_;
    int renders_ = 0;
    // The newest turn and how much of its answer the last draw showed.
    std::optional<Uuid> drawnTurn_;
    qsizetype drawnAnswer_ = 0;
    bool catchingUp_ = false;  // the last draw showed less than the answer
    int frameInterval_ = 16;
    // At the end when last seen (within kFollowDistance): a change of the
    // text or of the view's height keeps it there, whatever changed it (an
    // answer streamed in, a bar shown under the transcript).
    bool following_ = true;
    bool scrolling_ = false;
    // The link last followed from the keyboard: selected again when the
    // inspector it opened gives the focus back (leaving the view cleared it).
    std::optional<std::pair<int, int>> followed_;
    QElapsedTimer sinceRender_;
    QTimer frame_;
};

}  // namespace tarnix::assist
