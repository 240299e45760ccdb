/*
 * Turns the settings, the roots and the optional content policy into one compact JSON object
 * followed by a line feed. Extensions are normalized, and exclusion paths are expanded or
 * standardized against `home`, before they go into the object. Serialization comes last, because
 * encoding and length can be judged only on the finished object; failing either gives no line at
 * all rather than a shortened one.
 */
#include "supervisor/helper_policy.h"

#include <QString>

#include <nlohmann/json.hpp>

#include "settings/user_paths.h"

namespace tarnix::shell {

std::string normalizedExtension(std::string_view extension) {
    QString e = QString::fromUtf8(extension.data(), static_cast<qsizetype>(extension.size()))
                    .trimmed()
                    .toLower();
    // Trimming has to come first, or the dot in " .PDF " would not be at the start. A lone "."
    // becomes an empty string, and "..gz" keeps its second dot.
    if (e.startsWith(u'.')) e.remove(0, 1);
    return e.toStdString();
}

std::optional<std::string> helperPolicyLine(
    const settings::Settings& settings, std::span<const std::string> roots,
    const std::optional<settings::ContentRootPolicy>& contentPolicy, std::string_view home) {
    using nlohmann::json;
    json contentRoots = nullptr;
    json contentExclude = json::array();
    if (contentPolicy) {
        contentRoots = json::array();
        // Going through the roots rather than the policy's paths keeps the order of the roots and
        // drops policy paths that are no root.
        for (const std::string& root : roots) {
            const std::string standard = settings::standardizePath(root, home);
            bool named = false;
            for (const std::string& p : contentPolicy->paths)
                named = named || settings::standardizePath(p, home) == standard;
            // Compares raw spelling, so a repeated "/data" appears once, while "/data" and
            // "/data/" would both stay.
            bool listed = false;
            for (const auto& r : contentRoots)
                listed = listed || r.get_ref<const std::string&>() == root;
            if (named && !listed) contentRoots.push_back(root);
        }
        for (const std::string& e : contentPolicy->exclude)
            contentExclude.push_back(settings::standardizePath(e, home));
    }
    json excludePaths = json::array();
    for (const std::string& p : settings.excludePaths)
        excludePaths.push_back(settings::expandTilde(p, home));
    json include = json::array();
    for (const std::string& e : settings.includeExtensions)
        include.push_back(normalizedExtension(e));
    json exclude = json::array();
    for (const std::string& e : settings.excludeExtensions)
        exclude.push_back(normalizedExtension(e));

    json policy = json::object();
    policy["roots"] = json(std::vector<std::string>(roots.begin(), roots.end()));
    policy["bookmarks"] = json::array();
    policy["exclude_names"] = json(settings.excludeNames);
    policy["exclude_paths"] = std::move(excludePaths);
    policy["include_exts"] = std::move(include);
    policy["exclude_exts"] = std::move(exclude);
    policy["index_hidden_files"] = settings.indexHiddenFiles;
    policy["ignore_file"] = settings.ignoreFilePath
                                ? json(settings::expandTilde(*settings.ignoreFilePath, home))
                                : json(nullptr);
    policy["content_roots"] = std::move(contentRoots);
    policy["content_exclude"] = std::move(contentExclude);

    std::string line;
    try {
        // Invalid UTF-8 in a setting cannot be encoded: the launch stops.
        line = policy.dump(-1, ' ', false, json::error_handler_t::strict);
    } catch (const json::exception&) {
        return std::nullopt;
    }
    // Measured before the line feed is added: the longest object accepted is 1048575 bytes.
    if (line.size() >= kHelperPolicyMax) return std::nullopt;
    line.push_back('\n');
    return line;
}

}  // namespace tarnix::shell
