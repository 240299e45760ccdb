// The preview's Markdown on arbitrary text (GitHub's extensions, raw HTML,
// links and pictures of any form, deep quotes, lists and brackets, tables of
// any width, bytes that are no UTF-8): the one pass that decides whether a
// file is rendered and cmark-gfm on what it lets through must never crash or
// hang, and no raw HTML of the file passes into what the view shows, only the
// tags the renderer itself writes. A picture's reference, made absolute against the
// file's folder, is allowed only when it resolves to a file inside that
// folder, links followed.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>

#include <unistd.h>

#include "fuzz_qt_app.h"
#include "preview/core/markdown_render.h"

using tarnix::fuzz::require;
using tarnix::preview::MarkdownImagePolicy;
using tarnix::preview::MarkdownRenderer;

namespace {

// Every tag the HTML holds is one the renderer writes.
void checkTags(const QString& html) {
    static const std::set<QString> kTags = {
        u"p"_qs,    u"h1"_qs, u"h2"_qs,      u"h3"_qs,    u"h4"_qs,         u"h5"_qs,
        u"h6"_qs,   u"ul"_qs, u"ol"_qs,      u"li"_qs,    u"blockquote"_qs, u"pre"_qs,
        u"code"_qs, u"em"_qs, u"strong"_qs,  u"s"_qs,     u"a"_qs,          u"img"_qs,
        u"hr"_qs,   u"br"_qs, u"table"_qs,   u"thead"_qs, u"tbody"_qs,      u"tr"_qs,
        u"th"_qs,   u"td"_qs, u"section"_qs, u"sup"_qs,   u"div"_qs,        u"input"_qs};
    for (qsizetype at = html.indexOf(u'<'); at >= 0; at = html.indexOf(u'<', at + 1)) {
        qsizetype i = at + 1;
        if (i < html.size() && html[i] == u'/') ++i;
        const qsizetype start = i;
        while (i < html.size() && html[i].isLetterOrNumber() && html[i].unicode() < 128) ++i;
        require(i > start);  // a lone "<" of the text is written as &lt;
        require(kTags.contains(html.mid(start, i - start).toLower()));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    if (!MarkdownRenderer::refusal(text)) checkTags(MarkdownRenderer::toHtml(text));

    // The file's folder holds a picture and a link out of it.
    static const QString folder = [] {
        const QString f = QString::fromStdString(tarnix::fuzz::freshScratchFolder("notes"));
        QFile(f + u"/inside.png"_qs).open(QIODevice::WriteOnly);
        require(::symlink("/etc/hostname", (f + u"/outside.png"_qs).toUtf8().constData()) == 0);
        return QDir(f).canonicalPath();
    }();
    const QUrl directory = QUrl::fromLocalFile(folder);
    const QString reference = text.left(text.indexOf(u'\n'));
    const QUrl resolved = MarkdownImagePolicy::resolve(reference, directory);
    if (const std::optional<QUrl> allowed =
            MarkdownImagePolicy::allowedFileURL(resolved, directory))
        require(allowed->isLocalFile() && allowed->toLocalFile().startsWith(folder + u'/') &&
                QFileInfo(allowed->toLocalFile()).canonicalFilePath() == allowed->toLocalFile());
    return 0;
}
