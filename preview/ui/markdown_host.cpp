/*
 * Renders Markdown text into a styled document in a text browser, with a two-part switch floating
 * over it. show() keeps the text and its folder, render() hands copies of them to a worker, and
 * adopt() puts the finished document into the browser on the way back. pictures_ holds the
 * positions of the images in that document, which fitImages() sizes to the column, again whenever
 * the width changes. The switch only reports the user's choice through sourceModeChosen; this view
 * does not show the source itself.
 */
#include "preview/ui/markdown_host.h"

#include <QFileInfo>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>

#include <algorithm>
#include <vector>

#include "preview/core/markdown_render.h"
#include "preview/ui/local_text_browser.h"
#include "preview/ui/tarnix_typography.h"

namespace tarnix::preview {

namespace {

// The second segment starts where the first ends, at x = 84, and the whole switch is 84 + 72 = 156
// wide.
constexpr int kSegmentWidths[2] = {84, 72};
constexpr int kToggleHeight = 22;

// The GitHub-like look of the rendered column in one appearance: the body
// text takes the label colour from the view's palette; code, quotes and
// table headers are tinted here.
QString documentStyle(bool dark) {
    const QString codeFill = dark ? QStringLiteral("#2d333b") : QStringLiteral("#eff1f3");
    const QString quote = dark ? QStringLiteral("#9198a1") : QStringLiteral("#59636e");
    const QString headFill = dark ? QStringLiteral("#262c36") : QStringLiteral("#f6f8fa");
    const QString rule = dark ? QStringLiteral("#3d444d") : QStringLiteral("#d1d9e0");
    const QString link = dark ? QStringLiteral("#4493f8") : QStringLiteral("#0969da");
    return QStringLiteral(
               "h1 { font-size: 24px; font-weight: 600; margin-top: 8px; margin-bottom: 12px; }"
               "h2 { font-size: 20px; font-weight: 600; margin-top: 18px; margin-bottom: 12px; }"
               "h3 { font-size: 17px; font-weight: 600; margin-top: 16px; margin-bottom: 10px; }"
               "h4, h5, h6 { font-size: 14px; font-weight: 600; }"
               "p { margin-top: 0px; margin-bottom: 12px; }"
               "code { font-family: monospace; background-color: %1; }"
               "pre { font-family: monospace; background-color: %1; margin-bottom: 12px; }"
               "blockquote { color: %2; margin-left: 14px; }"
               "th { background-color: %3; font-weight: 600; }"
               "table { border-color: %4; }"
               "a { color: %5; text-decoration: none; }")
        .arg(codeFill, quote, headFill, rule, link);
}

}  // namespace

// Toggle

MarkdownModeToggle::MarkdownModeToggle(PreviewAppearance appearance, QWidget* parent)
    : QWidget(parent), appearance_(std::move(appearance)) {
    setAccessibleName(QStringLiteral("Markdown view"));
    const auto makeSegment = [this](const QString& title, int index) {
        auto* button = new QToolButton(this);
        button->setText(title);
        button->setAccessibleName(title);
        button->setCheckable(true);
        button->setAutoRaise(true);
        button->setFocusPolicy(Qt::NoFocus);
        button->setFont(TarnixTypography::font(11, QFont::Medium));
        button->setGeometry(index == 0 ? 0 : kSegmentWidths[0], 0, kSegmentWidths[index],
                            kToggleHeight);
        connect(button, &QToolButton::clicked, this, [this, index] {
            // Compared before setSelectedSegment() overwrites selected_. A click on the segment
            // already chosen has unchecked its button by now, so the selection is applied again
            // even then, but no signal is sent.
            const bool changed = selected_ != index;
            setSelectedSegment(index);
            if (changed) Q_EMIT segmentChanged(index);
        });
        return button;
    };
    rendered_ = makeSegment(QStringLiteral("Rendered"), 0);
    source_ = makeSegment(QStringLiteral("Source"), 1);
    setFixedSize(kSegmentWidths[0] + kSegmentWidths[1], kToggleHeight);
    setSelectedSegment(0);
}

void MarkdownModeToggle::setSelectedSegment(int segment) {
    // Any value but 1 selects the rendered view. Setting the buttons from code does not raise
    // their clicked signal, so segmentChanged stays silent here and show() can reset the switch
    // without reporting a choice.
    selected_ = segment == 1 ? 1 : 0;
    rendered_->setChecked(selected_ == 0);
    source_->setChecked(selected_ == 1);
    restyle();
    update();
}

void MarkdownModeToggle::restyle() {
    const bool dark = appearance_.dark();
    for (QToolButton* button : {rendered_, source_}) {
        QPalette pal = button->palette();
        const QColor ink = button->isChecked() ? PreviewGlass::labelColor(dark)
                                               : PreviewGlass::secondaryLabelColor(dark);
        // paintEvent() reads this entry back to learn which appearance the buttons were last
        // styled for.
        pal.setColor(QPalette::ButtonText, ink);
        pal.setColor(QPalette::WindowText, ink);
        button->setPalette(pal);
        // The pill paints the segments; the buttons only carry their titles.
        button->setStyleSheet(QStringLiteral("QToolButton { background: transparent; border: none; "
                                             "color: %1; }")
                                  .arg(ink.name(QColor::HexArgb)));
    }
}

void MarkdownModeToggle::paintEvent(QPaintEvent*) {
    const bool dark = appearance_.dark();
    // The colour of the Rendered button stands for both: when it no longer matches the current
    // appearance, the two are restyled before the pill is drawn.
    if (rendered_->palette().color(QPalette::ButtonText) !=
        (selected_ == 0 ? PreviewGlass::labelColor(dark) : PreviewGlass::secondaryLabelColor(dark)))
        restyle();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Moved in by half a pixel so that the 1 pixel outline lies on whole pixels and inside the
    // widget.
    const QRectF whole = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(PreviewGlass::separator().resolved(dark), 1));
    p.setBrush(PreviewGlass::pillFill().resolved(dark));
    p.drawRoundedRect(whole, 6, 6);
    // The first highlight spans x from 2 to 83 and the second from 85 to 154, which leaves 1 pixel
    // on either side of the border at 84 and 2 at the outer ends.
    const QRectF chosen =
        selected_ == 0 ? QRectF(2, 2, kSegmentWidths[0] - 3, height() - 4)
                       : QRectF(kSegmentWidths[0] + 1, 2, kSegmentWidths[1] - 3, height() - 4);
    p.setPen(Qt::NoPen);
    p.setBrush(dark ? QColor::fromRgbF(1, 1, 1, 0.16f) : QColor::fromRgbF(1, 1, 1, 0.95f));
    p.drawRoundedRect(chosen, 5, 5);
}

// Host

MarkdownHostView::MarkdownHostView(PreviewAppearance appearance, QWidget* parent)
    : QWidget(parent), appearance_(std::move(appearance)) {
    browser_ = new LocalTextBrowser(appearance_, this);
    browser_->document()->setDefaultFont(TarnixTypography::font(14, QFont::Normal));
    connect(browser_, &QTextBrowser::anchorClicked, this,
            [this](const QUrl& url) { linkClicked(url); });
    banner_ = new PreviewBannerView(appearance_, this);
    banner_->hide();
    toggle_ = new MarkdownModeToggle(appearance_, this);
    connect(toggle_, &MarkdownModeToggle::segmentChanged, this,
            [this](int segment) { Q_EMIT sourceModeChosen(segment == 1); });
    layoutViews();
}

MarkdownHostView::~MarkdownHostView() = default;

void MarkdownHostView::show(const QString& contents, bool truncated, const QString& path) {
    toggle_->setSelectedSegment(0);
    bannerHeight_ = banner_->present(
        truncated ? QStringLiteral("  Showing first 2 MB — file truncated") : QString());
    contents_ = contents;
    // Without a path the folder stays empty, and markdownImage() then gives no picture for any
    // reference.
    folder_ = path.isEmpty() ? QUrl() : QUrl::fromLocalFile(QFileInfo(path).absolutePath());
    render();
    layoutViews();
    toggle_->raise();
}

void MarkdownHostView::clear() {
    render_.cancel();
    // Empty contents also mark the view as having nothing to show: appearanceChanged() and
    // resizeEvent() test for it before they render or fit.
    contents_.clear();
    folder_ = QUrl();
    images_.clear();
    pictures_.clear();
    restoreScroll_.reset();
    browser_->clear();
}

void MarkdownHostView::appearanceChanged() {
    if (contents_.isEmpty()) return;
    // The colours are built into the document's style sheet, so a new appearance needs a new
    // render. The scroll position is read before render() empties the browser and stored after it,
    // because render() resets restoreScroll_; adopt() puts it back.
    const int scroll = browser_->verticalScrollBar()->value();
    render();
    restoreScroll_ = scroll;
}

namespace {

// Every image reference resolves against the file's folder and loads only
// under the image rule; a refused or unreadable one is an empty picture, so
// the text renders without it (and without a broken-image mark). Any thread.
QImage markdownImage(const QUrl& name, const QUrl& folder) {
    if (folder.isEmpty()) return {};
    // The reference is made absolute first, so the rule judges the final address and not the
    // spelling in the text. Only the file URL the rule hands back is opened.
    const QUrl absolute = MarkdownImagePolicy::resolve(name.toString(), folder);
    if (const auto allowed = MarkdownImagePolicy::allowedFileURL(absolute, folder))
        if (auto decoded = MarkdownImagePolicy::cappedImage(allowed->toLocalFile()))
            return std::move(*decoded);
    return {};
}

}  // namespace

void MarkdownHostView::render() {
    // The old positions belong to the document being dropped and must not be used on the next one.
    images_.clear();
    pictures_.clear();
    fittedWidth_ = -1;
    restoreScroll_.reset();
    browser_->clear();
    // The worker gets copies and never touches the view: the text, folder, colours and font are
    // read here, on the main thread, and a later show() cannot change them under it.
    const QString contents = contents_;
    const QUrl folder = folder_;
    const QString style = documentStyle(appearance_.dark());
    const QFont font = TarnixTypography::font(14, QFont::Normal);
    render_.start(
        this,
        [contents, folder, style, font](const std::function<bool()>& cancelled) -> RichDocument {
            // Text that cannot be rendered is turned away before the cost of converting it to
            // HTML, and the reason travels back in the result.
            if (const std::optional<RenderRefusal> refused = MarkdownRenderer::refusal(contents))
                return RichDocument{nullptr, refused, {}};
            if (cancelled()) return RichDocument{};
            return RichDocument::build(
                MarkdownRenderer::toHtml(contents),
                [&](QTextDocument& doc) {
                    // Qt applies a default style sheet only to HTML that is set after it.
                    doc.setDefaultStyleSheet(style);
                    doc.setDefaultFont(font);
                },
                [](QTextDocument& doc) {
                    // 12 around the column and 28 more at the top, clear of
                    // the toggle.
                    QTextFrameFormat root = doc.rootFrame()->frameFormat();
                    root.setLeftMargin(12);
                    root.setRightMargin(12);
                    root.setBottomMargin(12);
                    // The switch sits 6 below the top of the browser and is 22 high, so it ends at
                    // 28 and leaves 12 free above the first line.
                    root.setTopMargin(40);
                    doc.rootFrame()->setFrameFormat(root);
                },
                [folder](int type, const QUrl& name) -> QVariant {
                    if (type != QTextDocument::ImageResource) return {};
                    return markdownImage(name, folder);
                },
                cancelled);
        },
        [this](RichDocument built) { adopt(std::move(built)); });
}

void MarkdownHostView::adopt(RichDocument built) {
    // Taken out first, because `built` is moved away in the next statement.
    std::vector<int> pictures = std::move(built.pictures);
    PreviewDocument* doc = showRichDocument(*browser_, std::move(built),
                                            [this](RenderRefusal r) { Q_EMIT refused(r); });
    // With no document to show, pictures_ stays empty as render() left it.
    if (doc == nullptr) return;
    pictures_ = std::move(pictures);
    for (const int at : pictures_) {
        QTextCursor cursor(doc);
        // A cursor reports the format of the character before it, so the picture at position `at`
        // is read from at + 1.
        cursor.setPosition(at + 1);
        const QUrl name(cursor.charFormat().toImageFormat().name());
        images_.insert(MarkdownImagePolicy::resolve(name.toString(), folder_),
                       doc->resource(QTextDocument::ImageResource, name).value<QImage>());
    }
    // Fitting changes the height of the document, so it comes before the scroll position is
    // restored; a scroll bar cuts values beyond its current range.
    fitImages();
    if (restoreScroll_) browser_->verticalScrollBar()->setValue(*restoreScroll_);
    restoreScroll_.reset();
}

// A picture that stands alone in its paragraph fills the column (never
// larger than itself) and is at most 480 high, centred; one inside a line
// keeps its size within the column. Refused pictures take no room.
void MarkdownHostView::fitImages() {
    QTextDocument* doc = browser_->document();
    // The 24 are the left and right margins of 12 that render() sets. A viewport 500 wide gives a
    // column of 476, and the floor of 40 keeps the width positive in a very narrow pane.
    const int column = std::max(40, browser_->viewport()->width() - 24);
    // The viewport's width is kept, not the column's, since resizeEvent() compares it with the
    // viewport.
    fittedWidth_ = browser_->viewport()->width();
    struct Picture {
        int position;
        QTextImageFormat format;
        bool alone;
    };
    std::vector<Picture> pictures;
    for (const int at : pictures_) {
        QTextCursor cursor(doc);
        cursor.setPosition(at + 1);
        // A block's length counts its closing separator, so 2 means one picture and nothing else.
        // The positions stay valid through the loop below, which changes formats but no
        // characters.
        pictures.push_back(
            {at, cursor.charFormat().toImageFormat(), doc->findBlock(at).length() == 2});
    }
    for (Picture& picture : pictures) {
        const QUrl name(picture.format.name());
        const QImage image = doc->resource(QTextDocument::ImageResource, name).value<QImage>();
        QSizeF size(0, 0);
        if (!image.isNull()) {
            // Sizes start from the picture's own pixels each time, not from the last fit, so a
            // picture shrunk for a narrow pane grows again in a wider one.
            const QSizeF natural = image.size();
            const QSizeF bound(std::min<qreal>(column, natural.width()),
                               picture.alone
                                   ? std::min<qreal>(kMaxBlockImageHeight, natural.height())
                                   : natural.height());
            // In a column of 476, a lone 1600 × 1200 picture is bound by the width and becomes 476
            // × 357, while a lone 600 × 1200 one is bound by the height of 480 and becomes 240 ×
            // 480. A 100 × 50 picture keeps its size.
            size = natural.scaled(bound, Qt::KeepAspectRatio);
        }
        picture.format.setWidth(size.width());
        picture.format.setHeight(size.height());
        QTextCursor cursor(doc);
        cursor.setPosition(picture.position);
        // Selects just the picture's one character, so the text around it keeps its format.
        cursor.setPosition(picture.position + 1, QTextCursor::KeepAnchor);
        cursor.setCharFormat(picture.format);
        if (picture.alone && !image.isNull()) {
            QTextBlockFormat centred = cursor.blockFormat();
            centred.setAlignment(Qt::AlignHCenter);
            cursor.setBlockFormat(centred);
        }
    }
}

void MarkdownHostView::linkClicked(const QUrl& url) {
    // Clicks on other links, such as those to files or to places in the page, end here unless
    // isWebLink() accepts them.
    if (isWebLink(url)) Q_EMIT webLinkClicked(url);
}

void MarkdownHostView::resizeEvent(QResizeEvent*) {
    layoutViews();
    // While a render is running the browser is empty and adopt() will fit the result anyway. A
    // change of height alone leaves the column as it was, so the pictures are not laid out again.
    if (!contents_.isEmpty() && !render_.running() && browser_->viewport()->width() != fittedWidth_)
        fitImages();
}

void MarkdownHostView::layoutViews() {
    banner_->setGeometry(0, 0, width(), bannerHeight_);
    browser_->setGeometry(0, bannerHeight_, width(), std::max(0, height() - bannerHeight_));
    toggle_->move(10, bannerHeight_ + 6);
    // The switch overlaps the browser's top margin and has to stay above it to be seen and
    // clicked.
    toggle_->raise();
}

}  // namespace tarnix::preview

#include "moc_markdown_host.cpp"
