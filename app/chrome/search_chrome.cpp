/*
 * Builds the small controls around the search results: capsule buttons, filter chips, the place
 * chip, the sort header, the notice for a bad filter and the syntax help. The bars collapse to
 * height 0 when hidden and take a fixed height when shown, so visibility and height have to change
 * together. Clicks do not alter the query or the results here; they leave as signals or closures,
 * and the owner answers by calling show() with the new state. Capsules and the clear button fetch
 * their colours while painting, so a repaint is enough after a change of appearance.
 */
#include "chrome/search_chrome.h"

#include <QEnterEvent>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "style/plain_tool_tip.h"
#include "style/symbol_images.h"
#include "style/tarnix_typography.h"
#include "style/visible_text.h"

namespace tarnix::panel {

namespace {

// Size hints and painting both use these numbers, so a change here moves the reserved room and the
// drawing together.
constexpr qreal kCapsuleHeight = 22;
constexpr qreal kSymbolSize = 9;
constexpr qreal kChevronSize = 8;

QFont chromeFont() {
    return TarnixTypography::font(11.5, QFont::Medium);
}

// The half pixel inset keeps the antialiased edge inside the bounds, and a radius of half the
// height makes the ends half circles. Bounds of 100 by 22 give a shape of 99 by 21 with a radius
// of 10.5.
void fillCapsule(QPainter& painter, const QRectF& bounds, bool highlighted) {
    const QRectF r = bounds.adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(r, r.height() / 2, r.height() / 2);
    painter.fillPath(path, highlighted ? Glass::selectionFill.color() : Glass::controlFill.color());
}

// The widget's pixel ratio is passed on so the symbol is made for the screen the widget is on. The
// result can be null, so callers check it before drawing.
QImage tinted(std::string_view symbol, qreal size, const QColor& colour, const QWidget* widget) {
    return symbolImage(symbol, QSizeF(size, size), colour, widget->devicePixelRatioF());
}

// Minimum and maximum height are set together, so the parent's layout can neither stretch nor
// squeeze the bar.
void setBarHeight(QWidget* bar, int height) {
    bar->setFixedHeight(height);
    bar->updateGeometry();
}

}  // namespace

// ChromeCapsuleButton

ChromeCapsuleButton::ChromeCapsuleButton(const QString& title, const QFont& font,
                                         std::function<QColor()> titleColor,
                                         std::function<void()> closure_, QWidget* parent)
    : QAbstractButton(parent), closure(std::move(closure_)), titleColor_(std::move(titleColor)) {
    setText(visibleText(title));  // a chip shows a piece of the query
    setFont(font);
    setCursor(Qt::ArrowCursor);
    // A click must not take the keyboard focus away from where the user is typing.
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The closure may be empty: PlacesChipView passes none and listens to clicked instead.
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (closure) closure();
    });
}

// A symbol widens the size hint by 13, its 9 plus a gap of 4, so the layout has to be told as well
// as the painter.
void ChromeCapsuleButton::setTrailingSymbol(std::string_view symbol) {
    symbol_ = symbol;
    updateGeometry();
    update();
}

QSize ChromeCapsuleButton::sizeHint() const {
    // The content's width rounded up, plus 14 of padding.
    qreal content = QFontMetricsF(font()).horizontalAdvance(text());
    // For a text 40.3 wide with a symbol the content is 53.3, which rounds up to 54 and gives a
    // width of 68 with the padding.
    if (!symbol_.empty()) content += kSymbolSize + 4;
    return {int(std::ceil(content)) + 14, int(kCapsuleHeight)};
}

void ChromeCapsuleButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Centred vertically, so the capsule keeps its height of 22 even when a layout makes the
    // button taller.
    const QRectF capsule(0, (height() - kCapsuleHeight) / 2, width(), kCapsuleHeight);
    fillCapsule(painter, capsule, hovering_ || isDown());
    painter.setFont(font());
    // Asked for at each paint, so the title follows the appearance of the moment. Without a
    // function the standard label colour is used.
    painter.setPen(titleColor_ ? titleColor_() : Glass::labelColor());
    QRectF textRect = capsule.adjusted(7, 0, -7, 0);
    // Keeps the title clear of the symbol. In a button 68 wide the text runs from 7 to 48 and the
    // symbol from 52 to 61, leaving 7 at the right edge.
    if (!symbol_.empty()) textRect.setRight(textRect.right() - kSymbolSize - 4);
    painter.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft, text());
    if (!symbol_.empty()) {
        const QImage image = tinted(symbol_, kSymbolSize, Glass::secondaryLabelColor(), this);
        // Without an image the title is still drawn, and the room for the symbol stays blank.
        if (!image.isNull())
            painter.drawImage(
                QRectF(capsule.right() - 7 - kSymbolSize, capsule.center().y() - kSymbolSize / 2,
                       kSymbolSize, kSymbolSize),
                image);
    }
}

void ChromeCapsuleButton::enterEvent(QEnterEvent* event) {
    hovering_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void ChromeCapsuleButton::leaveEvent(QEvent* event) {
    hovering_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

// A hidden button never comes back highlighted.
void ChromeCapsuleButton::hideEvent(QHideEvent* event) {
    hovering_ = false;
    update();
    QAbstractButton::hideEvent(event);
}

// ChromeCapsulePopUpButton

ChromeCapsulePopUpButton::ChromeCapsulePopUpButton(QWidget* parent) : QComboBox(parent) {
    setFont(chromeFont());
    setFocusPolicy(Qt::NoFocus);
    setSizeAdjustPolicy(QComboBox::AdjustToContents);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The width follows the current title, so a new choice needs a new layout and not just a
    // repaint.
    connect(this, &QComboBox::currentIndexChanged, this, [this] { updateGeometry(); });
}

QSize ChromeCapsulePopUpButton::sizeHint() const {
    // 10 before the title, 5 between title and chevron, 9 after the chevron.
    const qreal title = QFontMetricsF(font()).horizontalAdvance(currentText());
    // The 24 is the sum of the three gaps, 10, 5 and 9. A title 50.2 wide gives 82.2 with the
    // chevron, rounded up to 83.
    return {int(std::ceil(title + kChevronSize + 24)), int(kCapsuleHeight)};
}

// Draws the whole control without calling QComboBox, so the style's frame and arrow do not appear.
// The insets must match the gaps in sizeHint(), or the title would be cut or run under the
// chevron.
void ChromeCapsulePopUpButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF capsule(0, (height() - kCapsuleHeight) / 2, width(), kCapsuleHeight);
    fillCapsule(painter, capsule, hovering_);
    painter.setFont(font());
    painter.setPen(Glass::secondaryLabelColor());
    painter.drawText(capsule.adjusted(10, 0, -(9 + kChevronSize + 5), 0),
                     Qt::AlignVCenter | Qt::AlignLeft, currentText());
    const QImage chevron =
        tinted("chevron.up.chevron.down", kChevronSize, Glass::tertiaryLabelColor(), this);
    if (!chevron.isNull())
        painter.drawImage(
            QRectF(capsule.right() - 9 - kChevronSize, capsule.center().y() - kChevronSize / 2,
                   kChevronSize, kChevronSize),
            chevron);
}

void ChromeCapsulePopUpButton::enterEvent(QEnterEvent* event) {
    hovering_ = true;
    update();
    QComboBox::enterEvent(event);
}

void ChromeCapsulePopUpButton::leaveEvent(QEvent* event) {
    hovering_ = false;
    update();
    QComboBox::leaveEvent(event);
}

// FilterChipBar

FilterChipBar::FilterChipBar(QWidget* parent) : QWidget(parent), stack_(new QHBoxLayout(this)) {
    stack_->setContentsMargins(4, 0, 4, 0);
    stack_->setSpacing(6);
    stack_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Starts in the same state that show() gives for a query without filters.
    setBarHeight(this, 0);
    QWidget::setVisible(false);
}

// Walks the layout and not the child widgets: chips replaced by show() stay children until their
// deferred deletion, but have already left the layout.
std::vector<ChromeCapsuleButton*> FilterChipBar::chips() const {
    std::vector<ChromeCapsuleButton*> out;
    for (int i = 0; i < stack_->count(); ++i)
        if (auto* chip = qobject_cast<ChromeCapsuleButton*>(stack_->itemAt(i)->widget()))
            out.push_back(chip);
    return out;
}

void FilterChipBar::show(const QString& query) {
    // The old chips are deleted later because show() can run inside a chip's own click, when
    // removeTerm leads the owner to a new query. They are hidden at once so that they do not
    // overlap the new ones. The layout item is deleted separately, since takeAt() hands it over
    // and it does not own its widget.
    while (QLayoutItem* item = stack_->takeAt(0)) {
        if (QWidget* chip = item->widget()) chip->deleteLater(), chip->hide();
        delete item;
    }
    QFont font = TarnixTypography::systemFont(11.5, QFont::Medium);
    // The hint guides Qt to a fixed width font when no family called "monospace" is found.
    font.setStyleHint(QFont::Monospace);
    font.setFamily(QStringLiteral("monospace"));
    for (const QueryTerm& term : QueryPresentation::filters(query)) {
        // The closure keeps its own copy of the term, because the loop's reference ends before any
        // click. The QPointer turns null if the bar is destroyed, and the click then does nothing.
        QPointer<FilterChipBar> bar(this);
        auto* chip = new ChromeCapsuleButton(
            term.text, font, &Glass::labelColor,
            [bar, term] {
                if (bar) Q_EMIT bar->removeTerm(term);
            },
            this);
        chip->setTrailingSymbol("xmark");
        chip->setAccessibleName(QStringLiteral("Remove filter ") + term.text);
        chip->setAccessibleDescription(
            QStringLiteral("Removes this filter term and re-runs the search"));
        chip->setToolTip(QStringLiteral("Remove filter ") + term.text);
        stack_->addWidget(chip);
    }
    // Counted after the refill, so a query without filters collapses the bar and one filter is
    // enough to open it.
    const bool any = stack_->count() > 0;
    setBarHeight(this, any ? kShownHeight : 0);
    QWidget::setVisible(any);
}

// PlacesChipView

namespace {

// The place chip's "×", drawn at paint time in the appearance of the moment
// (an icon made once kept the colours of the appearance at start: dark on
// dark after a switch to the dark appearance).
class ClearPlaceButton final : public QToolButton {
  public:
    using QToolButton::QToolButton;

  protected:
    // QToolButton's own painting is left out, so only the symbol appears. In the button of 16 by
    // 16 the symbol's box of 9 starts at 3.5 on both axes.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const QColor ink = underMouse() ? Glass::labelColor() : Glass::secondaryLabelColor();
        const QImage image = tinted("xmark", kSymbolSize, ink, this);
        if (image.isNull()) return;
        const QRectF box((width() - kSymbolSize) / 2, (height() - kSymbolSize) / 2, kSymbolSize,
                         kSymbolSize);
        painter.drawImage(box, image);
    }
};

}  // namespace

PlacesChipView::PlacesChipView(QWidget* parent)
    : QWidget(parent),
      openButton_(new ChromeCapsuleButton(QStringLiteral("in"), chromeFont(), &Glass::labelColor,
                                          {}, this)),
      clearButton_(new ClearPlaceButton(this)) {
    // Both buttons only emit signals. The chip stays as it is until the owner calls show() again.
    connect(openButton_, &QAbstractButton::clicked, this, &PlacesChipView::insertRequested);
    clearButton_->setAutoRaise(true);
    clearButton_->setFocusPolicy(Qt::NoFocus);
    clearButton_->setFixedSize(16, 16);
    // Makes Qt repaint when the pointer enters or leaves, which the clear button needs because its
    // ink depends on underMouse().
    clearButton_->setAttribute(Qt::WA_Hover);
    clearButton_->setAccessibleName(QStringLiteral("Clear place filter"));
    clearButton_->setAccessibleDescription(QStringLiteral("Clear place"));
    clearButton_->setStyleSheet(
        QStringLiteral("QToolButton { border: none; background: transparent; }"));
    connect(clearButton_, &QToolButton::clicked, this, &PlacesChipView::clearRequested);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(2);
    row->addWidget(openButton_, 0, Qt::AlignVCenter);
    row->addWidget(clearButton_, 0, Qt::AlignVCenter);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setBarHeight(this, 0);
    QWidget::setVisible(false);
}

// The name alone decides whether the chip appears; a missing or empty one hides it even when a
// path is given. The path serves only the tool tips and the accessible description.
void PlacesChipView::show(const std::optional<QString>& name, const std::optional<QString>& path) {
    if (!name || name->isEmpty()) {
        setToolTip(QString());
        setBarHeight(this, 0);
        QWidget::setVisible(false);
        return;
    }
    // The button runs visibleText only on the title given to its constructor, so a name set later
    // has to pass through it here.
    const QString title = QStringLiteral("in ") + visibleText(*name);
    openButton_->setText(title);
    openButton_->updateGeometry();
    openButton_->setToolTip(plainToolTip(path.value_or(QString())));
    // Covers the rest of the chip: the clear button has no tool tip of its own, so Qt asks its
    // parent.
    setToolTip(plainToolTip(path.value_or(QString())));
    openButton_->setAccessibleName(title);
    openButton_->setAccessibleDescription(path ? *path
                                               : QStringLiteral("Limit search to this place"));
    setBarHeight(this, kShownHeight);
    QWidget::setVisible(true);
}

// ResultHeaderView

ResultHeaderView::ResultHeaderView(QWidget* parent)
    : QWidget(parent),
      label_(new GlassLabel(QString(), &Glass::tertiaryLabelColor, this)),
      popup_(new ChromeCapsulePopUpButton(this)) {
    label_->setFont(TarnixTypography::systemFont(12, QFont::Normal));
    // The popup stores only titles, and changed() turns the chosen title back into a sort. Each
    // title therefore has to be distinct and known to resultSortFromTitle.
    for (ResultSort sort : kAllResultSorts)
        popup_->addItem(QString::fromLatin1(resultSortTitle(sort)));
    popup_->setAccessibleName(QStringLiteral("Sort results"));
    popup_->setAccessibleDescription(QStringLiteral("Changes the result ordering"));
    // activated fires only for a choice made by the user, so setting the index from code does not
    // emit sortChanged. It also fires when the same entry is chosen again.
    connect(popup_, &QComboBox::activated, this, [this] { changed(); });
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addWidget(label_, 0, Qt::AlignVCenter);
    row->addWidget(popup_, 0, Qt::AlignVCenter);
    row->addStretch(1);
    setVisible(false);
}

// QWidget's own show() and hide() pass through this virtual method, so the height follows
// whichever way the header is shown or hidden.
void ResultHeaderView::setVisible(bool visible) {
    QWidget::setVisible(visible);
    setBarHeight(this, visible ? kShownHeight : 0);
}

void ResultHeaderView::show(const QString& title, bool sortable) {
    label_->setText(title);
    // Results that cannot be sorted lose only the popup; the title stays.
    popup_->setVisible(sortable);
    setVisible(true);
}

void ResultHeaderView::changed() {
    const std::optional<ResultSort> sort = resultSortFromTitle(popup_->currentText().toStdString());
    // A title that matches no sort falls back to relevance, so receivers get a usable value in
    // every case.
    Q_EMIT sortChanged(sort.value_or(ResultSort::relevance));
}

// FilterErrorLabel

FilterErrorLabel::FilterErrorLabel(QWidget* parent)
    : GlassLabel(
          QStringLiteral("That filter value is not valid; it was ignored."),
          [] { return Glass::isDark() ? QColor(0xFF, 0x45, 0x3A) : QColor(0xFF, 0x3B, 0x30); },
          parent) {
    setFont(chromeFont());
    setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setAccessibleName(QStringLiteral("Invalid filter"));
    setTextInteractionFlags(Qt::NoTextInteraction);
    setVisible(false);
}

// Keeps the height in step with the visibility, as in ResultHeaderView, so the notice takes no
// room until it is needed.
void FilterErrorLabel::setVisible(bool visible) {
    GlassLabel::setVisible(visible);
    setBarHeight(this, visible ? kShownHeight : 0);
}

// SearchHelp

namespace SearchHelp {

// Each string is one line of the help, with spaces setting the examples on it apart. Backslashes
// are doubled for C++ only, so the reader sees \d+ and not \\d+. Neighbouring literals without a
// comma between them join into a single line.
QStringList lines() {
    return {
        QStringLiteral("Words: auth service (all words must match)"),
        QStringLiteral("Exact: \"release notes\""),
        QStringLiteral("Negate: !draft or !ext:png"),
        QStringLiteral("ext:swift,md   size:>1mb   dm:7d"),
        QStringLiteral("path:src/foo   in:@project"),
        QStringLiteral("kind:file|dir|package"),
        QStringLiteral("is:hidden|cloud|local|offline|recent"),
        QStringLiteral("content:budget   repo:.|name   in:.   on:volume"),
        QStringLiteral("glob:*.swift   glob:src/**/test_*.rs"),
        QStringLiteral("re:invoice-\\d+   pathre:core/.*\\.swift$   re:(?i)todo"),
        QStringLiteral("tag:red,invoice   (Ctrl+T tags the selection)"),
        QStringLiteral("sem:the contractor invoice (takes the rest of the query)"),
        QStringLiteral("Apps, Settings, commands and sums rank above files: displ, volume, 2+2"),
        QStringLiteral(
            "Preview: Ctrl+G / Ctrl+Shift+G next / previous match   Ctrl+Shift+C copy snippet"),
        QStringLiteral("Ctrl+E edit the preview, Ctrl+S save"),
        QStringLiteral("Ctrl+\\ show History   Ctrl+Shift+Enter reveal in the file manager   "
                       "Ctrl+Shift+P pin Tarnix open   photos birthday 2025"),
    };
}

// Returns the popup unshown and without a parent: the caller owns it, places it and shows it, and
// must keep the pointer for as long as it is open. As a Qt::Popup it closes on a click outside.
std::unique_ptr<QFrame> popover() {
    auto frame = std::make_unique<QFrame>(nullptr, Qt::Popup | Qt::FramelessWindowHint);
    frame->setObjectName(QStringLiteral("searchHelp"));
    frame->setFrameShape(QFrame::StyledPanel);
    frame->setAutoFillBackground(true);
    QPalette pal = frame->palette();
    // Read once, so the background keeps the colour of the appearance in force when the popover
    // was made.
    pal.setColor(QPalette::Window, Glass::cardFill.color());
    frame->setPalette(pal);
    auto* layout = new QVBoxLayout(frame.get());
    layout->setContentsMargins(14, 12, 14, 12);
    auto* label = new GlassLabel(lines().join(u'\n'), &Glass::labelColor, frame.get());
    label->setFont(TarnixTypography::font(12, QFont::Normal));
    // The height measured below depends on wrapping, since heightForWidth gives no usable height
    // for a label that does not wrap.
    label->setWordWrap(true);
    // The help contains characters such as > and *, so Qt is told not to look for markup in it.
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setAccessibleName(QStringLiteral("Search syntax help"));
    layout->addWidget(label);
    // 420 by 324, taller when the desktop's font needs more lines, so the
    // last lines are never cut off.
    const int needed = label->heightForWidth(420 - 28) + 24;
    // The 28 and the 24 are the side margins and the top and bottom margins added up. A label 280
    // high needs 304 and gets the minimum of 324; one 310 high gets 334.
    frame->resize(420, std::max(324, needed));
    return frame;
}

}  // namespace SearchHelp

}  // namespace tarnix::panel

#include "moc_search_chrome.cpp"
