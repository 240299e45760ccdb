#include "assist/window/transcript_surface.h"

#include <QMimeData>
#include <QPointer>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocumentFragment>
#include <QUrl>

#include <algorithm>

#include "assist/transcript/transcript_renderer.h"
#include "assist/ui/focus_targets.h"
#include "assist/ui/text_surface.h"
#include "platform/appearance/appearance.h"
#include "style/glass.h"
#include "style/text_accessibility.h"

namespace tarnix::assist {

namespace {

// The inspector's view of what was opened takes the keyboard; in a text the
// caret goes to the marked passage, where a screen reader starts reading.
void focusInspection(AssistFocusTargets& focus) {
    for (QWidget* view : {focus.contextText.data(), focus.pdfView.data()}) {
        if (!view || !view->isVisible()) continue;
        view->setFocus(Qt::OtherFocusReason);
        if (auto* text = qobject_cast<AssistTextSurface*>(view))
            if (const std::optional<TextRange> mark = text->drawnHighlight()) {
                QTextCursor caret = text->textCursor();
                caret.setPosition(int(mark->location));
                text->setTextCursor(caret);
            }
        return;
    }
}

}  // namespace

AssistTranscriptSurface::AssistTranscriptSurface(AssistSession& session, AssistFocusTargets* focus,
                                                 std::function<bool(const QUrl&)> openURL,
                                                 QWidget* parent)
    : QTextBrowser(parent), session_(session), focus_(focus), openURL_(std::move(openURL)) {
    panel::readTextBrowsersAsText();  // read as text, not as a label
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
    QScrollBar* bar = verticalScrollBar();
    connect(bar, &QScrollBar::valueChanged, this, [this, bar](int value) {
        if (!scrolling_) following_ = value >= bar->maximum() - kFollowDistance;
    });
    connect(bar, &QScrollBar::rangeChanged, this, [this] {
        if (following_) scrollToEnd();
    });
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

std::span<const AssistTurn> AssistTranscriptSurface::drawnTurns(std::vector<AssistTurn>& copy) {
    const std::span<const AssistTurn> turns = session_.turns();
    if (turns.empty()) return turns;
    const AssistTurn& last = turns.back();
    const qsizetype before = drawnTurn_ == last.id ? drawnAnswer_ : 0;
    drawnTurn_ = last.id;
    drawnAnswer_ = last.answer.size();
    if (last.answer.size() <= before + kUnitsPerDraw) return turns;
    // An answer faster than it can be laid out: this draw takes the next
    // piece of it, and the next frame draws on.
    qsizetype upTo = before + kUnitsPerDraw;
    if (last.answer[upTo - 1].isHighSurrogate()) --upTo;
    copy.assign(turns.begin(), turns.end());
    copy.back().answer.truncate(upTo);
    // Its own revision: the whole answer, drawn later, differs from it.
    copy.back().revision = -int(upTo);
    drawnAnswer_ = upTo;
    return copy;
}

void AssistTranscriptSurface::refresh() {
    const int version = session_.transcriptVersion();
    const TranscriptPalette palette = TranscriptPalette::current();
    if ((version == renderedVersion_ && palette == renderedPalette_ && !catchingUp_) || !onScreen())
        return;
    // New colours write the whole document again: the reader stays where
    // they were.
    const bool recoloured = renderedPalette_ && palette != *renderedPalette_;
    renderedVersion_ = version;
    renderedPalette_ = palette;
    QScrollBar* bar = verticalScrollBar();
    const int position = bar->value();
    const bool follow = following_;
    // One edit for the whole change: the layout runs once, over the tail.
    // The range moves while the text is replaced; where the reader was is
    // decided before.
    scrolling_ = true;
    QTextCursor edit(document());
    edit.beginEditBlock();
    std::vector<AssistTurn> partial;
    const std::span<const AssistTurn> turns = drawnTurns(partial);
    catchingUp_ = !partial.empty();
    document_.show(turns, palette);
    edit.endEditBlock();
    scrolling_ = false;
    ++renders_;
    sinceRender_.start();
    if (follow)
        scrollToEnd();
    else if (recoloured)
        bar->setValue(position);
    if (catchingUp_) scheduleRefresh();
}

void AssistTranscriptSurface::scrollToEnd() {
    QScrollBar* bar = verticalScrollBar();
    scrolling_ = true;
    bar->setValue(bar->maximum());
    scrolling_ = false;
    following_ = true;
}

// Entering from the ring: forwards at the newest turn (Tab goes on to its
// first link), backwards at the end (Shift+Tab goes to the last link).
void AssistTranscriptSurface::focusInEvent(QFocusEvent* event) {
    QTextBrowser::focusInEvent(event);
    const Qt::FocusReason reason = event->reason();
    const int length = document()->characterCount() - 1;
    if (followed_ && focus_ && focus_->inspectionOrigin == this && followed_->second <= length) {
        QTextCursor link(document());
        link.setPosition(followed_->first);
        link.setPosition(followed_->second, QTextCursor::KeepAnchor);
        setTextCursor(link);
        return;
    }
    if (reason != Qt::TabFocusReason && reason != Qt::BacktabFocusReason) return;
    QTextCursor caret(document());
    if (reason == Qt::TabFocusReason)
        caret.setPosition(std::min(tabEntry(), length));
    else
        caret.movePosition(QTextCursor::End);
    setTextCursor(caret);
}

// The newest turn, or, when a later turn cites nothing (it failed, it was
// stopped), the newest turn with citations: its citations stay reachable
// by Tab, and the later turns' links come after them.
int AssistTranscriptSurface::tabEntry() const {
    const int newest = document_.lastTurnStart();
    const std::vector<LinkSpan> spans = links();
    const auto cited = [](const LinkSpan& link) {
        const auto parsed = AssistTranscriptRenderer::Link::from(QUrl(link.href));
        return parsed && parsed->kind == AssistTranscriptRenderer::Link::Kind::passage;
    };
    for (const LinkSpan& link : spans)
        if (link.start >= newest && cited(link)) return newest;
    const auto last = std::find_if(spans.rbegin(), spans.rend(), cited);
    if (last == spans.rend()) return newest;
    const auto turn = AssistTranscriptRenderer::Link::from(QUrl(last->href))->turn;
    for (const LinkSpan& link : spans) {
        const auto parsed = AssistTranscriptRenderer::Link::from(QUrl(link.href));
        if (parsed && parsed->turn == turn) return link.start;
    }
    return newest;
}

std::vector<AssistTranscriptSurface::LinkSpan> AssistTranscriptSurface::links() const {
    // The links in document order, adjacent pieces of one link joined.
    std::vector<LinkSpan> links;
    QString href;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        for (auto piece = block.begin(); !piece.atEnd(); ++piece) {
            const QTextFragment fragment = piece.fragment();
            const QTextCharFormat format = fragment.charFormat();
            if (!format.isAnchor() || format.anchorHref().isEmpty()) {
                href.clear();
                continue;
            }
            const int start = fragment.position();
            const int end = start + fragment.length();
            if (!links.empty() && links.back().end == start && format.anchorHref() == href)
                links.back().end = end;
            else
                links.push_back({start, end, format.anchorHref()});
            href = format.anchorHref();
        }
        href.clear();
    }
    return links;
}

bool AssistTranscriptSurface::stepWithin(bool backwards) {
    const std::vector<LinkSpan> links = this->links();
    const QTextCursor caret = textCursor();
    const LinkSpan* next = nullptr;
    if (backwards) {
        for (const LinkSpan& link : links)
            if (link.end <= caret.selectionStart()) next = &link;
    } else {
        for (const LinkSpan& link : links)
            if (link.start >= caret.selectionEnd()) {
                next = &link;
                break;
            }
    }
    if (!next) return false;
    QTextCursor selection(document());
    selection.setPosition(next->start);
    selection.setPosition(next->end, QTextCursor::KeepAnchor);
    setTextCursor(selection);
    return true;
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
        const QPointer<AssistTranscriptSurface> self(this);
        const QPointer<AssistFocusTargets> focus = focus_;
        const bool hadFocus = hasFocus();
        if (hadFocus && textCursor().hasSelection())
            followed_ = {textCursor().selectionStart(), textCursor().selectionEnd()};
        const AssistTranscriptRenderer::Link link = *target.inspect;
        QMetaObject::invokeMethod(
            &session_,
            [session, self, focus, hadFocus, link] {
                if (!session) return;
                if (link.kind == AssistTranscriptRenderer::Link::Kind::passage)
                    session->inspect(link.passageID, link.turn);
                else
                    session->inspectRequest(link.turn);
                // The reader goes on in what opened, and comes back here
                // when it closes.
                if (!hadFocus || !self || !focus ||
                    !(session->inspectedPassage() || session->inspectedRequestTurnID()))
                    return;
                focus->inspectionOrigin = self.data();
                focusInspection(*focus);
            },
            Qt::QueuedConnection);
    } else if (target.browse && openURL_) {
        openURL_(*target.browse);
    }
    return true;
}

QMimeData* AssistTranscriptSurface::createMimeDataFromSelection() const {
    const QTextCursor selection = textCursor();
    const int from = selection.selectionStart();
    const std::vector<int> soft = document_.softBreaks(from, selection.selectionEnd());
    if (soft.empty()) return QTextBrowser::createMimeDataFromSelection();
    // The view's own data fills its plain text when first asked: a new one
    // carries the rich text and the plain text without the breaks.
    const std::unique_ptr<QMimeData> rich(QTextBrowser::createMimeDataFromSelection());
    auto* data = new QMimeData;
    if (rich && rich->hasHtml()) data->setHtml(rich->html());
    // The selection's plain text holds one character per document position.
    QString text = selection.selection().toPlainText();
    for (auto it = soft.rbegin(); it != soft.rend(); ++it) text.remove(*it - from, 1);
    data->setText(text);
    return data;
}

// Nothing a model writes may load a picture or a file.
QVariant AssistTranscriptSurface::loadResource(int, const QUrl&) {
    return {};
}

}  // namespace tarnix::assist

#include "moc_transcript_surface.cpp"
