// The indexing policy: the one JSON line the main program writes first to
// every helper it starts. It names the roots, the exclusions of the settings,
// and which folders' file contents the helper may index.
//
//   std::optional<std::string> line = helperPolicyLine(settings, roots, contentPolicy, home);
//
// "content_roots" is null without content-roots.json (bodies under every
// root), the roots the file names (spelled as in "roots") when it decodes,
// and [] when it cannot be read or decoded. "bookmarks" is always [].
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "settings/content_root_policy.h"
#include "settings/settings.h"

namespace tarnix::shell {

// The helper's own limit for the policy line, which the line must stay under.
inline constexpr std::size_t kHelperPolicyMax = 1u << 20;

// Trimmed of white space, lower case, one leading "." removed.
std::string normalizedExtension(std::string_view extension);

// `contentPolicy`: nothing when content-roots.json is absent; the empty
// policy when it cannot be read or decoded (ContentRootPolicyReader gives
// exactly that). The compact JSON object plus "\n", or nothing when the
// object would be 1 MiB or longer.
std::optional<std::string> helperPolicyLine(
    const settings::Settings& settings, std::span<const std::string> roots,
    const std::optional<settings::ContentRootPolicy>& contentPolicy, std::string_view home);

}  // namespace tarnix::shell
