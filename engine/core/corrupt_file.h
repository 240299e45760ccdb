// A store file SQLite cannot read any more, set aside so a new one can start.
//
// The full-text, vector and frecency stores are caches the program fills
// again from the files: when SQLite calls one corrupt, it is kept beside
// itself as "<name>.corrupt-<seconds>" for a later look, and its -wal and
// -shm files go (they belong to the old file and would be replayed into the
// new one).
#pragma once

#include <string>
#include <string_view>

#include "core/error.h"

namespace tarnix {

// Renames `name` in `dirfd` to "<name>.corrupt-<seconds since 1970>", made
// 0600 first, and removes "<name>-wal" and "<name>-shm". Only a regular file
// is moved, never through a symbolic link (AccessDenied otherwise). Returns
// the new name.
Result<std::string> setCorruptAside(int dirfd, std::string_view name);

// Renames whatever stands under `name` in `dirfd` (a link itself, never what
// it points to; a FIFO; a folder) to "<name>.corrupt-<seconds since 1970>",
// a regular file made 0600 first. For a file of the program's own that is
// not what it wrote and must not be read or written through. Returns the
// new name.
Result<std::string> setEntryAside(int dirfd, std::string_view name);

}  // namespace tarnix
