/*
 * Decides whether a file-system entry is skipped or which record kind it gets. judgeEntry handles
 * one entry, with the git root and ignore files supplied by its Listing; shouldIndexPathKind
 * splits a path into components and gathers that context itself on the way down. Both run the same
 * sequence: the name alone, the git rules, the ignore files, then excluded paths and kind. The
 * helpers nameRejected, gitRejected and kindOf are shared to keep the two in step, while the
 * ignore-file tests are written out in each, so a change to one has to be made in the other. Paths
 * are put together in stack buffers, and a test whose path does not fit is left out rather than
 * failing.
 */
#include "walk/rules.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "core/fsutil.h"
#include "core/options.h"

namespace tarnix::walk {
namespace {

// The dotted names matter only when hidden files are indexed; otherwise nameRejected has refused
// them already. The array size is spelled out and has to follow the list: a larger number would
// leave an empty name in it.
constexpr std::array<std::string_view, 17> kNeverDescend = {
    "node_modules", ".git",        ".svn",    ".hg",    "DerivedData", "Pods",
    ".build",       "__pycache__", ".cache",  "Caches", ".Trash",      ".npm",
    ".cargo",       ".rustup",     ".gradle", ".yarn",  ".pnpm-store",
};

bool contains(std::span<const std::string> list, std::string_view s) {
    for (const auto& e : list) {
        if (e == s) return true;
    }
    return false;
}

// `path` below `dir` (which it starts with), without the separating "/".
std::string_view relativeTo(std::string_view path, std::string_view dir) {
    // The caller must have checked that `path` starts with `dir`. "/a/b/c" below "/a" gives "b/c";
    // below "/" the separator goes with the prefix, giving "a/b/c"; a path equal to `dir` gives an
    // empty view.
    path.remove_prefix(dir.size());
    if (!path.empty() && path[0] == '/') path.remove_prefix(1);
    return path;
}

// Whether `dir` + "/" + `name` equals `full`, without building it.
bool joinedEquals(std::string_view full, std::string_view dir, std::string_view name) {
    // "/" already ends in the separator, so none is added. For "/a" and "b" the expected length is
    // 2 + 1 + 1 = 4; testing the length first keeps the later accesses inside `full`.
    std::size_t sep = dir == "/" ? 0 : 1;
    return full.size() == dir.size() + sep + name.size() && full.substr(0, dir.size()) == dir &&
           (sep == 0 || full[dir.size()] == '/') && full.substr(dir.size() + sep) == name;
}

bool hasGitEntry(std::string_view dir) {
    char buf[tarnix::kPathMax + 1];
    std::string_view suffix = dir == "/" ? std::string_view(".git") : "/.git";
    // `>=` keeps one byte for the NUL that lstat needs, as a view has none. A directory path too
    // long for the buffer counts as holding no ".git".
    if (dir.size() + suffix.size() >= sizeof buf) return false;
    dir.copy(buf, dir.size());
    suffix.copy(buf + dir.size(), suffix.size());
    buf[dir.size() + suffix.size()] = '\0';
    struct stat st {};
    // lstat does not follow links, so a ".git" that is a plain file or a dangling link counts as
    // well.
    return ::lstat(buf, &st) == 0;
}

// Tests 1 to 3 of both forms: the name alone.
bool nameRejected(const Policy& p, std::string_view name) {
    if (!p.indexHidden && !name.empty() && name[0] == '.') return true;
    if (isNeverDescendName(name)) return true;
    return contains(p.excludeNames, name);
}

// The git test for an entry `name` of directory `dir`, inside the repository
// at `git`: generated directories, then the repository's ".gitignore" with
// the entry's path relative to the repository (left out when it does not fit).
bool gitRejected(std::string_view git, std::string_view dir, std::string_view name, bool isDir) {
    // An empty root means the entry lies in no repository.
    if (git.empty()) return false;
    if (isDir && ignorefile::isGitGeneratedDir(name)) return true;
    char buf[tarnix::kPathMax];
    std::string_view rel;
    if (dir == git) {
        // Directly in the repository's top folder the name is already the relative path.
        rel = name;
    } else if (tarnix::pathWithin(dir, git)) {
        std::string_view sub = relativeTo(dir, git);
        if (sub.size() + 1 + name.size() > sizeof buf) return false;
        sub.copy(buf, sub.size());
        buf[sub.size()] = '/';
        name.copy(buf + sub.size() + 1, name.size());
        // For git "/r", dir "/r/src" and name "a.o" this is "src/a.o", 3 + 1 + 3 = 7 bytes.
        rel = std::string_view(buf, sub.size() + 1 + name.size());
    } else {
        return false;
    }
    return ignorefile::gitPathIgnored(git, rel, isDir);
}

// The last test of both forms: by kind, with the excluded paths compared for
// every kind (a file can be named in them as well as a directory).
std::uint8_t kindOf(const Policy& p, std::string_view dir, std::string_view name, EntryKind kind) {
    for (const auto& e : p.excludePaths) {
        if (joinedEquals(e, dir, name)) return kSkip;
    }
    switch (kind) {
        case EntryKind::File:
            return extensionAllowed(p.includeExts, p.excludeExts, name) ? kKindFile : kSkip;
        case EntryKind::Symlink:
            return kKindSymlink;
        case EntryKind::Directory:
            // Asked before the plain directory case: a package becomes a leaf record and takes the
            // extension test like a file. An ordinary directory takes none, or a list of included
            // extensions could cut off the folders that hold matching files.
            if (isPackageDir(dir, name)) {
                return extensionAllowed(p.includeExts, p.excludeExts, name) ? kKindPackage : kSkip;
            }
            return kKindDirectory;
        case EntryKind::Other:
            break;
    }
    return kSkip;
}

}  // namespace

Policy policyFor(const tarnix::Config& cfg, const ignorefile::RuleSet* userRules,
                 rootignore::Cache* rootCache) noexcept {
    Policy p;
    p.roots = cfg.roots;
    p.indexHidden = cfg.index_hidden_files;
    p.excludeNames = cfg.exclude_names;
    p.excludePaths = cfg.exclude_paths;
    p.includeExts = cfg.include_exts;
    p.excludeExts = cfg.exclude_exts;
    p.userRules = userRules;
    p.rootCache = rootCache;
    return p;
}

bool isNeverDescendName(std::string_view name) noexcept {
    for (auto n : kNeverDescend) {
        if (n == name) return true;
    }
    return false;
}

bool extensionAllowed(std::span<const std::string> included, std::span<const std::string> excluded,
                      std::string_view name) noexcept {
    // Names without a usable extension pass even when only certain extensions are included:
    // "Makefile", ".profile" (its only dot comes first) and "name." all return true.
    if (name.size() < 2) return true;
    std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return true;
    // Only the part after the last dot counts: "a.tar.gz" is judged as "gz".
    std::string_view ext = name.substr(dot + 1);
    for (const auto& e : excluded) {
        if (platform::equalsFoldedAscii(ext, e)) return false;
    }
    if (included.empty()) return true;
    for (const auto& e : included) {
        if (platform::equalsFoldedAscii(ext, e)) return true;
    }
    return false;
}

std::optional<std::string_view> findGitRoot(std::string_view path, std::string_view root) noexcept {
    root = tarnix::trimSlashes(root);
    path = tarnix::trimSlashes(path);
    if (path.size() < root.size()) return std::nullopt;
    std::string_view d = path;
    while (tarnix::pathWithin(d, root)) {
        // The result is a view into `path`, so it lives only as long as the caller's string. For
        // "/r/a/b" under root "/r" the folders tried are "/r/a/b", "/r/a" and "/r".
        if (hasGitEntry(d)) return d;
        // Ends the climb at the root; from "/" the step below would yield "/" again.
        if (d == root) return std::nullopt;
        std::size_t slash = d.rfind('/');
        if (slash == std::string_view::npos) return std::nullopt;
        // The parent of "/a" is "/", which cutting at the slash would turn into an empty path.
        d = slash == 0 ? std::string_view("/") : tarnix::trimSlashes(d.substr(0, slash));
    }
    return std::nullopt;
}

std::uint8_t judgeEntry(const Policy& p, const Listing& l, std::string_view name,
                        EntryKind kind) noexcept {
    const bool isDir = kind == EntryKind::Directory;
    if (nameRejected(p, name)) return kSkip;
    if (gitRejected(l.gitRoot, l.dir, name, isDir)) return kSkip;

    // The ignore files see the full path; one that does not fit is judged
    // without them.
    char buf[kFullPathMax];
    std::size_t sep = l.dir == "/" ? 0 : 1;
    std::size_t len = l.dir.size() + sep + name.size();
    // Over the limit of 5120 bytes only the ignore files are passed over; the git test above and
    // kindOf below still count.
    if (len <= sizeof buf && tarnix::pathWithin(l.dir, l.root)) {
        l.dir.copy(buf, l.dir.size());
        if (sep) buf[l.dir.size()] = '/';
        name.copy(buf + l.dir.size() + sep, name.size());
        std::string_view full(buf, len);
        std::string_view rel = relativeTo(full, l.root);
        if (!rel.empty()) {
            // The user's rules match the path relative to the root, the root cache takes the full
            // path, and each chain node matches relative to its own directory.
            if (p.userRules && p.userRules->isIgnored(rel, isDir)) return kSkip;
            if (p.rootCache && p.rootCache->rootIgnores(l.root, full, isDir)) return kSkip;
            for (const IgnoreNode* n = l.chain; n; n = n->parent) {
                // Only entries strictly below the node's directory are matched, which also meets
                // relativeTo's precondition. A single match is enough to skip, so an inner file
                // cannot bring back what an outer one ignores.
                if (full.size() > n->dir.size() && tarnix::atOrUnder(full, n->dir) &&
                    n->rules.isIgnored(relativeTo(full, n->dir), isDir)) {
                    return kSkip;
                }
            }
        }
    }
    return kindOf(p, l.dir, name, kind);
}

bool shouldIndexPathKind(const Policy& p, std::string_view path, EntryKind kind) noexcept {
    path = tarnix::trimSlashes(path);
    std::string_view root;
    for (const auto& r : p.roots) {
        std::string_view t = tarnix::trimSlashes(r);
        // With nested roots the longest one wins: for roots "/a" and "/a/b", the path "/a/b/c" is
        // judged from "/a/b".
        if (tarnix::pathWithin(path, t) && (root.empty() || t.size() > root.size())) root = t;
    }
    if (root.empty()) return false;
    // A root's own name is not tested, so a hidden folder can serve as a root.
    if (path == root) return true;

    // The walk carries the git root and the adopted ".tarnixignore" files
    // down the tree; here they are gathered the same way, one directory at a
    // time, before the next component is judged.
    std::string_view git = hasGitEntry(root) ? root : std::string_view();
    std::vector<std::pair<std::string_view, rootignore::Cache::Rules>> nested;
    std::string_view dir = root;
    std::size_t pos = root.size();
    while (pos < path.size()) {
        // For root "/a" and path "/a/b/c.txt", pos goes from 2 to 3 and end is 4: name "b", q
        // "/a/b". The next round goes from 4 to 5 with end 10: name "c.txt", the last one. When
        // the root is "/", pos already stands behind the slash.
        if (path[pos] == '/') ++pos;
        std::size_t end = path.find('/', pos);
        if (end == std::string_view::npos) end = path.size();
        const bool last = end == path.size();
        // Whatever has something below it must be a directory; the caller's kind describes the
        // last component alone.
        const EntryKind k = last ? kind : EntryKind::Directory;
        const bool isDir = k == EntryKind::Directory;
        std::string_view name = path.substr(pos, end - pos);
        std::string_view q = path.substr(0, end);

        if (nameRejected(p, name)) return false;
        if (gitRejected(git, dir, name, isDir)) return false;
        if (!last && isPackageDir(dir, name)) return false;  // nothing inside a package
        if (q.size() <= kFullPathMax) {
            std::string_view rel = relativeTo(q, root);
            if (!rel.empty()) {
                if (p.userRules && p.userRules->isIgnored(rel, isDir)) return false;
                if (p.rootCache && p.rootCache->longestRootIgnores(q, isDir)) return false;
                for (const auto& [d, rules] : nested) {
                    if (rules->isIgnored(relativeTo(q, d), isDir)) return false;
                }
            }
        }
        // An excluded path matching any ancestor rejects everything below it here.
        if (kindOf(p, dir, name, k) == kSkip) return false;
        if (last) break;

        // Taken over only after q itself has passed: a directory's ".git" and ignore file govern
        // what lies below it, not the directory. An inner repository replaces the outer one.
        if (hasGitEntry(q)) git = q;
        if (p.rootCache) {
            if (auto rules = p.rootCache->nested(q)) {
                // The function is noexcept, so an exception from the growing vector would end the
                // process.
                try {
                    nested.emplace_back(q, std::move(rules));
                } catch (...) {
                    // Out of memory: judged without this directory's file.
                }
            }
        }
        dir = q;
        pos = end;
    }
    return true;
}

bool shouldIndexPathKind(const Policy& p, std::string_view path, bool isDirectory) noexcept {
    // A symbolic link passed as "not a directory" is judged as a file here, extension test
    // included.
    return shouldIndexPathKind(p, path, isDirectory ? EntryKind::Directory : EntryKind::File);
}

}  // namespace tarnix::walk
