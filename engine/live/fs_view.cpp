/*
 * Answers questions about paths from the file system, keeping each answer per path when the view
 * gathers. The FsView methods first call facts(): null means ask directly, otherwise a bit in
 * `known` or `indexKnown` tells whether the entry already holds the answer. A question with no
 * kept answer is asked once, stored and marked, even after seal(), which only makes such questions
 * count as misses.
 */
#include "live/fs_view.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <array>
#include <cstring>
#include <new>

#include "core/fsutil.h"
#include "index/canonical.h"
#include "index/path_hash.h"

namespace tarnix::delta {

std::optional<PathStat> statPath(std::string_view path) noexcept {
    std::array<char, tarnix::kPathMax + 1> buf;
    // The view need not end in a null byte, so it is copied and terminated here. A path of exactly
    // kPathMax bytes still fits, as the buffer has one byte more.
    if (path.size() > tarnix::kPathMax) return std::nullopt;
    std::memcpy(buf.data(), path.data(), path.size());
    buf[path.size()] = '\0';
    struct stat st {};
    if (::fstatat(AT_FDCWD, buf.data(), &st, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;

    PathStat out;
    const std::string_view name = ix::lastComponent(path);
    if (S_ISREG(st.st_mode)) {
        out.kind = ix::Kind::file;
    } else if (S_ISLNK(st.st_mode)) {
        out.kind = ix::Kind::symlink;
    } else if (S_ISDIR(st.st_mode)) {
        // The package test is reached only for a real folder, so a regular file or a link with a
        // package extension keeps its own kind.
        out.kind = walk::isPackageDir(path) ? ix::Kind::package : ix::Kind::directory;
    } else {
        return std::nullopt;
    }
    out.size = st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
    // The seconds are widened before the multiplication: 2 s and 5 ns give 2'000'000'005.
    out.mtime_ns =
        static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
    out.ino = static_cast<std::uint64_t>(st.st_ino);
    // No file is ever dataless on Linux.
    if (!name.empty() && name[0] == '.') out.flags |= ix::flag::hidden;
    return out;
}

walk::EntryKind entryKindOf(ix::Kind k) noexcept {
    switch (k) {
        case ix::Kind::file:
            return walk::EntryKind::File;
        case ix::Kind::directory:
        case ix::Kind::package:
            return walk::EntryKind::Directory;
        case ix::Kind::symlink:
            return walk::EntryKind::Symlink;
        case ix::Kind::free:
            break;
    }
    // A free record ends up here, as does a value outside the enumeration.
    return walk::EntryKind::Other;
}

FsView::Facts* FsView::facts(std::string_view path) noexcept {
    if (mode_ == Mode::direct) return nullptr;
    try {
        auto it = map_.find(path);
        // Map nodes do not move on a rehash, so the pointer returned stays good while other paths
        // are added.
        if (it == map_.end()) it = map_.emplace(std::string(path), Facts{}).first;
        return &it->second;
    } catch (const std::bad_alloc&) {
        return nullptr;  // asked directly, as a direct view would
    }
}

bool FsView::exists(std::string_view path) {
    Facts* f = facts(path);
    if (!f) return canonical::existsExactly(path);
    // The bit, not the value, says whether the question was asked, so "does not exist" is kept
    // too.
    if ((f->known & kExists) == 0) {
        countMiss();
        f->exists = canonical::existsExactly(path);
        f->known |= kExists;
    }
    return f->exists;
}

std::optional<PathStat> FsView::stat(std::string_view path) {
    Facts* f = facts(path);
    if (!f) return statPath(path);
    if ((f->known & kStat) == 0) {
        countMiss();
        f->stat = statPath(path);
        f->known |= kStat;
    }
    return f->stat;
}

bool FsView::indexable(const walk::Policy& policy, std::string_view path, walk::EntryKind kind) {
    Facts* f = facts(path);
    if (!f) return walk::shouldIndexPathKind(policy, path, kind);
    // One bit per entry kind, as the rules may answer differently for each: kind value 2 uses bit
    // 4. Kind values must stay below 8 to fit the byte.
    const auto bit = static_cast<std::uint8_t>(1u << static_cast<unsigned>(kind));
    if ((f->indexKnown & bit) == 0) {
        countMiss();
        if (walk::shouldIndexPathKind(policy, path, kind)) f->indexable |= bit;
        f->indexKnown |= bit;
    }
    return (f->indexable & bit) != 0;
}

bool FsView::packageDir(std::string_view path) {
    Facts* f = facts(path);
    if (!f) return walk::isPackageDir(path);
    if ((f->known & kPackage) == 0) {
        // A stat of a folder already answered it.
        if ((f->known & kStat) != 0 && f->stat &&
            (f->stat->kind == ix::Kind::directory || f->stat->kind == ix::Kind::package)) {
            // Taken from the kept stat without a miss, since the file system is not asked.
            f->package = f->stat->kind == ix::Kind::package;
        } else {
            countMiss();
            f->package = walk::isPackageDir(path);
        }
        f->known |= kPackage;
    }
    return f->package;
}

tarnix::Result<tags::RawTags> FsView::tags(std::string_view path) {
    Facts* f = facts(path);
    if (!f) return tags::read(path);
    if ((f->known & kTags) == 0) {
        countMiss();
        // A failed read is kept like a good one; later calls return the same error without a
        // retry.
        f->tags = tags::read(path);
        f->known |= kTags;
    }
    return f->tags;
}

}  // namespace tarnix::delta
