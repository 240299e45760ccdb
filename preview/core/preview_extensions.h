// The extension sets the classifier decides by, and the extension-to-language
// table that makes a file count as code. Extensions are lower-case, without
// the dot. The sets are constant and shared read-only by every thread.
#pragma once

#include <QString>

#include <optional>
#include <string_view>

namespace tarnix::preview {

enum class ExtensionSet {
    plain,
    markdown,
    html,
    office,
    officePackages,
    video,
    audio,
    archive,
    image
};

struct PreviewTextExtensions {
    PreviewTextExtensions() = delete;
    // Whether the lower-case extension `ext` belongs to the set.
    static bool contains(ExtensionSet set, std::string_view ext);
    static bool contains(ExtensionSet set, const QString& ext);
};

struct PreviewLanguage {
    PreviewLanguage() = delete;
    // The colouring language of an extension (lower-cased first), or none.
    static std::optional<QString> id(const QString& extension);
    // The extension has a language and is neither Markdown nor HTML.
    static bool isCodeExtension(const QString& extension);
};

}  // namespace tarnix::preview
