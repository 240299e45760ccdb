// The transcript's light Markdown: a block pass of its own (code fences and
// headings) and an inline pass per line through cmark-gfm. A line reaches
// the parser alone, its leading and trailing white space kept aside, so the
// parser only ever sees one paragraph; where the line would open a block
// (a list item, a quote, a rule, a link definition) its marker is escaped.
#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>

#include <memory>

#include "assist/sources/text_units.h"
#include "assist/transcript/transcript_renderer.h"
#include "preview/core/cmark_handles.h"
#include "preview/core/markdown_render.h"

namespace tarnix::assist {

namespace {

using Font = TranscriptFont;
using Color = TranscriptColor;

using Document = preview::CmarkNode;

TranscriptRun bodyRun(const QString& text) {
    return TranscriptRun{text, Font::body, Color::label, {}, {}, false, false};
}

// One line parsed as Markdown, or none when the parser made anything but a
// single paragraph of it.
Document paragraphOf(const QByteArray& utf8) {
    cmark_gfm_core_extensions_ensure_registered();
    // Never CMARK_OPT_UNSAFE; no smart punctuation: the model's characters stay.
    preview::CmarkParser parser(cmark_parser_new(CMARK_OPT_DEFAULT));
    if (cmark_syntax_extension* strike = cmark_find_syntax_extension("strikethrough"))
        cmark_parser_attach_syntax_extension(parser.get(), strike);
    cmark_parser_feed(parser.get(), utf8.constData(), std::size_t(utf8.size()));
    Document document(cmark_parser_finish(parser.get()));
    if (!document) return nullptr;
    cmark_node* first = cmark_node_first_child(document.get());
    if (first == nullptr || cmark_node_next(first) != nullptr ||
        cmark_node_get_type(first) != CMARK_NODE_PARAGRAPH)
        return nullptr;
    return document;
}

// The line with the marker that would make it a block escaped: the
// delimiter of "1." or "1)", else a leading punctuation character.
QString escapedMarker(const QString& line) {
    qsizetype digits = 0;
    while (digits < line.size() && digits < 10 && line[digits] >= u'0' && line[digits] <= u'9')
        ++digits;
    if (digits > 0 && digits < line.size() && (line[digits] == u'.' || line[digits] == u')'))
        return line.first(digits) + u'\\' + line.sliced(digits);
    if (!line.isEmpty() && line[0].unicode() < 0x80 && line[0].isPunct()) return u'\\' + line;
    return line;
}

// Nothing in the line that the inline parser would read as markup, and
// nothing at its start that opens a block.
bool isPlainLine(QStringView line) {
    static constexpr QStringView kOpeners = u"#>-+*=_~|<[`0123456789";
    if (kOpeners.contains(line[0])) return false;
    for (const QChar c : line) {
        switch (c.unicode()) {
            case u'*':
            case u'_':
            case u'`':
            case u'~':
            case u'<':
            case u'&':
            case u'\\':
            case u'\r':
                return false;
            default:
                break;
        }
    }
    return !line.contains(u"](");
}

QString hostOf(const QString& url) {
    const QString host = QUrl(url).host();
    return host.isEmpty() ? url : host;
}

}  // namespace

TranscriptText AssistTranscriptRenderer::inlineLine(const QString& line) {
    qsizetype from = 0;
    qsizetype to = line.size();
    while (from < to && (line[from] == u' ' || line[from] == u'\t')) ++from;
    while (to > from && (line[to - 1] == u' ' || line[to - 1] == u'\t' || line[to - 1] == u'\r'))
        --to;
    const QString body = line.sliced(from, to - from);
    TranscriptText out;
    out.append(bodyRun(line.first(from)));
    if (body.isEmpty() || isPlainLine(body)) {
        out.append(bodyRun(body));
        out.append(bodyRun(line.sliced(to)));
        return out;
    }
    Document document = paragraphOf(body.toUtf8());
    if (!document) document = paragraphOf(escapedMarker(body).toUtf8());
    if (!document) return TranscriptText(bodyRun(line));

    int emphasis = 0;
    int strong = 0;
    int strike = 0;
    std::vector<QString> links;  // the destinations of the links around a node
    preview::CmarkIter it(cmark_iter_new(document.get()));
    for (cmark_event_type ev; (ev = cmark_iter_next(it.get())) != CMARK_EVENT_DONE;) {
        cmark_node* node = cmark_iter_get_node(it.get());
        const int step = ev == CMARK_EVENT_ENTER ? 1 : -1;
        const cmark_node_type type = cmark_node_get_type(node);
        switch (type) {
            case CMARK_NODE_EMPH:
                emphasis += step;
                continue;
            case CMARK_NODE_STRONG:
                strong += step;
                continue;
            case CMARK_NODE_LINK:
                if (step > 0) {
                    const char* url = cmark_node_get_url(node);
                    links.push_back(QString::fromUtf8(url ? url : ""));
                } else if (!links.empty()) {
                    links.pop_back();
                }
                continue;
            case CMARK_NODE_TEXT:
            case CMARK_NODE_CODE:
            case CMARK_NODE_HTML_INLINE:
            case CMARK_NODE_SOFTBREAK:
            case CMARK_NODE_LINEBREAK:
                break;
            default:
                if (qstrcmp(cmark_node_get_type_string(node), "strikethrough") == 0) strike += step;
                continue;
        }
        TranscriptRun run;
        if (type == CMARK_NODE_SOFTBREAK || type == CMARK_NODE_LINEBREAK) {
            run.text = QStringLiteral("\n");
        } else {
            const char* literal = cmark_node_get_literal(node);
            run.text = QString::fromUtf8(literal ? literal : "");
        }
        if (type == CMARK_NODE_CODE)
            run.font = Font::code;
        else if (emphasis > 0)
            run.font = strong > 0 ? Font::strongEmphasis : Font::emphasis;
        else
            run.font = strong > 0 ? Font::strong : Font::body;
        if (!links.empty() && preview::isWebLink(QUrl(links.back()))) {
            run.link = links.back();
            run.toolTip = QStringLiteral("Opens ") + hostOf(links.back()) +
                          QStringLiteral(" in your browser (a link written by the model)");
        }
        run.strikeThrough = strike > 0;
        out.append(std::move(run));
    }
    out.append(bodyRun(line.sliced(to)));
    return out;
}

TranscriptText AssistTranscriptRenderer::markdown(const QString& text) {
    TranscriptText out;
    bool code = false;
    qsizetype start = 0;
    while (start <= text.size()) {
        const qsizetype newline = text.indexOf(u'\n', start);
        const qsizetype end = newline < 0 ? text.size() : newline;
        const QString line = text.sliced(start, end - start);
        const QString lineBreak = newline < 0 ? QString() : QStringLiteral("\n");
        start = end + 1;

        qsizetype indent = 0;
        while (indent < line.size() && (line[indent] == u' ' || line[indent] == u'\t')) ++indent;
        if (QStringView(line).sliced(indent).startsWith(u"```")) {
            code = !code;
        } else if (code) {
            out.append(plain(line + lineBreak, Font::code, Color::label));
        } else if (qsizetype marker = 0; [&] {
                       while (marker < line.size() && marker < 7 && line[marker] == u'#') ++marker;
                       return marker >= 1 && marker <= 6 && marker < line.size() &&
                              u_isUWhiteSpace(line[marker].unicode());
                   }()) {
            qsizetype rest = marker;
            while (rest < line.size() && u_isUWhiteSpace(line[rest].unicode())) ++rest;
            out.append(plain(line.sliced(rest) + lineBreak, Font::heading, Color::label));
        } else {
            out.append(inlineLine(line));
            out.append(plain(lineBreak, Font::body, Color::label));
        }
        if (newline < 0) break;
    }
    return out;
}

}  // namespace tarnix::assist
