// The freedesktop tags of a file ("user.xdg.tags"), read and written for
// editing. Neither call follows a final symbolic link.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace tarnix::platform {

inline constexpr char kXdgTagsAttr[] = "user.xdg.tags";
inline constexpr std::size_t kTagValueMaxBytes = 8192;  // largest attribute value read
inline constexpr std::size_t kTagPathMax = 4096;        // a longer path has no tags

// Tag editing. `readXdgNames` gives the names of "user.xdg.tags" with their
// case kept, in order, trimmed, empty pieces dropped. Only a missing
// attribute (ENODATA) means no tags; any other failure, and a value larger
// than kTagValueMaxBytes, is an error, so that a rewrite never drops tags it
// could not read. `writeXdgNames` sets the attribute to the names joined by
// commas (an empty list removes it); a name that is empty or holds a comma
// or a line break is InvalidArg.
tarnix::Result<std::vector<std::string>> readXdgNames(std::string_view path);
tarnix::Status writeXdgNames(std::string_view path, std::span<const std::string> names);

}  // namespace tarnix::platform
