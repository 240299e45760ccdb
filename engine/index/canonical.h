// Exact-name check: does a path exist with exactly this spelling of its last
// component? On most Linux file systems a successful lstat answers that, but
// some ignore case (vfat, exFAT, NTFS, SMB, HFS+, ISO 9660, case-folding
// ext4/f2fs/tmpfs folders) and find "Readme.md" when "README.md" is stored;
// there the parent folder's listing is searched for the name byte for byte.
//
// A file-system check only: no index access, no lock, stack buffers only.
#pragma once

#include <string_view>

namespace tarnix::canonical {

// Paths of 4,096 bytes or more give false, as does a path that does not
// exist (a final symbolic link is not followed).
bool existsExactly(std::string_view path) noexcept;

namespace detail {
// Whether the folder may look names up without regard to case or form.
// Unknown answers count as yes: the listing check is then merely slower.
bool mayFoldNames(const char* dir) noexcept;
// Whether the folder's listing holds `name` byte for byte.
bool listsName(const char* dir, std::string_view name) noexcept;
}  // namespace detail

}  // namespace tarnix::canonical
