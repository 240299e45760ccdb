#include "assist/window/transcript_surface.h"

#include <QPointer>
#include <QScrollBar>

#include "assist/transcript/transcript_renderer.h"
#include "assist/ui/focus_targets.h"
#include "platform/appearance/appearance.h"
#include "style/glass.h"

namespace tarnix::assist {

AssistTranscriptSurface::AssistTranscriptSurface(AssistSession& session, AssistFocusTargets* focus,
                                                 std::function<bool(const QUrl&)> openURL,
                                                 QWidget* parent)
    : QTextBrowser(parent), session_(session), openURL_(std::move(openURL)) {
    setObjectName(QStringLiteral("assistTranscript"));
    setDocument(document_.document());
    setReadOnly(true);
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard |
                            Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    setFrameShape(QFrame::NoFrame);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    document()->setDocumentMargin(0);
    setViewportMargins(14, 12, 14, 12);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setAccessibleName(QStringLiteral("Conversation"));
    setAccessibleDescription(
        QStringLiteral("Questions and answers. Select text and press ") +
        panel::keyLegend(QStringLiteral("⌘C")) +
        QStringLiteral(" to copy it. Citations are links to the cited lines."));
    connect(this, &QTextBrowser::anchorClicked, this, &AssistTranscriptSurface::followLink);
    if (focus) {
        focus->transcript = this;
        routeAssistTextKeys(this, focus);
    }
    frame_.setSingleShot(true);
    connect(&frame_, &QTimer::timeout, this, &AssistTranscriptSurface::refresh);
    connect(&session_, &AssistSession::transcriptVersionChanged, this,
            &AssistTranscriptSurface::scheduleRefresh);
    if (platform::Appearance* appearance = panel::Glass::appearance())
        connect(appearance, &platform::Appearance::changed, this,
                &AssistTranscriptSurface::scheduleRefresh);
}

// The document is this view's member and goes before the text edit does:
// the edit lets go of it first.
AssistTranscriptSurface::~AssistTranscriptSurface() {
    setDocument(nullptr);
}

// A streamed answer moves the version many times a frame: one draw per frame.
void AssistTranscriptSurface::scheduleRefresh() {
    if (frame_.isActive()) return;
    const qint64 since = sinceRender_.isValid() ? sinceRender_.elapsed() : frameInterval_;
    frame_.start(int(std::max<qint64>(0, frameInterval_ - since)));
}

bool AssistTranscriptSurface::onScreen() const {
    return isVisible() && window() && window()->isVisible();
}

void AssistTranscriptSurface::refresh() {
    const int version = session_.transcriptVersion();
    const TranscriptPalette palette = TranscriptPalette::current();
    if ((version == renderedVersion_ && palette == renderedPalette_) || !onScreen()) return;
    // New colours write the whole document again: the reader stays where
    // they were.
    const bool recoloured = renderedPalette_ && palette != *renderedPalette_;
    renderedVersion_ = version;
    renderedPalette_ = palette;
    QScrollBar* bar = verticalScrollBar();
    const int position = bar->value();
    const bool follow = position >= bar->maximum() - kFollowDistance;
    // One edit for the whole change: the layout runs once, over the tail.
    QTextCursor edit(document());
    edit.beginEditBlock();
    document_.show(session_.turns(), palette);
    edit.endEditBlock();
    ++renders_;
    sinceRender_.start();
    if (follow)
        bar->setValue(bar->maximum());
    else if (recoloured)
        bar->setValue(position);
}

void AssistTranscriptSurface::showEvent(QShowEvent* event) {
    QTextBrowser::showEvent(event);
    refresh();
}

// Without a desktop preference the application's palette decides the look.
void AssistTranscriptSurface::changeEvent(QEvent* event) {
    QTextBrowser::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) scheduleRefresh();
}

bool AssistTranscriptSurface::followLink(const QUrl& url) {
    const AssistTranscriptRenderer::LinkTarget target = AssistTranscriptRenderer::target(url);
    if (target.inspect) {
        // After the click has been handled, while the session lives.
        const QPointer<AssistSession> session(&session_);
        const AssistTranscriptRenderer::Link link = *target.inspect;
        QMetaObject::invokeMethod(
            &session_,
            [session, link] {
                if (!session) return;
                if (link.kind == AssistTranscriptRenderer::Link::Kind::passage)
                    session->inspect(link.passageID, link.turn);
                else
                    session->inspectRequest(link.turn);
            },
            Qt::QueuedConnection);
    } else if (target.browse && openURL_) {
        openURL_(*target.browse);
    }
    return true;
}

// Nothing a model writes may load a picture or a file.
QVariant AssistTranscriptSurface::loadResource(int, const QUrl&) {
    return {};
}

}  // namespace tarnix::assist
