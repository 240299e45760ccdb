// The pane's find: the find bar over the host's top right corner (Ctrl+F
// inside the pane opens it; typing finds, Return and the chevrons step,
// Escape and the close button dismiss it), the panel's scheduled find for
// each selection, and the overlays (find bar, Back) kept in step with the
// installed host.
#include <QKeyEvent>
#include <QLineEdit>
#include <QToolButton>

#include "preview/ui/markdown_host.h"
#include "preview/ui/pdf_host.h"
#include "preview/ui/preview_pane.h"
#include "preview/ui/symbol_images.h"
#include "preview/ui/tarnix_typography.h"
#include "preview/ui/text_host.h"

namespace tarnix::preview {

namespace {

bool isFindableKind(const QString& kind) {
    return kind == QLatin1String("text") || kind == QLatin1String("code") ||
           kind == QLatin1String("rtf") || kind == QLatin1String("markdown") ||
           kind == QLatin1String("html") || kind == QLatin1String("pdf");
}

bool isRichKind(const QString& kind) {
    return kind == QLatin1String("markdown") || kind == QLatin1String("html");
}

QToolButton* makeFindButton(const QString& label, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->setAccessibleName(label);
    button->setAccessibleDescription(label);
    button->setToolTip(label);
    button->setIconSize(QSize(12, 12));
    return button;
}

}  // namespace

void PreviewPane::installFindChrome() {
    findBar_ = new PreviewFillView(PreviewGlass::pillFill(), PreviewGlass::separator(), 8,
                                   options_.appearance, this);
    findBar_->hide();
    findField_ = new QLineEdit(findBar_);
    findField_->setPlaceholderText(QStringLiteral("Find"));
    findField_->setFrame(false);
    findField_->setFont(TarnixTypography::font(12, QFont::Normal));
    findField_->setAccessibleName(QStringLiteral("Find in preview"));
    findField_->setAttribute(Qt::WA_MacShowFocusRect, false);
    findField_->installEventFilter(this);
    findPrev_ = makeFindButton(QStringLiteral("Previous match"), findBar_);
    findNext_ = makeFindButton(QStringLiteral("Next match"), findBar_);
    findClose_ = makeFindButton(QStringLiteral("Close find"), findBar_);
    // Laid out from the bar's trailing edge: close 4 inside it, next 2
    // before close, previous 2 before next; the field fills the rest.
    const int w = 280, h = 28, b = 22;
    const int closeX = w - 4 - b, nextX = closeX - 2 - b, prevX = nextX - 2 - b;
    findClose_->setGeometry(closeX, (h - b) / 2, b, b);
    findNext_->setGeometry(nextX, (h - b) / 2, b, b);
    findPrev_->setGeometry(prevX, (h - b) / 2, b, b);
    findField_->setGeometry(8, (h - 22) / 2, prevX - 4 - 8, 22);

    connect(findField_, &QLineEdit::textEdited, this, [this](const QString& text) {
        state_.find.interactiveQuery = text;
        if (showsPdf())
            pdfHost_->startFind(text);
        else if (findable())
            textHost_->find(text);
    });
    // Return steps to the next match, also before any find ran; without
    // matches nothing happens.
    connect(findField_, &QLineEdit::returnPressed, this, [this] {
        if (showsPdf())
            pdfHost_->goNextMatch();
        else if (findable())
            textHost_->stepMatch(true);
    });
    // The match position of whichever host finds.
    connect(textHost_, &TextHostView::findPositionChanged, this, [this] { syncFindState(); });
    connect(pdfHost_, &PDFHostView::findPositionChanged, this, [this] { syncFindState(); });
    connect(findPrev_, &QToolButton::clicked, this, [this] { findPrevious(); });
    connect(findNext_, &QToolButton::clicked, this, [this] { findNext(); });
    connect(findClose_, &QToolButton::clicked, this, [this] {
        dismissFindBar();
        updateOverlayChrome();
    });
    refreshChromeColours();
}

// The bar's ink follows the appearance.
void PreviewPane::refreshChromeColours() {
    const bool dark = options_.appearance.dark();
    const QColor ink = PreviewGlass::labelColor(dark);
    QPalette pal = findField_->palette();
    pal.setColor(QPalette::Base, Qt::transparent);
    pal.setColor(QPalette::Text, ink);
    pal.setColor(QPalette::PlaceholderText, PreviewGlass::tertiaryLabelColor(dark));
    findField_->setPalette(pal);
    const std::pair<QToolButton*, const char*> icons[] = {
        {findPrev_, "chevron.up"}, {findNext_, "chevron.down"}, {findClose_, "xmark"}};
    for (const auto& [button, symbol] : icons) {
        const QImage image = symbolImage(symbol, QSizeF(12, 12), ink, devicePixelRatioF());
        button->setIcon(image.isNull() ? QIcon() : QIcon(QPixmap::fromImage(image)));
    }
    if (backButton_) {
        const QImage chevron =
            symbolImage("chevron.left", QSizeF(12, 12), ink, devicePixelRatioF());
        backButton_->setIcon(chevron.isNull() ? QIcon() : QIcon(QPixmap::fromImage(chevron)));
        QPalette backPalette = backButton_->palette();
        backPalette.setColor(QPalette::ButtonText, ink);
        backButton_->setPalette(backPalette);
    }
}

bool PreviewPane::findable() const {
    return currentHost_ == textHost_ && isFindableKind(state_.kindName);
}

bool PreviewPane::findBarVisible() const {
    return state_.find.barOpen;
}

void PreviewPane::syncFindState() {
    PreviewFindState& f = state_.find;
    if (showsPdf()) {
        f.term = pdfHost_->findTerm();
        f.matchCount = pdfHost_->matches().size();
        f.matchIndex = pdfHost_->matchIndex();
    } else if (findable()) {
        f.term = textHost_->findTerm();
        f.matchCount = textHost_->matchRanges().size();
        f.matchIndex = textHost_->matchIndex();
    } else {
        f.clearMatches();
    }
}

bool PreviewPane::isFindField(const QWidget* widget) const {
    return widget && widget == findField_;
}

void PreviewPane::beginFind() {
    if (!isFindableKind(state_.kindName)) return;
    if (currentHost_ != textHost_ && isRichKind(state_.kindName)) forceRichSource();
    state_.find.barOpen = true;
    findBar_->show();
    updateOverlayChrome();
    findField_->setFocus(Qt::ShortcutFocusReason);
    findField_->selectAll();
}

void PreviewPane::dismissFindBar() {
    state_.find.barOpen = false;
    findBar_->hide();
    state_.find.interactiveQuery.reset();
    findField_->clear();
    if (currentHost_ == textHost_) textHost_->resetFind();
    if (showsPdf()) pdfHost_->cancelFind();
    syncFindState();
}

// Ctrl+F inside the pane (exactly Ctrl: Shift or Alt make it pass) opens the
// find bar for a findable kind; every other key goes on as usual.
void PreviewPane::keyPressEvent(QKeyEvent* event) {
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    if (mods == Qt::ControlModifier && event->key() == Qt::Key_F &&
        isFindableKind(state_.kindName)) {
        beginFind();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

// Escape in the find field closes the bar and gives the keyboard back to the
// text or the document; Ctrl+G and Ctrl+Shift+G step through the matches.
bool PreviewPane::eventFilter(QObject* watched, QEvent* event) {
    if (watched == findField_ && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
        if (key->key() == Qt::Key_G && (mods & ~Qt::ShiftModifier) == Qt::ControlModifier) {
            if (mods & Qt::ShiftModifier)
                findPrevious();
            else
                findNext();
            return true;
        }
        if (key->key() == Qt::Key_Escape && (key->modifiers() & ~Qt::KeypadModifier) == 0) {
            dismissFindBar();
            updateOverlayChrome();
            if (currentHost_ == textHost_)
                textHost_->textView()->setFocus(Qt::OtherFocusReason);
            else if (showsPdf())
                pdfHost_->setFocus(Qt::OtherFocusReason);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void PreviewPane::updateOverlayChrome() {
    if (!isFindableKind(state_.kindName)) {
        state_.find.barOpen = false;
        findBar_->hide();
    }
    const bool back = !browseStack_.empty() && !state_.kindName.isEmpty() &&
                      state_.kindName != QLatin1String("directory");
    backButton_->setVisible(back);
    // The Back button lies below a text's banner, as Markdown's toggle does.
    backButton_->move(backButton_->x(), 8 + bannerHeightBelowOverlays());
    layoutRichToggle(back);
    // The text starts below the overlays that lie over its top: the find bar,
    // the Back button of a file reached by browsing, Markdown's toggle.
    if (currentHost_ == textHost_)
        textHost_->setTopInset(findBarVisible() || back || !markdownSourceToggle_->isHidden() ? 36
                                                                                              : 10);
    backButton_->raise();
    findBar_->raise();
}

void PreviewPane::scheduleFind(const std::optional<QString>& term, std::optional<int> line) {
    state_.find.scheduled = ScheduledFind{state_.previewId, term, line};
    if (state_.renderedPreviewId == state_.previewId) applyScheduledFind();
}

void PreviewPane::applyScheduledFind() {
    if (!state_.find.scheduled || state_.find.scheduled->id != state_.previewId) return;
    // A refresh while the user edits keeps the editor as it is.
    if (isEditing()) return;
    const QString term = state_.find.scheduled->term.value_or(QString()).trimmed();
    // What the user is typing in the find bar stands; the line still counts.
    const bool userFinds = state_.find.userFinds();
    if (!userFinds && !term.isEmpty())
        find(term);
    else if (term.isEmpty() && !findBarVisible() && state_.sourceForcedByFind &&
             !state_.markdownShowsSource)
        restoreRenderedSource();
    if (state_.find.scheduled->line && findable())
        textHost_->scrollToLine(*state_.find.scheduled->line);
}

void PreviewPane::find(const std::optional<QString>& term) {
    if (showsPdf()) {
        pdfHost_->startFind(term.value_or(QString()));
        return;
    }
    if (term && !term->trimmed().isEmpty() && currentHost_ != textHost_ &&
        isRichKind(state_.kindName))
        forceRichSource();
    if (!findable()) return;
    if (term && !term->isEmpty())
        textHost_->find(term);
    else
        textHost_->find(std::nullopt);
}

bool PreviewPane::isFindActive() const {
    if (showsPdf()) return !pdfHost_->findTerm().isEmpty();
    return findable() && !textHost_->findPill()->isHidden();
}

void PreviewPane::findNext() {
    if (showsPdf()) return pdfHost_->goNextMatch();
    if (isFindActive()) textHost_->stepMatch(true);
}

void PreviewPane::findPrevious() {
    if (showsPdf()) return pdfHost_->goPrevMatch();
    if (isFindActive()) textHost_->stepMatch(false);
}

void PreviewPane::scrollToLine(int line) {
    if (findable()) textHost_->scrollToLine(line);
}

bool PreviewPane::copySelection() {
    if (showsPdf()) return pdfHost_->copySelection();
    return findable() && textHost_->copySelection();
}

}  // namespace tarnix::preview
