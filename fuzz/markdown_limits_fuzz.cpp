// The preview's Markdown limits on arbitrary text (deep quotes, lists and
// brackets, tables of any width, bytes that are no UTF-8): the one pass
// that decides whether a file is rendered must never crash or hang, and
// what it lets through cmark-gfm renders.
#include <cstddef>
#include <cstdint>

#include "preview/core/markdown_render.h"

using namespace tarnix::preview;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    if (!MarkdownRenderer::refusal(text)) (void)MarkdownRenderer::toHtml(text);
    return 0;
}
