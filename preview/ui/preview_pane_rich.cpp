// The pane's Markdown and HTML: each renders in its own host, and shows its
// source, coloured, in the text host when the user picks "Source" (Markdown)
// or a find needs text to search (both). The pane keeps the last such file's
// text, so switching views reads nothing again.
#include <QFileInfo>

#include "preview/ui/html_host.h"
#include "preview/ui/markdown_host.h"
#include "preview/ui/preview_pane.h"
#include "preview/ui/text_host.h"

namespace tarnix::preview {

namespace {

// Where the Markdown host has its own toggle (10, 6 inside the host, which
// lies one inside the card), so the two toggles share one place.
constexpr int kToggleTop = 10 + 1 + 6;
constexpr int kToggleLeading = 10 + 1 + 10;

std::optional<QString> sourceLanguage(bool markdown) {
    return markdown ? QStringLiteral("markdown") : QStringLiteral("html");
}

}  // namespace

void PreviewPane::buildRichHosts() {
    markdownHost_ = new MarkdownHostView(options_.appearance, contentCard_);
    markdownHost_->hide();
    connect(markdownHost_, &MarkdownHostView::sourceModeChosen, this,
            [this](bool source) { setMarkdownSource(source); });
    connect(markdownHost_, &MarkdownHostView::webLinkClicked, this,
            [this](const QUrl& url) { services_->openLink(url); });
    htmlHost_ = new HTMLHostView(options_.appearance, contentCard_);
    htmlHost_->hide();
    connect(markdownHost_, &MarkdownHostView::refused, this,
            [this](RenderRefusal r) { richRefused(markdownHost_, r); });
    connect(htmlHost_, &HTMLHostView::refused, this,
            [this](RenderRefusal r) { richRefused(htmlHost_, r); });
    markdownSourceToggle_ = new MarkdownModeToggle(options_.appearance, this);
    markdownSourceToggle_->hide();
    connect(markdownSourceToggle_, &MarkdownModeToggle::segmentChanged, this,
            [this](int segment) { setMarkdownSource(segment == 1); });
}

bool PreviewPane::renderRich(const PreviewKind& k, std::uint64_t id) {
    if (const auto* md = std::get_if<kind::Markdown>(&k)) {
        noteEditable(md->path, md->contents, md->truncated);
        richSource_ = RichSource{RichSource::Kind::markdown, md->path, md->contents, md->truncated,
                                 std::nullopt};
        if (state_.markdownShowsSource || wantsFindSource(id)) {
            state_.sourceForcedByFind = wantsFindSource(id) && !state_.markdownShowsSource;
            showRichSource(id);
        } else {
            showRichRendered();
        }
        return true;
    }
    if (const auto* html = std::get_if<kind::Html>(&k)) {
        richSource_ = RichSource{RichSource::Kind::html, html->path, html->source, html->truncated,
                                 std::nullopt};
        state_.sourceForcedByFind = wantsFindSource(id);
        if (state_.sourceForcedByFind)
            showRichSource(id);
        else
            showRichRendered();
        return true;
    }
    return false;
}

// The source in the text host, plain at once and coloured when ready.
void PreviewPane::showRichSource(std::uint64_t id) {
    if (!richSource_) return;
    const bool markdown = richSource_->kind == RichSource::Kind::markdown;
    install(textHost_, markdown ? QStringLiteral("markdown") : QStringLiteral("html"));
    textHost_->show(richSource_->text, richSource_->truncated, false);
    if (richSource_->refusal) textHost_->setNotice(refusalNotice(*richSource_->refusal));
    shownCode_ = ShownCode{withLineFeeds(richSource_->text), sourceLanguage(markdown),
                           richSource_->truncated};
    startColouring(id);
}

void PreviewPane::showRichRendered() {
    if (!richSource_) return;
    // A file the host could not render shows as its source every time.
    if (richSource_->refusal) {
        showRichSource(state_.previewId);
        return;
    }
    cancelColouring();
    shownCode_.reset();
    if (richSource_->kind == RichSource::Kind::markdown) {
        install(markdownHost_, QStringLiteral("markdown"));
        markdownHost_->show(richSource_->text, richSource_->truncated, richSource_->path);
    } else {
        install(htmlHost_, QStringLiteral("html"));
        htmlHost_->show(richSource_->text, richSource_->truncated);
    }
}

void PreviewPane::richRefused(QWidget* host, RenderRefusal refusal) {
    // The selection may have moved on, or the user to the source.
    if (!richSource_ || currentHost_ != host) return;
    richSource_->refusal = refusal;
    showRichSource(state_.previewId);
    updateOverlayChrome();
}

bool PreviewPane::showsRichSource() const {
    return currentHost_ == textHost_ && (state_.kindName == QLatin1String("markdown") ||
                                         state_.kindName == QLatin1String("html"));
}

void PreviewPane::setMarkdownSource(bool showSource) {
    if (isEditing()) return;
    if (!richSource_ || richSource_->kind != RichSource::Kind::markdown) return;
    state_.markdownShowsSource = showSource;
    state_.sourceForcedByFind = false;
    if (showSource) {
        showRichSource(state_.previewId);
    } else {
        dismissFindBar();
        showRichRendered();
    }
    updateOverlayChrome();
}

// A find searches text: the rendered view gives way to the source until the
// find goes away (unless the user chose the source).
void PreviewPane::forceRichSource() {
    if (!richSource_ || isEditing()) return;
    state_.sourceForcedByFind = !state_.markdownShowsSource;
    showRichSource(state_.previewId);
    updateOverlayChrome();
}

void PreviewPane::restoreRenderedSource() {
    // The editor is never replaced while an edit session is live.
    if (!richSource_ || state_.markdownShowsSource || isEditing()) return;
    state_.sourceForcedByFind = false;
    showRichRendered();
    updateOverlayChrome();
}

bool PreviewPane::wantsFindSource(std::uint64_t id) const {
    return state_.find.scheduled && state_.find.scheduled->id == id &&
           !state_.find.scheduled->term.value_or(QString()).trimmed().isEmpty();
}

// The toggle lies over the source view's top left corner, after the Back
// button when that shows.
void PreviewPane::layoutRichToggle(bool backVisible) {
    const bool visible =
        state_.kindName == QLatin1String("markdown") && !isEditing() && currentHost_ == textHost_;
    markdownSourceToggle_->setVisible(visible);
    if (!visible) return;
    markdownSourceToggle_->setSelectedSegment(1);
    // Below the source's banner (why it is shown as source, or cut), which
    // it would hide.
    markdownSourceToggle_->move(backVisible ? 88 : kToggleLeading,
                                kToggleTop + bannerHeightBelowOverlays());
    markdownSourceToggle_->raise();
}

}  // namespace tarnix::preview
