/*
 * Shows a cited PDF page by driving the preview's page host, which does the drawing and scrolling.
 * apply() turns its arguments into a key, stops if that key is already shown, and otherwise
 * records the page and boxes and gives the host the file. The highlights need the host's page
 * sizes, so placeOnPage() runs at once if the host has a document, or else when it signals that
 * one is shown.
 */
#include "assist/window/pdf_page_view.h"

#include <QAccessible>
#include <QVBoxLayout>

#include "assist/ui/focus_targets.h"
#include "preview/ui/pdf_host.h"
#include "style/accessibility_hidden.h"
#include "style/glass.h"

namespace tarnix::assist {

using panel::Glass;

namespace {

// No boxes give an empty string, so a recognized page without lines reads "4:" in the key and
// differs from "-", no page at all. QString::number() keeps six significant digits, so smaller
// differences between boxes don't count as a change.
QString boxesText(const std::vector<QRectF>& boxes) {
    QString text;
    for (const QRectF& b : boxes)
        text += u'(' + QString::number(b.x()) + u',' + QString::number(b.y()) + u',' +
                QString::number(b.width()) + u',' + QString::number(b.height()) + u')';
    return text;
}

// The view reads focused only while it holds the focus, not while its page
// host (its focus proxy) does.
QAccessibleInterface* pageViewAccessible(const QString& className, QObject* object) {
    // Qt asks its factories by class name, so this string must follow the class if it is renamed
    // or moved to another namespace. Null for other classes leaves them to the next factory.
    if (className == QLatin1String("tarnix::assist::AssistPDFPageView") && object->isWidgetType())
        return new panel::FocusProxyOwnerAccessible(static_cast<QWidget*>(object));
    return nullptr;
}

}  // namespace

AssistPDFPageView::AssistPDFPageView(QWidget* parent) : QWidget(parent) {
    static const bool installed = [] {
        QAccessible::installFactory(pageViewAccessible);
        return true;
    }();
    (void)installed;
    preview::PreviewAppearance appearance;
    appearance.isDark = [] { return Glass::isDark(); };
    host_ = new preview::PDFHostView(appearance, this);
    host_->setFocusPolicy(Qt::StrongFocus);
    // Focus given to this view goes to the host, which takes the keys for scrolling.
    setFocusProxy(host_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(host_);
    setMinimumHeight(160);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    connect(host_, &preview::PDFHostView::documentShown, this, [this] {
        // The signal places the page only if a placement is still due; otherwise it would pull the
        // reader back to the passage.
        if (placePending_) placeOnPage();
    });
}

void AssistPDFPageView::apply(std::shared_ptr<const AssistPDFDocument> document,
                              std::optional<AssistPDFSelection> selection,
                              std::optional<RecognizedPage> recognized, AssistFocusTargets* focus) {
    // Done before the early returns, so the registry points at this view even when there is no
    // document or nothing changed.
    if (focus) focus->pdfView = this;
    if (!document) return;
    // For example, the file key followed by "|5:(40,770,200,12)|-" for a selection on page 5
    // without a recognized page.
    QString key = document->fileKey + u'|';
    key +=
        selection ? QString::number(selection->page) + u':' + boxesText(selection->boxes) : u"-"_qs;
    key += u'|';
    key += recognized ? QString::number(recognized->page) + u':' + boxesText(recognized->boxes)
                      : u"-"_qs;
    if (key_ == key) return;  // the reader's zoom and scroll stay
    key_ = key;
    ++updates_;
    document_ = std::move(document);

    const int pageCount = document_->pages->pageCount();
    page_ = 0;
    boxes_.clear();
    grow_ = false;
    QString label;
    // A selection wins over a recognized page. The recognized page number is checked against this
    // document, and one past its end falls back to the first page without marks.
    if (selection) {
        page_ = selection->page;
        boxes_ = selection->boxes;
        label = u"PDF page "_qs + QString::number(page_) + u", cited text highlighted"_qs;
    } else if (recognized && recognized->page >= 1 && recognized->page <= pageCount) {
        page_ = recognized->page;
        boxes_ = recognized->boxes;
        grow_ = true;
        label = u"PDF page "_qs + QString::number(page_) +
                (boxes_.empty() ? u", recognized text"_qs : u", recognized text highlighted"_qs);
    } else {
        label = u"PDF, "_qs + QString::number(pageCount) + u" pages"_qs;
    }
    panel::setAccessibleNameIfChanged(this, label);
    panel::setAccessibleNameIfChanged(host_, label);

    // Another version of the file than the one on screen is opened anew.
    if (shownFileKey_ != document_->fileKey) host_->clear();
    shownFileKey_ = document_->fileKey;
    // The old marks go before the new page comes, so they aren't seen over it while the host is
    // still opening the file.
    host_->setMarks({}, {});
    host_->show(document_->path);
    placePending_ = true;
    if (host_->hasDocument()) placeOnPage();
}

void AssistPDFPageView::placeOnPage() {
    placePending_ = false;
    if (!host_->hasDocument()) return;
    const int index = page_ > 0 ? page_ - 1 : 0;
    const double height = host_->pageSize(index).height();
    // The boxes' lower-left origin becomes the page view's top-left one.
    std::vector<preview::PdfMatch> marks;
    for (const QRectF& box : boxes_) {
        // On a page 842 points high, the box (40, 770, 200, 12) ends at 782 and lands 60 from the
        // top. Grown, it is (38, 768, 204, 16) and lands at 58.
        const QRectF shown = grow_ ? box.adjusted(-2, -2, 2, 2) : box;
        marks.push_back(
            {index, QRectF(shown.x(), height - shown.bottom(), shown.width(), shown.height())});
    }
    QColor fill = Glass::findHighlight.color();
    fill.setAlphaF(0.5);
    // The view scrolls to the first box at its own size, without the growth; with no boxes the
    // empty rectangle leaves only the page to go to.
    const QRectF first = boxes_.empty() ? QRectF()
                                        : QRectF(boxes_[0].x(), height - boxes_[0].bottom(),
                                                 boxes_[0].width(), boxes_[0].height());
    host_->setMarks(std::move(marks), fill);
    host_->reveal(index, first);
}

std::optional<int> AssistPDFPageView::shownPage() const {
    if (!host_->hasDocument()) return std::nullopt;
    return host_->currentPage() + 1;
}

}  // namespace tarnix::assist

#include "moc_pdf_page_view.cpp"
