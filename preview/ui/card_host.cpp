/*
 * Shows the preview's card: an icon over a title and up to two lines, centred in the pane. The
 * constructor makes the labels once, and the show functions then fill them for one state at a
 * time. Each of them sets the icon, the title and both lines, so nothing of the state before is
 * left standing; a new state must do the same. Lines without text are hidden by setLine() and take
 * no room.
 */
#include "preview/ui/card_host.h"

#include <QIcon>
#include <QLocale>
#include <QMimeDatabase>
#include <QVBoxLayout>

#include "preview/core/file_size_text.h"
#include "preview/core/preview_dates.h"
#include "preview/ui/symbol_images.h"
#include "preview/ui/tarnix_typography.h"

namespace tarnix::preview {

CardHostView::CardHostView(PreviewAppearance appearance, QWidget* parent)
    : QWidget(parent), appearance_(std::move(appearance)) {
    // The labels get functions instead of fixed colours, each with its own copy of the appearance,
    // so the colour is worked out when it is asked for.
    auto dark = [a = appearance_] { return a.dark(); };
    icon_ = new QLabel(this);
    icon_->setAlignment(Qt::AlignCenter);
    title_ = new PreviewLabel([dark] { return PreviewGlass::labelColor(dark()); }, this);
    title_->setFont(TarnixTypography::font(15, QFont::DemiBold));
    title_->setAlignment(Qt::AlignCenter);
    title_->setTextFormat(Qt::PlainText);
    // A long name keeps its start and its extension: cut in the middle, to
    // the card's width.
    title_->elideMode = Qt::ElideMiddle;
    // The name's own width is ignored in the layout; otherwise a long one would widen the card
    // instead of being cut.
    title_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    title_->setMinimumWidth(1);
    subtitle_ =
        new PreviewLabel([dark] { return PreviewGlass::secondaryLabelColor(dark()); }, this);
    subtitle_->setFont(TarnixTypography::font(12.5, QFont::Normal));
    subtitle_->setAlignment(Qt::AlignCenter);
    subtitle_->setTextFormat(Qt::PlainText);
    detail_ = new PreviewLabel([dark] { return PreviewGlass::tertiaryLabelColor(dark()); }, this);
    detail_->setFont(TarnixTypography::font(11.5, QFont::Normal));
    detail_->setAlignment(Qt::AlignCenter);
    detail_->setWordWrap(true);
    detail_->setTextFormat(Qt::PlainText);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(24, 0, 24, 16);  // the stack sits 8 above the centre
    // Equal stretches above and below centre the stack in what the bottom margin of 16 leaves,
    // which lifts it by half of that.
    outer->addStretch(1);
    stack_ = new QVBoxLayout;
    stack_->setSpacing(6);
    stack_->addWidget(icon_, 0, Qt::AlignHCenter);
    stack_->addSpacing(4);  // 10 after the icon in all
    stack_->addWidget(title_);
    stack_->addWidget(subtitle_);
    stack_->addWidget(detail_);
    outer->addLayout(stack_);
    outer->addStretch(1);
    // Last, because it writes to the icon and to all three labels, which must exist by then.
    showEmpty();
}

QString CardHostView::formatBytes(std::uint64_t bytes) {
    return fileSizeText(bytes);
}

// Only the parts that are known are joined, so no separator is left over. With none of them the
// text is empty and setLine() hides the line.
QString CardHostView::formatDetail(const FileMeta& meta) {
    QStringList parts;
    if (meta.size) parts << formatBytes(*meta.size);
    if (meta.modified) parts << mediumDateShortTime(*meta.modified);
    if (meta.uti) parts << *meta.uti;
    return parts.join(QStringLiteral(" · "));
}

// The tint is worked out here, from the appearance at the time of the call, and the image is made
// at the widget's pixel ratio to stay sharp.
void CardHostView::setSymbol(std::string_view symbol, qreal pointSize, const QString& description) {
    const QImage image =
        symbolImage(symbol, QSizeF(pointSize, pointSize),
                    PreviewGlass::tertiaryLabelColor(appearance_.dark()), devicePixelRatioF());
    icon_->setPixmap(QPixmap::fromImage(image));
    // A fixed box a little larger than the symbol: 38 by 34 for a size of 26, 42 by 38 for 30. It
    // also undoes the 72 by 72 that showMeta() sets.
    icon_->setFixedSize(int(pointSize + 12), int(pointSize + 8));
    icon_->setAccessibleName(description);
}

void CardHostView::setTitle(const QString& text, TitleStyle style) {
    const bool quiet = style == TitleStyle::quiet;
    title_->setText(text);
    // Font and colour are both set for either style, as the same label serves every state and
    // would keep the last one's look.
    title_->setFont(quiet ? TarnixTypography::font(13, QFont::Medium)
                          : TarnixTypography::font(15, QFont::DemiBold));
    title_->color = [a = appearance_, quiet] {
        return quiet ? PreviewGlass::tertiaryLabelColor(a.dark())
                     : PreviewGlass::labelColor(a.dark());
    };
    // Assigning the colour function does not by itself repaint the label.
    title_->update();
}

void CardHostView::setLine(QLabel* label, const QString& text) {
    label->setText(text);
    label->setVisible(!text.isEmpty());
}

void CardHostView::showEmpty() {
    setSymbol("magnifyingglass", 26, QString());
    setTitle(QStringLiteral("Search files"), TitleStyle::quiet);
    setLine(subtitle_, QString());
    setLine(detail_, QString());
}

void CardHostView::showLoading(const QString& name) {
    setSymbol("hourglass", 26, QString());
    setTitle(QStringLiteral("Loading\u2026"), TitleStyle::quiet);
    setLine(subtitle_, name);
    setLine(detail_, QString());
}

void CardHostView::showMissing() {
    setSymbol("questionmark.folder", 30, QString());
    setTitle(QStringLiteral("File not found"), TitleStyle::strong);
    setLine(subtitle_, QString());
    setLine(detail_, QString());
}

void CardHostView::showMeta(const QString& path, const FileMeta& meta, const QString& reason) {
    // Made once and shared by later calls. The type is matched by the file's name alone, so
    // showing the card does not read the file's contents.
    static const QMimeDatabase db;
    const QMimeType type = db.mimeTypeForFile(path, QMimeDatabase::MatchExtension);
    // The type's own icon comes first, then the generic one for its kind, then a plain text icon
    // for a theme that has neither.
    QIcon icon = QIcon::fromTheme(type.iconName(), QIcon::fromTheme(type.genericIconName()));
    if (icon.isNull()) icon = QIcon::fromTheme(QStringLiteral("text-x-generic"));
    icon_->setPixmap(icon.pixmap(QSize(72, 72), devicePixelRatioF()));
    icon_->setFixedSize(72, 72);
    // Clears a description left by showMultiSelect(), which would otherwise still be read out for
    // a single file.
    icon_->setAccessibleName(QString());
    setTitle(meta.name, TitleStyle::strong);
    setLine(subtitle_, reason);
    setLine(detail_, formatDetail(meta));
}

void CardHostView::showMultiSelect(std::size_t count, std::uint64_t totalBytes) {
    setSymbol("doc.on.doc", 30, QStringLiteral("Multiple items"));
    setTitle(QStringLiteral("%1 items selected").arg(count), TitleStyle::strong);
    setLine(subtitle_, formatBytes(totalBytes));
    setLine(detail_, QStringLiteral("Batch actions apply to all selected items"));
}

}  // namespace tarnix::preview

#include "moc_card_host.cpp"
