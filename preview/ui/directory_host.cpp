/*
 * Shows a folder's children as rows and reports clicks back through signals, without reading the
 * disk itself. show() stores the children, fills a parallel item model and sets up the header; the
 * delegate then paints each row from the stored children, not from the model. Row n of the model
 * must therefore stay element n of children_, and both openRow() and the delegate index by that
 * number. Positions are computed by hand in layoutViews(), which runs at construction, after
 * show() and on each resize.
 */
#include "preview/ui/directory_host.h"

#include <QFontDatabase>
#include <QHash>
#include <QIcon>
#include <QLocale>
#include <QMimeDatabase>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>

#include "preview/core/file_size_text.h"
#include "preview/ui/symbol_images.h"
#include "preview/ui/tarnix_typography.h"

namespace tarnix::preview {

namespace {

constexpr int kRowHeight = 28;
constexpr int kHeaderHeight = 28;

QFont digitsFont(qreal designSize, QFont::Weight weight) {
    QFont f = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    f.setPointSizeF(TarnixTypography::pointSize(designSize));
    f.setWeight(weight);
    f.setStyleHint(QFont::TypeWriter);
    return f;
}

// One row: the icon 18 points square, 6 in; the name 8 after it, cut in the
// middle; the size right-aligned 8 from the trailing edge, at least 56 wide.
class DirChildDelegate : public QStyledItemDelegate {
  public:
    // The host becomes the delegate's QObject parent, which needs a non-const pointer, hence the
    // cast. That parent is also its owner, because setItemDelegate() takes no ownership.
    DirChildDelegate(const DirectoryHostView& host, PreviewAppearance appearance)
        : QStyledItemDelegate(const_cast<DirectoryHostView*>(&host)),
          host_(host),
          appearance_(std::move(appearance)) {}

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
        // Only the height counts in practice: the width is a placeholder, as a row is painted
        // across the rectangle the list hands to paint().
        return {100, kRowHeight};
    }

    void paint(QPainter* p, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        const std::size_t row = std::size_t(index.row());
        // The row comes from the model but the child from the host, so the index is checked
        // against the host's list before use.
        if (row >= host_.children().size()) return;
        const DirChild& child = host_.children()[row];
        const bool dark = appearance_.dark();
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        // The inset keeps the highlight 4 off both sides and leaves a 1 pixel gap to the row
        // below. In a row 300 wide, r runs from 4 to 296.
        const QRectF r = QRectF(option.rect).adjusted(4, 0, -4, -1);
        if (option.state & (QStyle::State_Selected | QStyle::State_MouseOver)) {
            QColor fill = PreviewGlass::separator().resolved(dark);
            // Selection wins when a row is both selected and hovered: 0.9 instead of 0.5. The
            // value replaces the separator colour's own alpha.
            fill.setAlphaF(option.state & QStyle::State_Selected ? 0.9f : 0.5f);
            p->setPen(Qt::NoPen);
            p->setBrush(fill);
            p->drawRoundedRect(r, 6, 6);
        }
        const QRect iconRect(int(r.left()) + 6, int(r.center().y()) - 9, 18, 18);
        icon(child).paint(p, iconRect);

        const QString size = DirectoryHostView::sizeText(child);
        const QFont sizeFont = digitsFont(11, QFont::Normal);
        const QFontMetricsF sizeMetrics(sizeFont);
        // Short sizes still take 56, so names in neighbouring rows end at the same edge; a longer
        // text widens its column and narrows the name. With r ending at 296 and a short size, the
        // column runs from 232 to 288.
        const qreal sizeWidth = std::max<qreal>(56, sizeMetrics.horizontalAdvance(size));
        const QRectF sizeRect(r.right() - 8 - sizeWidth, r.top(), sizeWidth, r.height());
        p->setFont(sizeFont);
        p->setPen(PreviewGlass::tertiaryLabelColor(dark));
        p->drawText(sizeRect, Qt::AlignRight | Qt::AlignVCenter, size);

        const QFont nameFont = TarnixTypography::font(13, QFont::Normal);
        // QRect::right() is the last pixel inside the icon, not the edge after it, so 9 gives a
        // gap of 8. In the 300 wide row the icon covers 10 to 27, the name starts at 36 and has
        // 232 - 8 - 36 = 188 to fill.
        const QRectF nameRect(iconRect.right() + 9, r.top(),
                              sizeRect.left() - 8 - (iconRect.right() + 9), r.height());
        p->setFont(nameFont);
        p->setPen(PreviewGlass::labelColor(dark));
        // In a very narrow pane the name's width goes negative, so it is held at 0 before the text
        // is cut.
        p->drawText(nameRect, Qt::AlignLeft | Qt::AlignVCenter,
                    QFontMetricsF(nameFont).elidedText(child.name, Qt::ElideMiddle,
                                                       std::max<qreal>(0, nameRect.width())));
        p->restore();
    }

  private:
    // The desktop's icon for the child's type, judged by its name alone.
    QIcon icon(const DirChild& child) const {
        QString key;
        QMimeType mime;
        if (child.isDir) {
            key = QStringLiteral("inode/directory");
        } else {
            // Matching by extension never opens the file, so painting a row does not wait on the
            // disk.
            mime = mimeDatabase_.mimeTypeForFile(child.name, QMimeDatabase::MatchExtension);
            key = mime.name();
        }
        // Icons are cached by type, so a folder full of one kind asks the theme once. The cache is
        // mutable because paint() is const, and an icon that stayed null is remembered as well.
        auto it = icons_.find(key);
        if (it != icons_.end()) return *it;
        QIcon icon;
        if (child.isDir) {
            icon = QIcon::fromTheme(QStringLiteral("folder"));
        } else {
            icon = QIcon::fromTheme(mime.iconName());
            // The fallback goes from the exact type to its generic family and then to a plain text
            // icon, each tried only if the one before is null.
            if (icon.isNull()) icon = QIcon::fromTheme(mime.genericIconName());
            if (icon.isNull()) icon = QIcon::fromTheme(QStringLiteral("text-x-generic"));
        }
        return *icons_.insert(key, icon);
    }

    const DirectoryHostView& host_;
    PreviewAppearance appearance_;
    QMimeDatabase mimeDatabase_;
    mutable QHash<QString, QIcon> icons_;
};

}  // namespace

QToolButton* makeBackButton(PreviewAppearance appearance, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setText(QStringLiteral("Back"));
    // The chevron is optional: if no image could be made, the button shows its text alone.
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->setFont(TarnixTypography::font(12, QFont::Medium));
    const QColor ink = PreviewGlass::labelColor(appearance.dark());
    const QImage chevron = symbolImage("chevron.left", QSizeF(12, 12), ink, 2.0);
    if (!chevron.isNull()) button->setIcon(QIcon(QPixmap::fromImage(chevron)));
    button->setIconSize(QSize(12, 12));
    QPalette pal = button->palette();
    pal.setColor(QPalette::ButtonText, ink);
    button->setPalette(pal);
    button->setAccessibleName(QStringLiteral("Back"));
    return button;
}

DirectoryHostView::DirectoryHostView(PreviewAppearance appearance, QWidget* parent)
    : QWidget(parent), appearance_(std::move(appearance)) {
    header_ = new QWidget(this);
    backButton_ = makeBackButton(appearance_, header_);
    connect(backButton_, &QToolButton::clicked, this, &DirectoryHostView::backRequested);
    countLabel_ = new PreviewLabel(
        [a = appearance_] { return PreviewGlass::secondaryLabelColor(a.dark()); }, header_);
    countLabel_->setFont(digitsFont(11, QFont::Medium));
    countLabel_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    header_->hide();

    table_ = new QListView(this);
    table_->setModel(&model_);
    table_->setItemDelegate(new DirChildDelegate(*this, appearance_));
    table_->setFrameShape(QFrame::NoFrame);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->setMouseTracking(true);
    // Holds because sizeHint() gives the same size for every row; the list can then measure one
    // row instead of all of them. Rows of differing height would need this removed.
    table_->setUniformItemSizes(true);
    table_->setSpacing(0);
    table_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    table_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    table_->viewport()->setAutoFillBackground(false);
    table_->setAccessibleName(QStringLiteral("Folder contents"));
    QPalette pal = table_->palette();
    pal.setColor(QPalette::Base, Qt::transparent);
    table_->setPalette(pal);
    // A single click opens, as a double click does; a click below the last
    // row reaches no row and does nothing.
    connect(table_, &QListView::clicked, this,
            [this](const QModelIndex& index) { openRow(index.row()); });
    layoutViews();
}

QString DirectoryHostView::sizeText(const DirChild& child) {
    // A folder gives an empty text even if it carries a size. A file of 0 bytes does have a size,
    // so it goes on to fileSizeText().
    if (child.isDir || !child.size) return {};
    return fileSizeText(*child.size);
}

// Replaces the whole listing; `total` is the count before any cut. With 300 children and a total
// of 1000 the label reads "300 of 1000"; with a total of 300 and no way back the header has no
// height. The name hides QWidget::show(), which must be called qualified.
void DirectoryHostView::show(std::vector<DirChild> children, std::size_t total, bool canGoBack) {
    children_ = std::move(children);
    backButton_->setVisible(canGoBack);
    const bool cut = children_.size() < total;
    if (cut) {
        countLabel_->setText(QStringLiteral("%1 of %2").arg(children_.size()).arg(total));
        countLabel_->show();
    } else {
        countLabel_->clear();
        countLabel_->hide();
    }
    headerHeight_ = canGoBack || cut ? kHeaderHeight : 0;
    header_->setVisible(headerHeight_ > 0);
    // Items are appended in the order of children_, which is what keeps the row numbers of both
    // lists equal. Sorting or filtering the model alone would make clicks open the wrong child.
    model_.clear();
    for (const DirChild& child : children_) {
        auto* item = new QStandardItem(child.name);
        const QString size = sizeText(child);
        // The delegate draws the size itself, so assistive tools hear it only through this text.
        item->setData(size.isEmpty() ? child.name : child.name + QStringLiteral(", ") + size,
                      Qt::AccessibleTextRole);
        model_.appendRow(item);
    }
    table_->verticalScrollBar()->setValue(0);
    layoutViews();
}

void DirectoryHostView::openRow(int row) {
    if (row < 0 || std::size_t(row) >= children_.size()) return;
    // A receiver may show another folder here, which replaces the children.
    const DirChild child = children_[std::size_t(row)];
    Q_EMIT childOpened(child);
}

void DirectoryHostView::layoutViews() {
    const int w = width(), h = height();
    header_->setGeometry(0, 4, w, headerHeight_);
    const QSize back = backButton_->sizeHint();
    backButton_->setGeometry(8, (headerHeight_ - back.height()) / 2, back.width(), back.height());
    // The count starts after the back button when that is visible, otherwise 8 from the left, and
    // ends 12 before the right edge. Both widths and heights below are held at 0 for a pane too
    // small to fit them.
    const int countLeft = backButton_->isVisible() ? 8 + back.width() + 8 : 8;
    countLabel_->setGeometry(countLeft, 0, std::max(0, w - 12 - countLeft), headerHeight_);
    // The 4 above the header stays when the header is gone: the list starts at 32 with it and at 4
    // without.
    const int top = 4 + headerHeight_;
    table_->setGeometry(0, top, w, std::max(0, h - top));
}

void DirectoryHostView::resizeEvent(QResizeEvent*) {
    layoutViews();
}

}  // namespace tarnix::preview

#include "moc_directory_host.cpp"
