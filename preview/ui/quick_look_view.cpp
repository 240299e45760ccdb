/*
 * Shows the icon and facts of a file at once, then swaps in a thumbnail made on a worker thread.
 * Each show() first goes through clear(), which raises a generation counter; the worker's result
 * carries the count it started with and is dropped on the main thread if that no longer matches.
 * An accepted thumbnail is kept whole and fitted to the label again at each resize.
 */
#include "preview/ui/quick_look_view.h"

#include <QApplication>
#include <QIcon>
#include <QMimeDatabase>
#include <QPointer>
#include <QVBoxLayout>

#include "preview/core/quick_look_facts.h"
#include "preview/ui/tarnix_typography.h"

namespace tarnix::preview {

QuickLookView::QuickLookView(PreviewAppearance appearance, QWidget* parent)
    : QWidget(parent), appearance_(std::move(appearance)) {
    // With one thread, jobs queue up and run in turn; one overtaken by a newer file still runs,
    // and only its result is ignored.
    pool_.setMaxThreadCount(1);
    // The labels get functions, not colours, so the dark state is read whenever they ask.
    auto dark = [a = appearance_] { return a.dark(); };
    picture_ = new QLabel(this);
    picture_->setAlignment(Qt::AlignCenter);
    // With its size hint ignored, the pixmap cannot hold the layout open, so the view can shrink
    // below the current picture.
    picture_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    name_ = new PreviewLabel([dark] { return PreviewGlass::labelColor(dark()); }, this);
    name_->setFont(TarnixTypography::font(15, QFont::DemiBold));
    kind_ = new PreviewLabel([dark] { return PreviewGlass::secondaryLabelColor(dark()); }, this);
    kind_->setFont(TarnixTypography::font(12.5, QFont::Normal));
    size_ = new PreviewLabel([dark] { return PreviewGlass::tertiaryLabelColor(dark()); }, this);
    size_->setFont(TarnixTypography::font(11.5, QFont::Normal));
    for (QLabel* label :
         {static_cast<QLabel*>(name_), static_cast<QLabel*>(kind_), static_cast<QLabel*>(size_)}) {
        label->setAlignment(Qt::AlignCenter);
        // Plain text keeps a file name such as "<b>x</b>.txt" from being drawn as markup.
        label->setTextFormat(Qt::PlainText);
        label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    }
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(6);
    layout->addStretch(1);
    layout->addWidget(picture_, 4);
    layout->addSpacing(6);
    layout->addWidget(name_);
    layout->addWidget(kind_);
    layout->addWidget(size_);
    layout->addStretch(1);
    setAccessibleName(QStringLiteral("Quick Look"));
}

QuickLookView::~QuickLookView() {
    ++generation_;
    // Waits for the running job; a result already queued to the application then finds the
    // QPointer null.
    pool_.waitForDone();
}

void QuickLookView::clear() {
    ++generation_;
    path_.clear();
    thumbnail_ = {};
    hasThumbnail_ = false;
    picture_->clear();
    name_->clear();
    kind_->clear();
    size_->clear();
}

void QuickLookView::show(const QString& path) {
    clear();
    path_ = path;
    const QuickLookFacts facts = quickLookFacts(path);
    name_->setText(facts.name);
    kind_->setText(facts.kind);
    size_->setText(facts.size);
    size_->setVisible(!facts.size.isEmpty());
    setAccessibleDescription(
        QStringList{facts.name, facts.kind, facts.size}.join(QStringLiteral(", ")));
    showIcon();
    const std::uint64_t generation = generation_;
    QPointer<QuickLookView> self(this);
    pool_.start([self, generation, path] {
        std::optional<QImage> image = quickLookThumbnail(path, kThumbnailPixels);
        // Queued to the application, not the view, because the view may be gone by the time the
        // worker finishes.
        QMetaObject::invokeMethod(
            qApp,
            [self, generation, image = std::move(image)] {
                if (!self || self->generation_ != generation) return;
                if (image) self->showThumbnail(*image);
                Q_EMIT self->thumbnailDone();
            },
            Qt::QueuedConnection);
    });
}

void QuickLookView::showIcon() {
    static const QMimeDatabase db;
    // Matching by extension alone keeps file contents from being read on the main thread.
    const QMimeType type = db.mimeTypeForFile(path_, QMimeDatabase::MatchExtension);
    QIcon icon = QIcon::fromTheme(type.iconName(), QIcon::fromTheme(type.genericIconName()));
    if (icon.isNull()) icon = QIcon::fromTheme(QStringLiteral("text-x-generic"));
    picture_->setPixmap(icon.pixmap(QSize(128, 128), devicePixelRatioF()));
    picture_->setMaximumHeight(144);  // the icon and the facts stay together in the middle
}

void QuickLookView::showThumbnail(const QImage& image) {
    thumbnail_ = image;
    hasThumbnail_ = true;
    picture_->setMaximumHeight(QWIDGETSIZE_MAX);
    resizeEvent(nullptr);
}

void QuickLookView::resizeEvent(QResizeEvent* event) {
    if (event) QWidget::resizeEvent(event);
    if (!hasThumbnail_) return;
    const qreal dpr = devicePixelRatioF();
    // Device pixels: a 200x200 label at ratio 2 gives a 400x400 box, so a 512x256 image becomes
    // 400x200 and is drawn 200x100. Smaller images are not enlarged.
    const QSize box = picture_->size() * dpr;
    if (box.isEmpty()) return;
    // Starts from the full thumbnail each time, so growing after a shrink loses no detail.
    QImage fitted = thumbnail_;
    if (fitted.width() > box.width() || fitted.height() > box.height())
        fitted = fitted.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QPixmap pixmap = QPixmap::fromImage(fitted);
    pixmap.setDevicePixelRatio(dpr);
    picture_->setPixmap(pixmap);
}

}  // namespace tarnix::preview

#include "moc_quick_look_view.cpp"
