// The documents of the preview's rendered views (Markdown, and HTML where
// no web engine shows it), built off the main thread and held to limits
// that keep showing them cheap.
//
// Making a QTextDocument from HTML costs time in the nesting of what it
// holds, and laying out a table costs time in its cells all at once, on the
// main thread, whenever the view's width changes: a file nested 100,000
// deep or a table of thousands of cells would hold the panel for minutes.
// So the HTML is made a document on a worker, and a page larger than
// kMaxHtmlUnits or with a table of more than kMaxTableCells is refused: the
// pane shows its source instead, with a notice saying why.
//
// A document loads only what its loader gives (QTextDocument's own loader
// would read local files named in the page): the pictures are loaded on the
// worker too, so the main thread decodes none.
#pragma once

#include <QString>
#include <QTextDocument>
#include <QUrl>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tarnix::preview {

class PreviewDocument final : public QTextDocument {
  public:
    // What a resource is, or an empty value for none. Called on the thread
    // that lays the document out or asks for the resource, once per name.
    using Loader = std::function<QVariant(int type, const QUrl& name)>;

    explicit PreviewDocument(Loader loader = nullptr, QObject* parent = nullptr);
    void setLoader(Loader loader) { loader_ = std::move(loader); }

  protected:
    // The loader's answer, kept for the name (even an empty one): nothing
    // is loaded twice, and nothing but through the loader.
    QVariant loadResource(int type, const QUrl& name) override;

  private:
    Loader loader_;
};

// Why a file is shown as its source instead of rendered.
enum class RenderRefusal { nested, table, size };

// The notice shown above the source.
QString refusalNotice(RenderRefusal refusal);

struct RichDocument {
    static constexpr qsizetype kMaxHtmlUnits = 4 * 1024 * 1024;
    static constexpr int kMaxTableCells = 1000;

    // None when refused or cancelled.
    std::unique_ptr<PreviewDocument> document;
    std::optional<RenderRefusal> refusal;
    // Where the pictures stand, in document positions.
    std::vector<int> pictures;

    // Any thread. `before` sets the document up before the HTML goes in
    // (style sheet, font), `after` once it is in (the root frame's margins);
    // either may be empty. `cancelled` is asked between the steps, and a
    // cancelled build gives nothing. The document belongs to the calling
    // thread.
    using Setup = std::function<void(QTextDocument&)>;
    static RichDocument build(const QString& html, const Setup& before, const Setup& after,
                              PreviewDocument::Loader loader,
                              const std::function<bool()>& cancelled);
};

}  // namespace tarnix::preview
