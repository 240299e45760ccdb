#include "preview/ui/local_text_browser.h"

namespace tarnix::preview {

LocalTextBrowser::LocalTextBrowser(PreviewAppearance appearance, QWidget* parent)
    : QTextBrowser(parent), appearance_(std::move(appearance)) {
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setReadOnly(true);
    setFrameShape(QFrame::NoFrame);
    setUndoRedoEnabled(false);
    setTextInteractionFlags(Qt::TextBrowserInteraction);
    viewport()->setAutoFillBackground(false);
    setAttribute(Qt::WA_TranslucentBackground);
}

QVariant LocalTextBrowser::loadResource(int type, const QUrl& name) {
    // Never the base class: it would read files and follow the source.
    return resource ? resource(type, name) : QVariant();
}

void LocalTextBrowser::paintEvent(QPaintEvent* event) {
    const bool dark = appearance_.dark();
    const QColor text = PreviewGlass::labelColor(dark);
    if (palette().color(QPalette::Text) != text) {
        QPalette pal = palette();
        pal.setColor(QPalette::Base, Qt::transparent);
        pal.setColor(QPalette::Text, text);
        pal.setColor(QPalette::Link, dark ? QColor(0x58, 0xa6, 0xff) : QColor(0x09, 0x69, 0xda));
        pal.setColor(QPalette::LinkVisited, pal.color(QPalette::Link));
        setPalette(pal);
        styleScrollers(this, dark);
    }
    QTextBrowser::paintEvent(event);
}

}  // namespace tarnix::preview
