/*
 * A read-only text view whose resource loads go through the `resource` callback and nowhere else.
 * It paints in one of two colour schemes: the appearance's ink, checked on each paint, or, once
 * usePageColours() has been called, a fixed black on white that no later appearance change alters.
 */
#include "preview/ui/local_text_browser.h"

#include <QImage>
#include <QTextDocument>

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
    QVariant loaded = resource ? resource(type, name) : QVariant();
    // A picture that may not or cannot load takes no room and shows no
    // broken-image mark.
    if (type == QTextDocument::ImageResource && loaded.value<QImage>().isNull()) {
        QImage empty(1, 1, QImage::Format_ARGB32_Premultiplied);
        empty.fill(Qt::transparent);
        return empty;
    }
    return loaded;
}

void LocalTextBrowser::usePageColours() {
    pageColours_ = true;
    QPalette pal = palette();
    pal.setColor(QPalette::Base, Qt::white);
    pal.setColor(QPalette::Text, Qt::black);
    pal.setColor(QPalette::Link, QColor(0x00, 0x00, 0xee));
    pal.setColor(QPalette::LinkVisited, QColor(0x55, 0x1a, 0x8b));
    setPalette(pal);
    // The constructor turned this off for a see-through view; page colours need the white Base
    // filled in.
    viewport()->setAutoFillBackground(true);
}

void LocalTextBrowser::paintEvent(QPaintEvent* event) {
    if (pageColours_) return QTextBrowser::paintEvent(event);
    const bool dark = appearance_.dark();
    const QColor text = PreviewGlass::labelColor(dark);
    // The palette's text colour tells which appearance was applied last. The palette is set only
    // when that differs, since setPalette() itself asks for another paint.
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

#include "moc_local_text_browser.cpp"
