// The preview's code colouring on arbitrary text (UTF-8, or UTF-16 with
// lone surrogates) in one of the languages a file's extension names, or
// none (highlight.js then guesses): it must never crash or hang past its
// time budget, keep the text as it stands up to its cap, and give runs in
// order, without overlap, inside the text.
#include <cstddef>
#include <cstdint>
#include <optional>

#include "fuzz_qt_app.h"
#include "fuzz_text.h"
#include "preview/core/code_highlight.h"

using tarnix::fuzz::require;
using tarnix::preview::CodeHighlightService;
using tarnix::preview::StyledText;

// The JavaScript engine keeps its objects, and the strings and the loader's
// bridge object it holds, in a heap of its own that the leak checker does not
// search, and Qt's frames carry no unwind information: what that heap holds
// reads as leaked.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libQt6Qml.so\nleak:QArrayData::\nleak:HighlightJs::Worker::run\n";
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    static const char16_t* const kLanguages[] = {
        u"cpp",  u"python", u"javascript", u"typescript", u"json", u"xml",  u"markdown", u"bash",
        u"sql",  u"rust",   u"go",         u"css",        u"yaml", u"ini",  u"diff",     u"php",
        u"ruby", u"java",   u"kotlin",     u"swift",      u"lua",  u"perl", u"makefile", u"latex"};
    constexpr std::size_t kCount = sizeof kLanguages / sizeof kLanguages[0];
    // The first byte: the language (or none), the reading of the rest, the theme.
    const std::uint8_t pick = data[0];
    const std::optional<QString> language =
        (pick & 0x1F) < kCount ? std::optional(QString::fromUtf16(kLanguages[pick & 0x1F]))
                               : std::nullopt;
    const QString text = pick & 0x40 ? tarnix::fuzz::utf16Text(data + 1, size - 1)
                                     : QString::fromUtf8(reinterpret_cast<const char*>(data + 1),
                                                         qsizetype(size - 1));
    const StyledText styled = CodeHighlightService::highlight(text, language, pick & 0x80);
    require(styled.text.size() <= CodeHighlightService::kResultLimit);
    require(text.startsWith(styled.text));
    qsizetype end = 0;
    for (const auto& run : styled.runs) {
        require(run.start >= end && run.length > 0);
        end = run.start + run.length;
        require(end <= styled.text.size());
    }
    return 0;
}
