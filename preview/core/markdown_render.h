// Markdown for the preview: GitHub-flavoured Markdown parsed by cmark-gfm
// (tables, task lists, strikethrough, autolinks) and rendered as the HTML
// subset a QTextDocument shows, plus the rules that keep the rendered view
// local: which images may load, how big they are decoded, which links leave
// the program.
//
// Raw HTML in the Markdown is never passed through: it is turned into plain
// text before rendering, so it shows escaped, as written. Keeps no state;
// the image functions read files and may run on any thread.
#pragma once

#include <QImage>
#include <QString>
#include <QUrl>

#include <optional>

#include "preview/core/rich_document.h"

namespace tarnix::preview {

struct MarkdownRenderer {
    MarkdownRenderer() = delete;

    // Deeper quotes, lists and brackets, and larger tables, are shown as
    // source: no README comes near them, and cmark-gfm's tables and the
    // document's import of nesting cost time far beyond their size.
    static constexpr int kMaxNesting = 64;
    static constexpr int kMaxTableColumns = 64;

    // Why the text is shown as its source rather than rendered, found in one
    // pass over it before anything is parsed; none when it may be rendered.
    static std::optional<RenderRefusal> refusal(const QString& markdown);

    // The Markdown text as HTML for QTextDocument. Task items are list
    // items of the class "checked" or "unchecked" (the document's own
    // check-box markers), since the document has no form controls.
    static QString toHtml(const QString& markdown);
};

struct MarkdownImagePolicy {
    MarkdownImagePolicy() = delete;

    // Longest side, in pixels, an image is decoded to.
    static constexpr int kMaxPixels = 4096;

    // The file to load for an image reference already made absolute, or
    // none: only file URLs (no host, or "localhost") whose resolved path
    // lies inside the resolved Markdown folder. Links are resolved on both
    // sides, so a link inside the folder pointing out of it is refused.
    static std::optional<QUrl> allowedFileURL(const QUrl& url, const QUrl& markdownDirectory);

    // The image at `path`, decoded with its orientation applied and at most
    // kMaxPixels on its longest side; none when it is not a readable image.
    // Only a regular file is opened.
    static std::optional<QImage> cappedImage(const QString& path);

    // `reference` (as written in the Markdown) made absolute against the
    // folder: a relative reference becomes a file URL in it.
    static QUrl resolve(const QString& reference, const QUrl& markdownDirectory);
};

// Whether a clicked link leaves for the browser: "http" and "https" in any
// letter case. Every other link (mail, files, relative, anchors) does nothing.
bool isWebLink(const QUrl& url);

}  // namespace tarnix::preview
