/*
 * Answers two questions about a file extension by linear search through constant arrays: whether
 * it belongs to a set, and which colouring language it has. PreviewTextExtensions::contains picks
 * an array through members() and compares exactly, so its caller must pass lower case, while
 * PreviewLanguage lower-cases its argument itself. isCodeExtension joins the two: it takes an
 * extension that has a language, then rules out the Markdown and HTML sets.
 */
#include "preview/core/preview_extensions.h"

#include <algorithm>
#include <array>
#include <span>
#include <utility>

namespace tarnix::preview {

namespace {

using namespace std::string_view_literals;

constexpr std::array kPlain = {"txt"sv, "text"sv, "log"sv,  "csv"sv, "tsv"sv,
                               "ini"sv, "cfg"sv,  "conf"sv, "env"sv, "gitignore"sv};
constexpr std::array kMarkdown = {"md"sv, "markdown"sv, "mdown"sv, "mdx"sv};
constexpr std::array kHtml = {"html"sv, "htm"sv, "xhtml"sv};
constexpr std::array kOffice = {"doc"sv,   "docx"sv,    "xls"sv, "xlsx"sv, "ppt"sv, "pptx"sv,
                                "pages"sv, "numbers"sv, "key"sv, "rtf"sv,  "rtfd"sv};
// Each of these is in kOffice too, so an extension can belong to two sets at once.
constexpr std::array kOfficePackages = {"pages"sv, "numbers"sv, "key"sv, "rtfd"sv};
constexpr std::array kVideo = {"mp4"sv, "mov"sv, "m4v"sv, "avi"sv, "mkv"sv, "mpeg"sv, "mpg"sv};
constexpr std::array kAudio = {"mp3"sv, "m4a"sv, "aac"sv, "wav"sv, "aiff"sv, "flac"sv, "caf"sv};
constexpr std::array kArchive = {"zip"sv, "tar"sv, "gz"sv,  "tgz"sv, "bz2"sv,
                                 "xz"sv,  "7z"sv,  "rar"sv, "dmg"sv, "iso"sv};
constexpr std::array kImage = {"png"sv,  "jpg"sv,  "jpeg"sv, "gif"sv,  "webp"sv, "tif"sv,
                               "tiff"sv, "bmp"sv,  "heic"sv, "heif"sv, "ico"sv,  "icns"sv,
                               "svg"sv,  "svgz"sv, "dng"sv,  "cr2"sv,  "cr3"sv,  "nef"sv,
                               "arw"sv,  "raf"sv,  "orf"sv,  "rw2"sv};

// Several extensions share a language, but each extension has one row, so the order of the rows
// does not affect the result. The Markdown rows give id("md") a language even though
// isCodeExtension("md") is false.
constexpr std::pair<std::string_view, std::string_view> kLanguages[] = {
    {"swift", "swift"},
    {"m", "objectivec"},
    {"mm", "objectivec"},
    {"h", "c"},
    {"c", "c"},
    {"cc", "cpp"},
    {"cpp", "cpp"},
    {"cxx", "cpp"},
    {"hpp", "cpp"},
    {"rs", "rust"},
    {"go", "go"},
    {"py", "python"},
    {"js", "javascript"},
    {"mjs", "javascript"},
    {"cjs", "javascript"},
    {"jsx", "javascript"},
    {"ts", "typescript"},
    {"tsx", "typescript"},
    {"json", "json"},
    {"xml", "xml"},
    {"plist", "xml"},
    {"yml", "yaml"},
    {"yaml", "yaml"},
    {"toml", "ini"},
    {"sh", "bash"},
    {"zsh", "bash"},
    {"bash", "bash"},
    {"rb", "ruby"},
    {"java", "java"},
    {"kt", "kotlin"},
    {"cs", "csharp"},
    {"css", "css"},
    {"scss", "css"},
    {"sql", "sql"},
    {"zig", "zig"},
    {"md", "markdown"},
    {"markdown", "markdown"},
    {"mdown", "markdown"},
    {"mdx", "markdown"},
};

// The span points into arrays of static storage, so it stays valid after the return. A new
// enumerator needs a case here, or its set reads as empty.
std::span<const std::string_view> members(ExtensionSet set) {
    switch (set) {
        case ExtensionSet::plain:
            return kPlain;
        case ExtensionSet::markdown:
            return kMarkdown;
        case ExtensionSet::html:
            return kHtml;
        case ExtensionSet::office:
            return kOffice;
        case ExtensionSet::officePackages:
            return kOfficePackages;
        case ExtensionSet::video:
            return kVideo;
        case ExtensionSet::audio:
            return kAudio;
        case ExtensionSet::archive:
            return kArchive;
        case ExtensionSet::image:
            return kImage;
    }
    return {};
}

}  // namespace

bool PreviewTextExtensions::contains(ExtensionSet set, std::string_view ext) {
    const auto m = members(set);
    return std::find(m.begin(), m.end(), ext) != m.end();
}

bool PreviewTextExtensions::contains(ExtensionSet set, const QString& ext) {
    // The view below borrows these bytes, so the array has to live until the search returns.
    const QByteArray bytes = ext.toUtf8();
    return contains(set, std::string_view(bytes.constData(), std::size_t(bytes.size())));
}

std::optional<QString> PreviewLanguage::id(const QString& extension) {
    const QByteArray lower = extension.toLower().toUtf8();
    const std::string_view ext(lower.constData(), std::size_t(lower.size()));
    // The whole extension must match: "H" was lowered to "h" and gives "c", while "hxx" has no row
    // and gives none.
    for (const auto& [e, language] : kLanguages)
        if (e == ext) return QString::fromLatin1(language.data(), qsizetype(language.size()));
    return std::nullopt;
}

bool PreviewLanguage::isCodeExtension(const QString& extension) {
    // contains compares exactly, so the lowering has to come first: "MD" becomes "md", has a
    // language, and is then refused as Markdown.
    const QString ext = extension.toLower();
    return id(ext) && !PreviewTextExtensions::contains(ExtensionSet::markdown, ext) &&
           !PreviewTextExtensions::contains(ExtensionSet::html, ext);
}

}  // namespace tarnix::preview
