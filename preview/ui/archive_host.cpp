/*
 * Shows an archive's entries as rows under an optional count. show() works out the count and the
 * height it takes, hands the entries to the model and then lays the two views out again. The
 * model's reset makes the list paint anew, and the delegate draws each row straight from the
 * model's entries, while data() serves the name and the accessible text. Both take the size from
 * sizeText(), so what is drawn and what is read aloud agree.
 */
#include "preview/ui/archive_host.h"

#include <QLocale>
#include <QPainter>

#include <limits>

#include "preview/core/file_size_text.h"
#include "preview/ui/card_host.h"
#include "preview/ui/symbol_images.h"
#include "preview/ui/tarnix_typography.h"

namespace tarnix::preview {

namespace {

// Rows sit this far in from the list's sides (the inset list style).
constexpr int kRowInset = 10;

// One row: the "doc" symbol in an 18-point box 6 in from the row's start, the
// name 8 after it, the size right-aligned 8 in from the row's end.
class ArchiveEntryDelegate : public QStyledItemDelegate {
  public:
    // The fonts are made once and serve both measuring and drawing, so a name cut to a width also
    // fits it when drawn.
    ArchiveEntryDelegate(PreviewAppearance appearance, QObject* parent)
        : QStyledItemDelegate(parent),
          appearance_(std::move(appearance)),
          nameFont_(TarnixTypography::font(13, QFont::Normal)),
          sizeFont_(TarnixTypography::systemFont(11, QFont::Normal)) {}

    void paint(QPainter* p, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        // The cast is unchecked: this delegate belongs on a view whose model is an ArchiveModel
        // itself, not a proxy around one. An index without a model gives null and is skipped, as
        // is a row outside the entries.
        const auto* model = static_cast<const ArchiveModel*>(index.model());
        if (!model || index.row() < 0 || std::size_t(index.row()) >= model->entries().size())
            return;
        const ArchiveListing::Entry& entry = model->entries()[std::size_t(index.row())];
        const bool dark = appearance_.dark();
        // QRect::right() is the last pixel inside, left + width - 1, hence the ones added below. A
        // row 400 wide from 0 becomes 10 to 389: the icon box takes 16 to 33, the name starts at
        // 42, and a size 56 wide takes 326 to 381.
        const QRect row = option.rect.adjusted(kRowInset, 0, -kRowInset, 0);
        p->save();
        const qreal dpr = p->device() ? p->device()->devicePixelRatioF() : 1.0;
        // In a row of 28 from 0 the centre is 13, so the box starts at 5 and ends at 22, with five
        // pixels free above and below.
        const QRect iconBox(row.left() + 6, row.center().y() - 8, 18, 18);
        const QImage icon = docSymbol(dark, dpr);
        if (!icon.isNull()) {
            // The image's size is in device pixels; divided by its ratio it is in the painter's
            // units. An image 26 pixels wide at ratio 2 is drawn 13 wide, 2.5 in from the box's
            // side.
            const QSizeF drawn = QSizeF(icon.size()) / icon.devicePixelRatio();
            p->drawImage(QPointF(iconBox.left() + (18 - drawn.width()) / 2,
                                 iconBox.top() + (18 - drawn.height()) / 2),
                         icon);
        }
        const QString size = ArchiveHostView::sizeText(entry);
        // A short size still takes 56, so names in such rows end at the same edge. A folder has no
        // size and takes no column.
        const QFontMetrics sizeMetrics(sizeFont_);
        const int sizeWidth =
            size.isEmpty() ? 0 : std::max(56, sizeMetrics.horizontalAdvance(size));
        const QRect sizeRect(row.right() - 8 - sizeWidth + 1, row.top(), sizeWidth, row.height());
        if (!size.isEmpty()) {
            p->setFont(sizeFont_);
            p->setPen(PreviewGlass::tertiaryLabelColor(dark));
            p->drawText(sizeRect, Qt::AlignRight | Qt::AlignVCenter, size);
        }
        const int nameLeft = iconBox.right() + 1 + 8;
        // With the row above, a name beside a 56-wide size may reach 318; without a size it runs
        // on to 381. The width is held at 0 or more for a pane too narrow for either.
        const int nameRight = size.isEmpty() ? row.right() - 8 : sizeRect.left() - 8;
        const QRect nameRect(nameLeft, row.top(), std::max(0, nameRight - nameLeft), row.height());
        p->setFont(nameFont_);
        p->setPen(PreviewGlass::labelColor(dark));
        const QString name = QFontMetrics(nameFont_).elidedText(QString::fromStdString(entry.name),
                                                                Qt::ElideMiddle, nameRect.width());
        p->drawText(nameRect, Qt::AlignLeft | Qt::AlignVCenter, name);
        p->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
        // The width is left at 0 because the list stretches a row across its viewport. The height
        // must stay the same for every entry, as the list is told that its items are uniform.
        return {0, ArchiveHostView::kRowHeight};
    }

  private:
    // The tinted symbol, made once per appearance and pixel ratio.
    QImage docSymbol(bool dark, qreal dpr) const {
        // One image is kept, and a change of appearance or ratio replaces it. A null image counts
        // as not made and is asked for again at the next row.
        if (icon_.isNull() || iconDark_ != dark || iconRatio_ != dpr) {
            icon_ =
                symbolImage("doc", QSizeF(13, 13), PreviewGlass::secondaryLabelColor(dark), dpr);
            iconDark_ = dark;
            iconRatio_ = dpr;
        }
        return icon_;
    }

    PreviewAppearance appearance_;
    QFont nameFont_;
    QFont sizeFont_;
    // Mutable because paint() is const and fills these on first use.
    mutable QImage icon_;
    mutable bool iconDark_ = false;
    mutable qreal iconRatio_ = 0;
};

// The list: transparent, thin scrollers in the appearance's ink.
class ArchiveListView : public QListView {
  public:
    ArchiveListView(PreviewAppearance appearance, QWidget* parent)
        : QListView(parent), appearance_(std::move(appearance)) {}

  protected:
    // Done at each paint, before the list draws, so the scrollers are given the appearance as it
    // stands then.
    void paintEvent(QPaintEvent* event) override {
        styleScrollers(this, appearance_.dark());
        QListView::paintEvent(event);
    }

  private:
    PreviewAppearance appearance_;
};

}  // namespace

// ArchiveModel

void ArchiveModel::setEntries(std::vector<ArchiveListing::Entry> entries) {
    // The entries may change only between these two calls: the view drops its old indexes and row
    // count at the reset, and would otherwise go on using rows that are gone.
    beginResetModel();
    entries_ = std::move(entries);
    endResetModel();
}

int ArchiveModel::rowCount(const QModelIndex& parent) const {
    // A flat list: Qt asks for the children of a row as well, and there are none.
    return parent.isValid() ? 0 : int(entries_.size());
}

QVariant ArchiveModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || std::size_t(index.row()) >= entries_.size())
        return {};
    const ArchiveListing::Entry& entry = entries_[std::size_t(index.row())];
    const QString name = QString::fromStdString(entry.name);
    if (role == Qt::DisplayRole) return name;
    // A folder gives its name alone, without a trailing comma.
    if (role == Qt::AccessibleTextRole) {
        const QString size = ArchiveHostView::sizeText(entry);
        return size.isEmpty() ? name : name + QStringLiteral(", ") + size;
    }
    return {};
}

// ArchiveHostView

ArchiveHostView::ArchiveHostView(PreviewAppearance appearance, QWidget* parent)
    : QWidget(parent), appearance_(std::move(appearance)) {
    header_ = new PreviewLabel(
        [a = appearance_] { return PreviewGlass::secondaryLabelColor(a.dark()); }, this);
    header_->setFont(TarnixTypography::systemFont(11, QFont::Medium));
    header_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    header_->setTextFormat(Qt::PlainText);
    header_->hide();
    // Neither setModel() nor setItemDelegate() takes ownership, so the parents given here are what
    // free the model and the delegate.
    model_ = new ArchiveModel(this);
    list_ = new ArchiveListView(appearance_, this);
    list_->setModel(model_);
    list_->setItemDelegate(new ArchiveEntryDelegate(appearance_, list_));
    // Lets the list measure one row instead of all of them, which holds because sizeHint() does
    // not depend on the entry.
    list_->setUniformItemSizes(true);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setFocusPolicy(Qt::NoFocus);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Names are cut to the row's width, so there is nothing to scroll to sideways.
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->viewport()->setAutoFillBackground(false);
    QPalette pal = list_->palette();
    pal.setColor(QPalette::Base, Qt::transparent);
    list_->setPalette(pal);
    list_->setAccessibleName(QStringLiteral("Archive contents"));
    layoutViews();
}

QString ArchiveHostView::sizeText(const ArchiveListing::Entry& entry) {
    // The name is tested for being empty first, since back() on an empty string is undefined.
    // "docs/" gives no text, while an empty file "docs" gives the text for 0 bytes.
    if (!entry.name.empty() && entry.name.back() == '/') return {};
    return fileSizeText(entry.size);
}

void ArchiveHostView::show(std::vector<ArchiveListing::Entry> entries, std::uint64_t total,
                           bool totalCapped) {
    // The count is read here, before the entries are moved into the model below. 300 entries of
    // 1000 give "300 of 1000", and a capped total shows the count even when the numbers are equal.
    // A total below the number of entries shows none.
    if (entries.size() < total || totalCapped) {
        header_->setText(QStringLiteral("%1 of %2%3")
                             .arg(entries.size())
                             .arg(total)
                             .arg(totalCapped ? QStringLiteral("+") : QString()));
        header_->show();
        headerHeight_ = kHeaderHeight;
    } else {
        header_->clear();
        header_->hide();
        headerHeight_ = 0;
    }
    model_->setEntries(std::move(entries));
    // A new archive starts at its first entry, not where the last one was scrolled to.
    list_->scrollToTop();
    // Comes after headerHeight_ is set, which decides where the list starts.
    layoutViews();
}

void ArchiveHostView::resizeEvent(QResizeEvent*) {
    layoutViews();
}

void ArchiveHostView::layoutViews() {
    // The 6 on top stay with or without the count: the list starts at 6 + 18 = 24 under it and at
    // 6 without it. Sizes are held at 0 or more while the pane is very small.
    header_->setGeometry(12, 6, std::max(0, width() - 24), headerHeight_);
    const int top = 6 + headerHeight_;
    list_->setGeometry(0, top, width(), std::max(0, height() - top));
}

}  // namespace tarnix::preview

#include "moc_archive_host.cpp"
