// Moving files to the Trash and back, the freedesktop way.
//
// Items on the home folder's file system go to the home trash
// ($XDG_DATA_HOME/Trash); items on another file system go to that file
// system's own trash at its top folder ("$topdir/.Trash/$uid" when an
// administrator made a sticky ".Trash", else "$topdir/.Trash-$uid"). A move
// never crosses file systems and never replaces anything: the ".trashinfo"
// file is reserved with O_EXCL first, then the item is moved with
// renameat2(RENAME_NOREPLACE).
#pragma once

#include <sys/types.h>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarnix::platform {

// One item in the Trash: where it was, where it is now, and its info file.
struct TrashedItem {
    std::string from;     // the path it was trashed from
    std::string trashed;  // its path inside the trash's "files" folder
    std::string info;     // its ".trashinfo" file
    bool operator==(const TrashedItem&) const = default;
};

// One item that could not be moved; `error` is an errno value.
struct TrashFailure {
    std::string path;
    int error = 0;
};

// What a Trash or a restore did: the items that moved (in the order given)
// and the ones that did not. A partial failure keeps what moved.
struct TrashOutcome {
    std::vector<TrashedItem> moved;
    std::vector<TrashFailure> failed;
};

class Trash {
  public:
    virtual ~Trash() = default;
    // Moves each path to its file system's trash; a failure of one item does
    // not stop the others.
    virtual TrashOutcome trash(std::span<const std::string> paths) = 0;
    // Moves each item back to its former folder (created when missing)
    // under the first free name there, and removes its info file. Every item
    // is tried; `moved` lists each restored item with `from` set to the path
    // it now has.
    virtual TrashOutcome restore(std::span<const TrashedItem> items) = 0;
};

// The n-th candidate of the free-name rule: `name` itself for n = 1, else
// stem + " " + n (+ "." + extension). The extension is the text after the
// last dot (none for a name whose only dot leads it).
std::string numberedName(std::string_view name, unsigned n);

class FreedesktopTrash final : public Trash {
  public:
    // `homeTrash` is the home trash folder; `uid` names per-mount trashes.
    FreedesktopTrash(std::string homeTrash, uid_t uid);
    // The home trash of the environment: $XDG_DATA_HOME/Trash, or
    // $HOME/.local/share/Trash.
    static std::string defaultHomeTrash();

    TrashOutcome trash(std::span<const std::string> paths) override;
    TrashOutcome restore(std::span<const TrashedItem> items) override;

  private:
    std::string homeTrash_;
    uid_t uid_;
};

}  // namespace tarnix::platform

namespace tarnix::platform {

// Whether "$top/.Trash" may hold the users' trashes: a real folder, not a
// link, with the sticky bit, as an administrator makes it. Any other
// ".Trash" is not used, for trashing or for emptying.
bool isSharedTrashFolder(const std::string& top);

// The user's trash folders: the home trash, then for each top folder of a
// file system "$top/.Trash/$uid" (only under a shared ".Trash" that passes
// the check above) and "$top/.Trash-$uid". "/" is written as the empty top.
std::vector<std::string> userTrashFolders(const std::string& homeTrash,
                                          std::span<const std::string> tops, uid_t uid);

// Deletes everything in the given trash folders (their "files" and "info"
// entries and the "directorysizes" cache) for good. A trash folder that is
// missing is skipped; one that is a symbolic link, or whose "files" or "info"
// is not a real folder, is left alone. Links inside are removed, never
// followed. The paths that could not be removed, with their errno.
std::vector<TrashFailure> emptyTrashFolders(std::span<const std::string> trashFolders);

}  // namespace tarnix::platform
