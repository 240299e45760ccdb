// Packages: folders with a bundle ending that are kept as one leaf, never
// walked into, and never offered as a folder to search in.
#pragma once

#include <string_view>

namespace tarnix::platform {

// Whether two names are equal with ASCII letters folded.
bool equalsFoldedAscii(std::string_view a, std::string_view b) noexcept;

// Whether a directory of this name may be a package (a bundle ending).
bool isPackageName(std::string_view name) noexcept;

// Whether the folder `dir`/`name` (or `path`) is a package, kept as a leaf: a
// bundle ending and the entry that kind of bundle always holds (one lstat).
bool isPackageDir(std::string_view dir, std::string_view name) noexcept;
bool isPackageDir(std::string_view path) noexcept;

}  // namespace tarnix::platform
