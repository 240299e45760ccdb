#include "preview/core/rich_document.h"

#include <QImage>
#include <QTextBlock>
#include <QTextFrame>
#include <QTextTable>

namespace tarnix::preview {

PreviewDocument::PreviewDocument(Loader loader, QObject* parent)
    : QTextDocument(parent), loader_(std::move(loader)) {}

QVariant PreviewDocument::loadResource(int type, const QUrl& name) {
    QVariant resource = loader_ ? loader_(type, name) : QVariant();
    // An empty answer is kept too (as an empty picture), so it is not asked
    // again at every layout.
    if (!resource.isValid() && type == QTextDocument::ImageResource) resource = QImage();
    addResource(type, name, resource);
    return resource;
}

QString refusalNotice(RenderRefusal refusal) {
    switch (refusal) {
        case RenderRefusal::nested:
            return QStringLiteral("Shown as source — nested too deeply to render");
        case RenderRefusal::table:
            return QStringLiteral("Shown as source — a table too large to render");
        case RenderRefusal::size:
            break;
    }
    return QStringLiteral("Shown as source — too large to render");
}

namespace {

// Whether a table of the document has more cells than a view lays out at
// once without holding the main thread. Tables inside tables are looked at
// too, without recursion.
bool holdsLargeTable(QTextDocument& document) {
    std::vector<QTextFrame*> frames{document.rootFrame()};
    while (!frames.empty()) {
        QTextFrame* frame = frames.back();
        frames.pop_back();
        if (const auto* table = qobject_cast<QTextTable*>(frame);
            table && qint64(table->rows()) * table->columns() > RichDocument::kMaxTableCells)
            return true;
        const QList<QTextFrame*> inside = frame->childFrames();
        frames.insert(frames.end(), inside.begin(), inside.end());
    }
    return false;
}

}  // namespace

RichDocument RichDocument::build(const QString& html, const Setup& before, const Setup& after,
                                 PreviewDocument::Loader loader,
                                 const std::function<bool()>& cancelled) {
    RichDocument out;
    if (html.size() > kMaxHtmlUnits) {
        out.refusal = RenderRefusal::size;
        return out;
    }
    auto document = std::make_unique<PreviewDocument>(std::move(loader));
    document->setUndoRedoEnabled(false);
    if (before) before(*document);
    if (cancelled()) return out;
    document->setHtml(html);
    if (cancelled()) return out;
    if (after) after(*document);
    if (holdsLargeTable(*document)) {
        out.refusal = RenderRefusal::table;
        return out;
    }
    // Every picture is loaded here, once per name, so laying the document
    // out later decodes nothing.
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid() || !fragment.charFormat().isImageFormat()) continue;
            out.pictures.push_back(fragment.position());
            (void)document->resource(QTextDocument::ImageResource,
                                     QUrl(fragment.charFormat().toImageFormat().name()));
        }
        if (cancelled()) return out;
    }
    out.document = std::move(document);
    return out;
}

}  // namespace tarnix::preview
