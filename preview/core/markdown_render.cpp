#include "preview/core/markdown_render.h"

#include <QDir>
#include <QFileInfo>

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>

#include <memory>
#include <vector>

#include "preview/core/cmark_handles.h"
#include "preview/core/file_readers.h"

namespace tarnix::preview {

namespace {

// Raw HTML becomes text the renderer escapes: an HTML block a code block
// (its lines kept), inline HTML a text run. The tree is changed only after
// the walk, since replacing a node would break the iterator.
void escapeRawHtml(cmark_node* document) {
    std::vector<cmark_node*> raw;
    {
        CmarkIter it(cmark_iter_new(document));
        for (cmark_event_type ev; (ev = cmark_iter_next(it.get())) != CMARK_EVENT_DONE;) {
            cmark_node* node = cmark_iter_get_node(it.get());
            const cmark_node_type type = cmark_node_get_type(node);
            if (ev == CMARK_EVENT_ENTER &&
                (type == CMARK_NODE_HTML_BLOCK || type == CMARK_NODE_HTML_INLINE))
                raw.push_back(node);
        }
    }
    for (cmark_node* node : raw) {
        const bool block = cmark_node_get_type(node) == CMARK_NODE_HTML_BLOCK;
        cmark_node* text = cmark_node_new(block ? CMARK_NODE_CODE_BLOCK : CMARK_NODE_TEXT);
        const char* literal = cmark_node_get_literal(node);
        cmark_node_set_literal(text, literal ? literal : "");
        cmark_node_replace(node, text);
        cmark_node_free(node);
    }
}

void replaceAll(QString& html, QLatin1String from, const QString& to) {
    html.replace(from, to);
}

QString cleanFolderPrefix(const QString& folder) {
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

}  // namespace

QString MarkdownRenderer::toHtml(const QString& markdown) {
    cmark_gfm_core_extensions_ensure_registered();
    // Never CMARK_OPT_UNSAFE: raw HTML and dangerous link schemes stay out.
    const int options = CMARK_OPT_DEFAULT | CMARK_OPT_FOOTNOTES;
    CmarkParser parser(cmark_parser_new(options));
    for (const char* name : {"table", "tasklist", "strikethrough", "autolink"})
        if (cmark_syntax_extension* ext = cmark_find_syntax_extension(name))
            cmark_parser_attach_syntax_extension(parser.get(), ext);
    const QByteArray utf8 = markdown.toUtf8();
    cmark_parser_feed(parser.get(), utf8.constData(), std::size_t(utf8.size()));
    CmarkNode document(cmark_parser_finish(parser.get()));
    if (!document) return {};
    escapeRawHtml(document.get());
    char* rendered = cmark_render_html(document.get(), options,
                                       cmark_parser_get_syntax_extensions(parser.get()));
    QString html = QString::fromUtf8(rendered);
    cmark_get_default_mem_allocator()->free(rendered);
    // The document shows no form controls: a task item takes the document's
    // own check-box marker in place of its bullet. Strikethrough is <s>
    // there, and the tables get their cell rules.
    replaceAll(html, QLatin1String("<li><input type=\"checkbox\" checked=\"\" disabled=\"\" /> "),
               QStringLiteral("<li class=\"checked\">"));
    replaceAll(html, QLatin1String("<li><input type=\"checkbox\" disabled=\"\" /> "),
               QStringLiteral("<li class=\"unchecked\">"));
    replaceAll(html, QLatin1String("<del>"), QStringLiteral("<s>"));
    replaceAll(html, QLatin1String("</del>"), QStringLiteral("</s>"));
    replaceAll(html, QLatin1String("<table>"),
               QStringLiteral("<table border=\"1\" cellspacing=\"0\" cellpadding=\"6\">"));
    return html;
}

namespace {

// The block quote markers (">", up to three spaces before each) that open
// a line, and where its content begins.
std::pair<int, qsizetype> quoteMarkers(QStringView line) {
    int depth = 0;
    qsizetype at = 0;
    for (;;) {
        qsizetype spaces = 0;
        while (spaces < 4 && at + spaces < line.size() && line[at + spaces] == u' ') ++spaces;
        if (spaces == 4 || at + spaces >= line.size() || line[at + spaces] != u'>') break;
        at += spaces + 1;
        if (at < line.size() && line[at] == u' ') ++at;
        ++depth;
    }
    return {depth, at};
}

// How deep a list item starting this line content sits (by its indent), or
// 0 when the content is no list item.
int listDepth(QStringView content) {
    qsizetype indent = 0, at = 0;
    for (; at < content.size() && (content[at] == u' ' || content[at] == u'\t'); ++at)
        indent += content[at] == u'\t' ? 4 : 1;
    qsizetype marker = at;
    if (marker < content.size() &&
        (content[marker] == u'-' || content[marker] == u'*' || content[marker] == u'+')) {
        ++marker;
    } else {
        while (marker < content.size() && marker - at < 9 && content[marker].isDigit()) ++marker;
        if (marker == at || marker >= content.size() ||
            (content[marker] != u'.' && content[marker] != u')'))
            return 0;
        ++marker;
    }
    if (marker < content.size() && content[marker] != u' ' && content[marker] != u'\t') return 0;
    return int(std::min<qsizetype>(indent / 2, 1 << 20)) + 1;
}

// The cells of a table's delimiter row ("| --- | :-: |"), or 0 when the
// content is none.
int delimiterCells(QStringView content) {
    const QStringView row = content.trimmed();
    int cells = 0;
    bool dash = false, inCell = false;
    for (qsizetype i = 0; i < row.size(); ++i) {
        const QChar c = row[i];
        if (c == u'|') {
            if (inCell) {
                if (!dash) return 0;
                ++cells;
            }
            inCell = false;
            dash = false;
        } else if (c == u'-') {
            inCell = true;
            dash = true;
        } else if (c == u':' || c == u' ' || c == u'\t') {
            inCell = inCell || c == u':';
        } else {
            return 0;
        }
    }
    if (inCell) {
        if (!dash) return 0;
        ++cells;
    }
    return row.contains(u'|') ? cells : 0;
}

}  // namespace

std::optional<RenderRefusal> MarkdownRenderer::refusal(const QString& markdown) {
    const QStringView text(markdown);
    int brackets = 0;      // open "[" of the paragraph
    int tableColumns = 0;  // of the table being read; 0: none
    qint64 tableCells = 0;
    for (qsizetype start = 0; start <= text.size();) {
        qsizetype end = text.indexOf(u'\n', start);
        if (end < 0) end = text.size();
        const QStringView line = text.sliced(start, end - start);
        start = end + 1;
        const auto [quotes, at] = quoteMarkers(line);
        const QStringView content = line.sliced(at);
        if (quotes + listDepth(content) > kMaxNesting) return RenderRefusal::nested;
        if (content.trimmed().isEmpty()) {
            brackets = 0;
            tableColumns = 0;
            continue;
        }
        for (qsizetype i = 0; i < content.size(); ++i) {
            if (content[i] == u'\\') {
                ++i;
            } else if (content[i] == u'[') {
                if (++brackets > kMaxNesting) return RenderRefusal::nested;
            } else if (content[i] == u']' && brackets > 0) {
                --brackets;
            }
        }
        if (tableColumns > 0) {
            tableCells += tableColumns;
        } else if (const int cells = delimiterCells(content); cells > 0) {
            if (cells > kMaxTableColumns) return RenderRefusal::table;
            tableColumns = cells;
            tableCells = 2 * qint64(cells);  // the header row and this one
        }
        if (tableCells > RichDocument::kMaxTableCells) return RenderRefusal::table;
    }
    return std::nullopt;
}

QUrl MarkdownImagePolicy::resolve(const QString& reference, const QUrl& markdownDirectory) {
    const QUrl ref(reference);
    if (!ref.isRelative() || markdownDirectory.isEmpty()) return ref;
    QUrl base = markdownDirectory;
    if (!base.path().endsWith(QLatin1Char('/'))) base.setPath(base.path() + QLatin1Char('/'));
    return base.resolved(ref);
}

std::optional<QUrl> MarkdownImagePolicy::allowedFileURL(const QUrl& url,
                                                        const QUrl& markdownDirectory) {
    if (url.scheme().compare(QLatin1String("file"), Qt::CaseInsensitive) != 0) return std::nullopt;
    const QString host = url.host();
    if (!host.isEmpty() && host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) != 0)
        return std::nullopt;
    if (!markdownDirectory.isLocalFile()) return std::nullopt;
    // Dot segments removed and links resolved on both sides, then a plain
    // prefix test against the folder with one trailing slash.
    const QString image =
        QFileInfo(QDir::cleanPath(url.path(QUrl::FullyDecoded))).canonicalFilePath();
    const QString folder =
        QFileInfo(QDir::cleanPath(markdownDirectory.path(QUrl::FullyDecoded))).canonicalFilePath();
    if (image.isEmpty() || folder.isEmpty()) return std::nullopt;
    if (!image.startsWith(cleanFolderPrefix(folder))) return std::nullopt;
    return QUrl::fromLocalFile(image);
}

std::optional<QImage> MarkdownImagePolicy::cappedImage(const QString& path) {
    return readers::decodeScaled(path, kMaxPixels);
}

bool isWebLink(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

}  // namespace tarnix::preview
