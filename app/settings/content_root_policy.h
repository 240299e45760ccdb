// ContentRootPolicy: which roots get their file contents indexed and which
// further paths stay out of content indexing (content-roots.json).
//
// No file: every root's contents are indexed and nothing is excluded. A file:
// only roots named in "paths" are, and "exclude" is excluded. A file that
// cannot be read or decoded counts as the empty policy: no contents indexed.
// The file is removed, not written, while the policy says no more than the
// default. Paths are stored as given and compared in their standardized form
// ("~" expanded, "." and ".." applied, no trailing "/"; links not resolved).
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "settings/system_log.h"

namespace tarnix::settings {

struct ContentRootPolicy {
    std::vector<std::string> paths;    // roots whose contents are indexed
    std::vector<std::string> exclude;  // paths whose contents are not, in the order added

    bool operator==(const ContentRootPolicy&) const = default;

    // The program's folder + "/content-roots.json".
    static std::string fileURL();

    // `home` stands for "~" in every comparison below.
    static bool includesContents(std::string_view root,
                                 const std::optional<ContentRootPolicy>& policy,
                                 std::string_view home);
    static bool sameSet(std::span<const std::string> a, std::span<const std::string> b,
                        std::string_view home);
    // The policy after the user turned a root's contents on or off; nothing
    // when there is no policy and the switch was turned on.
    static std::optional<ContentRootPolicy> togglingContents(
        std::string_view root, bool included, std::span<const std::string> roots,
        const std::optional<ContentRootPolicy>& existing, std::string_view home);
    static ContentRootPolicy addingExclude(std::string_view path,
                                           std::span<const std::string> roots,
                                           const std::optional<ContentRootPolicy>& existing,
                                           std::string_view home);

    // Removes the file when the policy says no more than the default for
    // `roots`, else saves it. The file is left as it was on failure.
    Status write(const std::string& file, std::span<const std::string> roots,
                 std::string_view home) const;
    // Writes the file through a ".tmp" sibling (0600) and rename.
    Status save(const std::string& file) const;

    // The JSON form: {"exclude": [...], "paths": [...]}, sorted and indented.
    std::string encode() const;
    // Missing or null members are empty lists; any other type fails.
    static std::optional<ContentRootPolicy> decode(std::string_view json);
};

// Reads content-roots.json for its readers. A file that cannot be read or
// decoded gives the empty policy and one "Tarnix: " line, reported again only
// after the file was readable in between; the file is never rewritten here.
class ContentRootPolicyReader {
  public:
    explicit ContentRootPolicyReader(std::string file = ContentRootPolicy::fileURL(),
                                     LogSink log = systemLog);
    // Nothing when there is no file.
    std::optional<ContentRootPolicy> read();

  private:
    std::string file_;
    LogSink log_;
    bool reported_ = false;
};

}  // namespace tarnix::settings
