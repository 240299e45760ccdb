/*
 * Shows a PDF in a scroll area and runs the slow work on it in the background. The main thread
 * queues open, render, find and text jobs; each job posts its result back through qApp, where the
 * generation is compared before any state changes. PdfPagesView reads the host's page sizes,
 * matches, marks and selection directly, and asks for missing page pictures while it paints. So
 * the page sizes have to be set before relayout runs, and relayout before page rectangles or
 * scroll positions mean anything.
 */
#include "preview/ui/pdf_host.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <utility>

#include "platform/pdf/pdf_render.h"
#include "preview/core/preview_state.h"
#include "preview/ui/tarnix_typography.h"

namespace tarnix::preview {

// The open document, touched only by jobs of the host's one-thread pool.
struct PDFHostView::Holder {
    std::unique_ptr<platform::PdfRenderDocument> doc;
};

namespace {

// Rendered pages kept around the visible ones.
constexpr std::size_t kKeptImages = 12;

}  // namespace

PDFHostView::PDFHostView(PreviewAppearance appearance, QWidget* parent)
    : QWidget(parent), appearance_(std::move(appearance)) {
    // One thread also fixes the order: jobs run as they were queued, so a render or find queued
    // after the open job finds the document already opened.
    pool_.setMaxThreadCount(1);
    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // relayout sizes the pages view itself; a resizable scroll area would override that height.
    scroll_->setWidgetResizable(false);
    // The content card shows through around the pages.
    scroll_->setAutoFillBackground(false);
    scroll_->viewport()->setAutoFillBackground(false);
    pages_ = new PdfPagesView(*this, appearance_, nullptr);
    scroll_->setWidget(pages_);
    // Has to follow setWidget, which turns the background fill of its widget on.
    pages_->setAutoFillBackground(false);
    // The viewport can change width without the host being resized, when the vertical scroll bar
    // comes or goes; the filter catches that.
    scroll_->viewport()->installEventFilter(this);
    connect(scroll_->verticalScrollBar(), &QScrollBar::valueChanged, this,
            [this] { updatePageIndicator(); });

    // The pill lies between the pages and the label.
    pagePill_ = new PreviewFillView(PreviewGlass::pillFill(), PreviewGlass::separator(), 10,
                                    appearance_, this);
    pageLabel_ =
        new PreviewLabel([a = appearance_] { return PreviewGlass::labelColor(a.dark()); }, this);
    pageLabel_->setFont(TarnixTypography::systemFont(11, QFont::Medium));
    pageLabel_->setAlignment(Qt::AlignCenter);
    pageLabel_->setTextFormat(Qt::PlainText);
    pagePill_->hide();
    pageLabel_->hide();
    findPillBackground_ = new PreviewFillView(PreviewGlass::pillFill(), PreviewGlass::separator(),
                                              11, appearance_, this);
    findPillBackground_->hide();
    findPill_ =
        new PreviewLabel([a = appearance_] { return PreviewGlass::labelColor(a.dark()); }, this);
    findPill_->setFont(TarnixTypography::systemFont(11, QFont::DemiBold));
    findPill_->setAlignment(Qt::AlignCenter);
    findPill_->setTextFormat(Qt::PlainText);
    findPill_->setAccessibleName(QStringLiteral("Find match position"));
    findPill_->hide();
    setFocusPolicy(Qt::ClickFocus);
}

// Waits for queued jobs as well as the running one; the flag lets a find stop before its next
// page. Results already posted find the QPointer null and do nothing.
PDFHostView::~PDFHostView() {
    ++generation_;
    if (findCancelled_) findCancelled_->store(true);
    pool_.waitForDone();
}

// holder_ exists from show() on, but the page sizes arrive with the open job's answer, so this is
// false while a document is still opening.
bool PDFHostView::hasDocument() const {
    return holder_ && !pageSizes_.empty();
}

int PDFHostView::pageCount() const {
    return int(pageSizes_.size());
}

void PDFHostView::show(const QString& path) {
    cancelFind();
    // Also true while that document is still opening. After a failed open holder_ is empty, so the
    // same path is tried again. The find is cancelled in either case.
    if (holder_ && path == path_) {
        updatePageIndicator();
        return;
    }
    clear();
    path_ = path;
    holder_ = std::make_shared<Holder>();
    // Read after clear() has raised it, so that answers meant for the previous document no longer
    // match: with 4 before, clear() makes it 5 and this job carries 5.
    const std::uint64_t generation = generation_;
    QPointer<PDFHostView> self(this);
    // The job shares ownership of the holder, so the document outlives a clear() that happens
    // while the job waits or runs. The worker just passes self along; it is looked into on the
    // main thread.
    pool_.start([self, holder = holder_, generation, path] {
        holder->doc = platform::PdfRenderDocument::open(path.toStdString());
        std::vector<QSizeF> sizes;
        if (holder->doc && !holder->doc->locked())
            for (int i = 0; i < holder->doc->pageCount(); ++i)
                sizes.push_back(holder->doc->pageSize(i));
        // A locked document, a failed open and a document without pages all end here with no
        // sizes, which the main thread reads as no document.
        if (sizes.empty()) holder->doc.reset();
        QMetaObject::invokeMethod(
            qApp,
            [self, generation, sizes = std::move(sizes)] {
                if (!self || self->generation_ != generation) return;
                // Set first, because relayout, updatePageIndicator and startFind below all read
                // the page sizes.
                self->pageSizes_ = sizes;
                if (sizes.empty()) {
                    self->holder_.reset();
                    self->findTerm_.clear();
                }
                self->pages_->relayout(self->scroll_->viewport()->width());
                self->scroll_->verticalScrollBar()->setValue(0);
                self->updatePageIndicator();
                // A find asked for while the document was opening starts now.
                const QString pending = std::exchange(self->pendingFind_, QString());
                // Passes the local copy: startFind calls cancelFind, which empties pendingFind_,
                // before it reads its argument.
                if (!pending.isEmpty()) self->startFind(pending);
                Q_EMIT self->documentShown();
            },
            Qt::QueuedConnection);
    });
}

// Raising the generation is what makes renders and texts still under way drop their answers. Marks
// go too, so a caller sets them after show() has switched to another document. The sizes are
// emptied before relayout, which then shrinks the view to one pixel of height.
void PDFHostView::clear() {
    cancelFind();
    ++generation_;
    holder_.reset();
    path_.clear();
    pageSizes_.clear();
    marks_.clear();
    revealed_.reset();
    setSelection(std::nullopt);
    pages_->dropImages();
    pages_->relayout(scroll_->viewport()->width());
    updatePageIndicator();
}

// Called from paintEvent with a scale in device pixels per point. A failed render is passed on as
// a null image too, so that takeImage can take the page off its pending list.
void PDFHostView::requestPage(int page, double scale) {
    if (!holder_) return;
    const std::uint64_t generation = generation_;
    QPointer<PDFHostView> self(this);
    pool_.start([self, holder = holder_, generation, page, scale] {
        QImage image = holder->doc ? holder->doc->renderPage(page, scale) : QImage();
        QMetaObject::invokeMethod(
            qApp,
            [self, generation, page, scale, image = std::move(image)]() mutable {
                if (!self || self->generation_ != generation) return;
                self->pages_->takeImage(page, scale, std::move(image));
            },
            Qt::QueuedConnection);
    });
}

int PDFHostView::currentPage() const {
    if (pageSizes_.empty()) return -1;
    // The page that shows the most of itself in the viewport.
    const QRect visible(QPoint(0, scroll_->verticalScrollBar()->value()),
                        scroll_->viewport()->size());
    // Starting at -1 lets page 0 win even when no page is in view. A tie keeps the earlier page:
    // with two pages of one size both fully visible, the upper one is current.
    int best = 0, bestArea = -1;
    for (int i = 0; i < pageCount(); ++i) {
        const QRect shown = pages_->pageRect(i).intersected(visible);
        const int area = shown.isEmpty() ? 0 : shown.width() * shown.height();
        if (area > bestArea) {
            best = i;
            bestArea = area;
        }
    }
    return best;
}

void PDFHostView::updatePageIndicator() {
    const int page = currentPage();
    const bool shown = page >= 0;
    if (shown) pageLabel_->setText(QStringLiteral("page %1 of %2").arg(page + 1).arg(pageCount()));
    // Told to a screen reader on the pages as their description, only when
    // the page changes.
    const QString where = shown ? pageLabel_->text() : QString();
    if (accessibleDescription() != where) setAccessibleDescription(where);
    pageLabel_->setVisible(shown);
    pagePill_->setVisible(shown);
    // The label's width changes with its text, as from "page 9 of 12" to "page 10 of 12", so it is
    // centred again.
    layoutViews();
}

void PDFHostView::layoutViews() {
    scroll_->setGeometry(rect());
    if (pages_->width() != scroll_->viewport()->width()) {
        // A revealed place the reader has not scrolled from stays in view.
        const bool keep = revealed_ && revealed_->position == scroll_->verticalScrollBar()->value();
        // Resizing the pages can move the scroll bar, which is why the comparison with the
        // revealed position is made before this.
        pages_->relayout(scroll_->viewport()->width());
        if (keep)
            scrollTo(*revealed_);
        else
            revealed_.reset();
    }
    const int labelWidth = pageLabel_->sizeHint().width();
    // The label is 20 high and ends 10 above the bottom edge: in a host 300 by 400 a label 80 wide
    // lies at x 110, y 370, and its pill reaches from x 102 to 198.
    const QRect label((width() - labelWidth) / 2, height() - 10 - 20, labelWidth, 20);
    pageLabel_->setGeometry(label);
    pagePill_->setGeometry(label.adjusted(-8, 0, 8, 0));
    // Below the pane's find bar, which lies over the host's top right corner.
    const int pillWidth = std::max(72, findPill_->sizeHint().width() + 16);
    findPill_->setGeometry(width() - 12 - pillWidth, 36, pillWidth, 22);
    findPillBackground_->setGeometry(findPill_->geometry());
}

// While the find runs without a match yet, the pill waits; once it has
// looked at every page it says "No matches".
void PDFHostView::updateFindPill() {
    QString text;
    // The position is given counted from 1. A find that ended without a match passes 1 and 0; an
    // empty text hides the pill.
    if (!findTerm_.isEmpty() && (!matches_.empty() || findEnded_))
        text = findPositionText(matchIndex_ + 1, matches_.size());
    findPill_->setText(text);
    findPill_->setAccessibleDescription(text);
    findPill_->setVisible(!text.isEmpty());
    findPillBackground_->setVisible(!text.isEmpty());
    // The background is raised first, so that the label ends up above it and both lie over the
    // pages.
    findPillBackground_->raise();
    findPill_->raise();
    layoutViews();
    Q_EMIT findPositionChanged();
}

void PDFHostView::resizeEvent(QResizeEvent*) {
    layoutViews();
}

bool PDFHostView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == scroll_->viewport() && event->type() == QEvent::Resize) layoutViews();
    return QWidget::eventFilter(watched, event);
}

void PDFHostView::keyPressEvent(QKeyEvent* event) {
    // Ctrl+F alone: Shift, Alt or Meta with it pass on.
    const Qt::KeyboardModifiers mods =
        event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier |
                              Qt::MetaModifier | Qt::KeypadModifier);
    if (event->key() == Qt::Key_F && mods == Qt::ControlModifier) {
        Q_EMIT findRequested();
        event->accept();
        return;
    }
    // The keypad modifier is part of mods, so a key carrying it is not plain to pageKey and goes
    // on to the base class.
    if (pageKey(event->key(), mods)) {
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

// The reading keys, while the pages (not the scroll area) have the focus:
// Page Down and Space a page on, Page Up and Shift+Space a page back, Home
// and End (with Ctrl too) the first and the last page, the arrows a few
// lines.
bool PDFHostView::pageKey(int key, Qt::KeyboardModifiers mods) {
    const int page = currentPage();
    if (page < 0) return false;
    QScrollBar* bar = scroll_->verticalScrollBar();
    const bool plain = mods == Qt::NoModifier;
    int to = -1;
    // Both directions stop at the ends: on the last of 12 pages, page is 11 and min(12, 11) stays
    // 11. The key still counts as handled there.
    if ((key == Qt::Key_PageDown && plain) || (key == Qt::Key_Space && plain))
        to = std::min(page + 1, pageCount() - 1);
    else if ((key == Qt::Key_PageUp && plain) ||
             (key == Qt::Key_Space && mods == Qt::ShiftModifier))
        to = std::max(page - 1, 0);
    else if (key == Qt::Key_Home && (plain || mods == Qt::ControlModifier))
        to = 0;
    else if (key == Qt::Key_End && (plain || mods == Qt::ControlModifier))
        to = pageCount() - 1;
    else if ((key == Qt::Key_Down || key == Qt::Key_Up) && plain) {
        bar->setValue(bar->value() + (key == Qt::Key_Down ? 3 : -3) * bar->singleStep());
        return true;
    } else
        return false;
    // Without a box this goes to the page's top and remembers it, so a page reached by key stays
    // in place when the width changes.
    reveal(to);
    // A last page shorter than the view cannot come to its top: the end of
    // the document shows it.
    if (to == pageCount() - 1 && currentPage() != to) bar->setValue(bar->maximum());
    return true;
}

void PDFHostView::startFind(const QString& term) {
    cancelFind();
    const QString trimmed = term.trimmed();
    if (trimmed.isEmpty() || !holder_) return;
    // Kept even while the document is opening, so findTerm() already answers; updateFindPill shows
    // nothing until a match or the end arrives.
    findTerm_ = trimmed;
    updateFindPill();
    if (!hasDocument()) {
        pendingFind_ = trimmed;  // still opening
        return;
    }
    // A second counter beside the document's generation: two finds in one document share
    // generation_, and this tells their batches apart.
    const std::uint64_t find = ++findGeneration_;
    // Each find gets its own flag. Reusing one and setting it back to false could revive an older
    // job that has not looked at it yet.
    findCancelled_ = std::make_shared<std::atomic<bool>>(false);
    const std::uint64_t generation = generation_;
    // Copied here because pageSizes_ belongs to the main thread.
    const int pages = pageCount();
    QPointer<PDFHostView> self(this);
    pool_.start([self, holder = holder_, generation, find, pages, trimmed,
                 cancelled = findCancelled_] {
        // Each page's matches reach the host as they are found, like the
        // platform's asynchronous find; the host stops it at the limit.
        auto post = [&](std::vector<PdfMatch> found, bool ended) {
            QMetaObject::invokeMethod(
                qApp,
                [self, generation, find, found = std::move(found), ended] {
                    if (!self || self->generation_ != generation || self->findGeneration_ != find)
                        return;
                    for (const PdfMatch& m : found) {
                        // The last batch may be taken in part: with 1990 matches held and 30 on
                        // the next page, 10 are added and 20 dropped.
                        if (self->matches_.size() >= kMaxMatches) break;
                        self->matches_.push_back(m);
                        // The first match becomes the current one and is scrolled to at once;
                        // later batches leave the reader's place alone.
                        if (self->matches_.size() == 1) {
                            self->matchIndex_ = 0;
                            self->applyHighlights(true);
                        }
                    }
                    if (self->matches_.size() >= kMaxMatches && self->findCancelled_)
                        self->findCancelled_->store(true);
                    self->applyHighlights(false);
                    // Reaching the limit counts as the end by itself, since the flag set above can
                    // keep the worker from posting its own end.
                    const bool over = ended || self->matches_.size() >= kMaxMatches;
                    self->findEnded_ = self->findEnded_ || over;
                    self->updateFindPill();
                    if (over) Q_EMIT self->findEnded();
                },
                Qt::QueuedConnection);
        };
        // The worker keeps its own count, as matches_ is touched on the main thread alone.
        std::size_t total = 0;
        for (int page = 0; page < pages && !cancelled->load() && holder->doc; ++page) {
            std::vector<PdfMatch> found;
            for (const QRectF& box : holder->doc->find(page, trimmed)) found.push_back({page, box});
            total += found.size();
            if (!found.empty()) post(std::move(found), false);
            if (total >= kMaxMatches) break;
        }
        // This empty batch marks the end, and for a term found nowhere it is the one message that
        // lets the pill say so. A cancelled find posts no end.
        if (!cancelled->load()) post({}, true);
    });
}

// Two steps stop the old find: the flag ends its job before the next page, and the raised
// findGeneration_ discards batches already posted. The selection is dropped as well, including one
// made with the mouse.
void PDFHostView::cancelFind() {
    if (findCancelled_) findCancelled_->store(true);
    findCancelled_.reset();
    ++findGeneration_;
    findTerm_.clear();
    pendingFind_.clear();
    matches_.clear();
    matchIndex_ = 0;
    findEnded_ = false;
    setSelection(std::nullopt);
    pages_->update();
    updateFindPill();
}

void PDFHostView::goNextMatch() {
    if (matches_.empty()) return;
    // Wraps from the last match to the first: index 4 of 5 gives 5 % 5 = 0. The check for no
    // matches above also keeps the modulo from dividing by zero.
    matchIndex_ = (matchIndex_ + 1) % matches_.size();
    applyHighlights(true);
    updateFindPill();
}

void PDFHostView::goPrevMatch() {
    if (matches_.empty()) return;
    // The size is added before 1 is taken off because the index is unsigned: 0 of 5 gives (0 + 5 -
    // 1) % 5 = 4.
    matchIndex_ = (matchIndex_ + matches_.size() - 1) % matches_.size();
    applyHighlights(true);
    updateFindPill();
}

// With scroll the current match also becomes the selection, so its text is fetched and can be
// copied; without it the pages are just repainted.
void PDFHostView::applyHighlights(bool scroll) {
    if (scroll && matchIndex_ < matches_.size()) {
        const PdfMatch& current = matches_[matchIndex_];
        setSelection(current);
        const QRect page = pages_->pageRect(current.page);
        const double s = pages_->scale();
        // Box in points to a position in the pages view: a page top of 8, a centre at 100 and a
        // scale of 1.5 give 158. ensureVisible then scrolls just as far as its margins need, so a
        // match well inside the view does not move the pages.
        const int y = page.top() + int(current.box.center().y() * s);
        scroll_->ensureVisible(page.left() + int(current.box.center().x() * s), y, 40,
                               scroll_->viewport()->height() / 3);
    }
    pages_->update();
}

void PDFHostView::setSelection(std::optional<PdfMatch> selection) {
    selection_ = std::move(selection);
    // Emptied at once, so that copySelection cannot copy the previous selection's text while the
    // new one is being read.
    selectedText_.clear();
    if (selection_) requestSelectionText(selection_->page, selection_->box);
    pages_->update();
}

// The text job shares the single thread with renders and finds, so during a running find it waits
// until that find has finished or stopped.
void PDFHostView::requestSelectionText(int page, const QRectF& box) {
    if (!holder_) return;
    const std::uint64_t generation = generation_;
    QPointer<PDFHostView> self(this);
    pool_.start([self, holder = holder_, generation, page, box] {
        QString text = holder->doc ? holder->doc->textIn(page, box) : QString();
        QMetaObject::invokeMethod(
            qApp,
            [self, generation, page, box, text = std::move(text)] {
                // The generation alone is not enough here: another selection in the same document
                // leaves it unchanged, so page and box are compared too.
                if (!self || self->generation_ != generation || !self->selection_ ||
                    self->selection_->page != page || self->selection_->box != box)
                    return;
                self->selectedText_ = text.trimmed();
                Q_EMIT self->selectionTextChanged();
            },
            Qt::QueuedConnection);
    });
}

void PDFHostView::setMarks(std::vector<PdfMatch> marks, QColor color) {
    marks_ = std::move(marks);
    markColor_ = color;
    pages_->update();
}

void PDFHostView::reveal(int page, const QRectF& box) {
    revealed_.reset();
    // A page that does not exist, or a document still opening, has an empty rectangle; nothing is
    // scrolled or remembered then.
    if (pages_->pageRect(page).isEmpty()) return;
    revealed_ = Revealed{{page, box}, 0};
    scrollTo(*revealed_);
}

void PDFHostView::scrollTo(Revealed& revealed) {
    const QRect shown = pages_->pageRect(revealed.place.page);
    const QRectF& box = revealed.place.box;
    if (box.isEmpty()) {
        // Leaves the margin above the page in view; for the first page, 8 - 8 scrolls to 0.
        scroll_->verticalScrollBar()->setValue(shown.top() - PdfPagesView::kMargin);
    } else {
        // The box a third of the way down, so that its page fills the view.
        const int y = shown.top() + int(box.center().y() * pages_->scale());
        // With the box's centre at 1000 and a viewport 600 high, the bar goes to 800.
        scroll_->verticalScrollBar()->setValue(y - scroll_->viewport()->height() / 3);
    }
    // Read back rather than computed, because the bar limits the value to its range. layoutViews
    // compares against this to tell whether the reader has scrolled since.
    revealed.position = scroll_->verticalScrollBar()->value();
}

QSizeF PDFHostView::pageSize(int page) const {
    if (page < 0 || page >= pageCount()) return {};
    return pageSizes_[std::size_t(page)];
}

bool PDFHostView::copySelection() {
    if (selectedText_.isEmpty()) return false;
    QGuiApplication::clipboard()->setText(selectedText_);
    return true;
}

// ---------------------------------------------------------------------------

PdfPagesView::PdfPagesView(PDFHostView& host, PreviewAppearance appearance, QWidget* parent)
    : QWidget(parent), host_(host), appearance_(std::move(appearance)) {
    setAutoFillBackground(false);
    setCursor(Qt::IBeamCursor);
}

void PdfPagesView::relayout(int width) {
    const auto& sizes = host_.pageSizes_;
    double widest = 0;
    for (const QSizeF& s : sizes) widest = std::max(widest, s.width());
    const double previous = scale_;
    // The widest page sets one scale for all: a width of 616 and a widest page of 600 points give
    // (616 - 16) / 600 = 1. The lower bound keeps the scale above zero in a very narrow pane, as
    // toPage divides by it.
    scale_ = widest > 0 ? std::max(0.05, (width - 2 * kMargin) / widest) : 1;
    tops_.clear();
    int y = kMargin;
    for (const QSizeF& s : sizes) {
        tops_.push_back(y);
        // Cut to whole pixels just as in pageRect, so the gaps stay exact. Two pages 800 high at
        // scale 1 get the tops 8 and 818.
        y += int(s.height() * scale_) + kGap;
    }
    // Swaps the gap after the last page for the bottom margin: in that example 1628 - 10 + 8 =
    // 1626.
    const int height = sizes.empty() ? 0 : y - kGap + kMargin;
    resize(std::max(width, 1), std::max(height, 1));
    // Requests for the old scale no longer count, so the next paint may ask again. The old
    // pictures stay and are drawn stretched until new ones arrive.
    if (std::abs(previous - scale_) > 1e-3) pending_.clear();
    update();
}

QRect PdfPagesView::pageRect(int page) const {
    const auto& sizes = host_.pageSizes_;
    // tops_ follows the sizes only once relayout has run, so the index is checked against both.
    if (page < 0 || std::size_t(page) >= sizes.size() || std::size_t(page) >= tops_.size())
        return {};
    const QSizeF s = sizes[std::size_t(page)] * scale_;
    // Pages narrower than the widest are centred: 400 pixels in a view of 616 start at 108.
    const int left = (width() - int(s.width())) / 2;
    return QRect(left, tops_[std::size_t(page)], int(s.width()), int(s.height()));
}

int PdfPagesView::pageAt(QPoint point) const {
    for (int i = 0; i < int(tops_.size()); ++i)
        if (pageRect(i).contains(point)) return i;
    return -1;
}

// Ends a drag in progress too, so that a drag begun on one document cannot select in the next.
void PdfPagesView::dropImages() {
    images_.clear();
    pending_.clear();
    dragStart_.reset();
}

void PdfPagesView::takeImage(int page, double scale, QImage image) {
    pending_.erase(page);
    // A failed render keeps the older picture and triggers no repaint, so it does not loop; the
    // page is asked for again at its next paint.
    if (image.isNull()) return;
    // The scale is stored with the picture, so paintEvent can tell one made for an earlier width
    // and ask for a fresh one.
    images_[page] = Rendered{scale, std::move(image)};
    update(pageRect(page));
}

QRectF PdfPagesView::toView(int page, const QRectF& box) const {
    const QRect r = pageRect(page);
    return QRectF(r.left() + box.left() * scale_, r.top() + box.top() * scale_,
                  box.width() * scale_, box.height() * scale_);
}

QRectF PdfPagesView::toPage(int page, const QRectF& rect) const {
    const QRect r = pageRect(page);
    return QRectF((rect.left() - r.left()) / scale_, (rect.top() - r.top()) / scale_,
                  rect.width() / scale_, rect.height() / scale_);
}

void PdfPagesView::paintEvent(QPaintEvent* event) {
    const bool dark = appearance_.dark();
    // Styled here at the first paint and then when the appearance has changed, not at every paint.
    if (!styledDark_ || *styledDark_ != dark) {
        styledDark_ = dark;
        styleScrollers(host_.scroll_, dark);
    }
    QPainter p(this);
    // Pictures are made in device pixels: a scale of 1.5 on a screen with a ratio of 2 asks for 3
    // pixels per point.
    const double pixelScale = scale_ * devicePixelRatioF();
    std::vector<int> visible;
    for (int i = 0; i < int(tops_.size()); ++i) {
        const QRect r = pageRect(i);
        if (!r.intersects(event->rect())) continue;
        visible.push_back(i);
        // A soft shadow under the page.
        for (int k = 1; k <= 3; ++k)
            p.fillRect(r.adjusted(-k, -k + 1, k, k + 1), QColor(0, 0, 0, dark ? 40 / k : 18 / k));
        p.fillRect(r, Qt::white);
        auto it = images_.find(i);
        // Drawn into the page's rectangle whatever its own scale; until there is a picture the
        // white fill stands in for the page.
        if (it != images_.end()) p.drawImage(r, it->second.image);
        const bool current = it != images_.end() && std::abs(it->second.scale - pixelScale) < 1e-3;
        // pending_ keeps repeated paints, as while scrolling, from queuing the same render again.
        if (!current && !pending_.contains(i)) {
            pending_[i] = pixelScale;
            host_.requestPage(i, pixelScale);
        }
    }
    // Only pages near the visible ones keep their pictures.
    if (images_.size() > kKeptImages && !visible.empty()) {
        // Keeps two pages on either side of those being painted: for pages 10 and 11 that is 8 to
        // 13. visible comes from the repainted area, which can be smaller than the viewport.
        for (auto it = images_.begin(); it != images_.end();) {
            if (it->first < visible.front() - 2 || it->first > visible.back() + 2)
                it = images_.erase(it);
            else
                ++it;
        }
    }
    for (const PdfMatch& mark : host_.marks_) {
        const QRectF r = toView(mark.page, mark.box);
        if (r.intersects(event->rect())) p.fillRect(r, host_.markColor_);
    }
    // The matches, the current one stronger; then the selection.
    const auto& matches = host_.matches_;
    const QColor other = PreviewGlass::systemYellow(dark, 0.35);
    const QColor currentColor = PreviewGlass::systemOrange(dark, 0.55);
    for (std::size_t i = 0; i < matches.size(); ++i) {
        const QRectF r = toView(matches[i].page, matches[i].box);
        if (!r.intersects(event->rect())) continue;
        p.fillRect(r, i == host_.matchIndex_ ? currentColor : other);
    }
    // The find makes its current match the selection; drawing that again would lay the selection
    // colour over the match colour, so it is left out.
    if (host_.selection_ &&
        (matches.empty() ||
         host_.selection_ != matches[std::min(host_.matchIndex_, matches.size() - 1)]))
        p.fillRect(toView(host_.selection_->page, host_.selection_->box),
                   QColor(0x00, 0x7A, 0xFF, 70));
}

void PdfPagesView::mousePressEvent(QMouseEvent* event) {
    // The host, not this view, handles the reading keys, so a click gives it the focus.
    host_.setFocus(Qt::MouseFocusReason);
    dragPage_ = pageAt(event->position().toPoint());
    dragStart_ = event->position().toPoint();
    // A press between the pages starts no drag, so the release after it leaves the selection as it
    // was.
    if (dragPage_ < 0) dragStart_.reset();
}

void PdfPagesView::mouseMoveEvent(QMouseEvent* event) {
    if (!dragStart_ || dragPage_ < 0) return;
    const QRect page = pageRect(dragPage_);
    // Clipped to the page where the drag began, so a selection does not span pages.
    const QRect drag = QRect(*dragStart_, event->position().toPoint()).normalized() & page;
    // Set directly instead of through setSelection, which would queue a text job for every mouse
    // move; the release does that once.
    host_.selection_ = PdfMatch{dragPage_, toPage(dragPage_, drag)};
    host_.selectedText_.clear();
    update();
}

void PdfPagesView::mouseReleaseEvent(QMouseEvent* event) {
    if (!dragStart_ || dragPage_ < 0) return;
    const QRect page = pageRect(dragPage_);
    const QRect drag = QRect(*dragStart_, event->position().toPoint()).normalized() & page;
    dragStart_.reset();
    // A rectangle under 3 pixels both ways counts as a click and clears the selection. Both end
    // pixels count: from (10, 10) to (11, 11) is 2 by 2, a click, while ending at (12, 10) is 3
    // wide and selects.
    if (drag.width() < 3 && drag.height() < 3) {
        host_.setSelection(std::nullopt);
        return;
    }
    host_.setSelection(PdfMatch{dragPage_, toPage(dragPage_, drag)});
}

}  // namespace tarnix::preview

#include "moc_pdf_host.cpp"
