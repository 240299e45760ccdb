#include "preview/ui/clipboard_text_preview.h"

#include <QPainter>
#include <QScrollBar>
#include <QVBoxLayout>

#include "preview/ui/tarnix_typography.h"
#include "preview/ui/text_host.h"

namespace tarnix::preview {

ClipboardTextPreview::ClipboardTextPreview(PreviewAppearance appearance, QWidget* parent)
    : QWidget(parent), appearance_(std::move(appearance)) {
    // The preview's text view (its ink follows the appearance, a copy
    // leaves out the pieces' breaks), in the card's proportional font.
    auto* view = new PreviewTextView(appearance_, this);
    view->pieces = &pieces_;
    textView_ = view;
    textView_->setFont(TarnixTypography::font(13, QFont::Normal));
    textView_->document()->setDocumentMargin(0);
    textView_->setAccessibleName(QStringLiteral("Clipboard preview"));
    auto* layout = new QVBoxLayout(this);
    // The text sits 16 inside the sides and 14 inside the top and bottom.
    layout->setContentsMargins(16, 14, 16, 14);
    layout->addWidget(textView_);
    hide();
}

void ClipboardTextPreview::showText(const QString& text) {
    // A long line is laid out in pieces, so the panel never waits on it.
    pieces_ = LinePieces(text);
    textView_->setPlainText(pieces_.shown());
    textView_->verticalScrollBar()->setValue(0);
    show();
}

void ClipboardTextPreview::clear() {
    pieces_ = LinePieces();
    textView_->clear();
    hide();
}

QString ClipboardTextPreview::text() const {
    return pieces_.source();
}

void ClipboardTextPreview::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), PreviewGlass::cardFill().resolved(appearance_.dark()));
}

}  // namespace tarnix::preview

#include "moc_clipboard_text_preview.cpp"
