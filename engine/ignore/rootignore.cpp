/*
 * Loads ".tarnixignore" files into rule sets and answers whether a path is ignored, by a root's
 * own file or by one in a directory below. Root rules come in through reload and stay until the
 * next one, while nested rules are read at the first lookup and dropped when their file or root is
 * reported changed. Both stores share one mutex. The root tests copy the shared pointer under the
 * lock and match after releasing it, so slow matching does not hold up other callers.
 */
#include "ignore/rootignore.h"

#include <algorithm>
#include <new>

#include "core/fsutil.h"
#include "core/log.h"

namespace tarnix::rootignore {
namespace {

constexpr std::string_view kFileName = ".tarnixignore";

// "<dir>/.tarnixignore" in `buf`; empty when it does not fit, which loads
// nothing.
std::string_view ignoreFilePath(std::string_view dir, char (&buf)[tarnix::kPathMax]) {
    std::size_t n = dir.size();
    // "/" already ends in a slash. "/a" gives 2 + 1 + 13 = 16 bytes, "/" gives 1 + 13 = 14.
    bool slash = dir != "/";
    std::size_t total = n + (slash ? 1 : 0) + kFileName.size();
    // An exact fit is accepted because no terminating NUL is written.
    if (total > sizeof buf) return {};
    dir.copy(buf, n);
    if (slash) buf[n++] = '/';
    kFileName.copy(buf + n, kFileName.size());
    return std::string_view(buf, total);
}

// Loads one ".tarnixignore"; the set keeps whatever was read before an error.
std::shared_ptr<ignorefile::RuleSet> load(std::string_view dir) noexcept {
    std::shared_ptr<ignorefile::RuleSet> set;
    try {
        set = std::make_shared<ignorefile::RuleSet>();
    } catch (const std::bad_alloc&) {
        // Null reaches the callers as "no rules"; letting the exception out of a noexcept function
        // would end the process.
        return nullptr;
    }
    char buf[tarnix::kPathMax];
    std::string_view path = ignoreFilePath(dir, buf);
    if (auto st = set->loadFile(path); !st && st.error() != tarnix::Error::FileNotFound) {
        tlog::warn(tlog::Path{path}, ": ", st.error());
    }
    return set;
}

// The part of `path` below `dir` (which `path` is known to start with).
std::string_view below(std::string_view path, std::string_view dir) {
    path.remove_prefix(dir.size());
    // With `dir` "/" the prefix already took the slash, so "/build" gives "build" at once; below
    // "/r", "/r/build" leaves "/build" first.
    if (!path.empty() && path[0] == '/') path.remove_prefix(1);
    return path;
}

}  // namespace

void Cache::reload(std::string_view root) noexcept {
    root = tarnix::trimSlashes(root);
    if (root.empty()) return;
    {
        std::lock_guard<std::mutex> g(lock_);
        std::erase_if(nested_, [&](const auto& kv) { return tarnix::pathWithin(kv.first, root); });
    }
    // Read between the two locked sections, so lookups do not wait for the disk.
    std::shared_ptr<ignorefile::RuleSet> set = load(root);

    std::lock_guard<std::mutex> g(lock_);
    // Searched after locking again, since another thread may have changed roots_ during the load.
    auto it = std::find_if(roots_.begin(), roots_.end(),
                           [&](const RootEntry& e) { return e.root == root; });
    if (!set || set->empty()) {
        if (it != roots_.end()) roots_.erase(it);
        return;
    }
    if (it != roots_.end()) {
        // Swaps the pointer; a reader that copied the old one keeps a valid set.
        it->rules = std::move(set);
        return;
    }
    try {
        roots_.push_back(RootEntry{std::string(root), std::move(set)});
    } catch (const std::bad_alloc&) {
        // The root keeps no rules until its next reload.
    }
}

void Cache::notePathChanged(std::string_view path) noexcept {
    path = tarnix::trimSlashes(path);
    if (path.empty()) return;
    std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) return;
    if (path.substr(slash + 1) != kFileName) return;
    // For "/.tarnixignore" the slash is at 0 and the substring would be empty, so "/" is named
    // directly.
    std::string_view dir = slash == 0 ? std::string_view("/") : path.substr(0, slash);
    std::lock_guard<std::mutex> g(lock_);
    if (auto it = nested_.find(dir); it != nested_.end()) nested_.erase(it);
}

bool Cache::rootIgnores(std::string_view root, std::string_view path,
                        bool isDirectory) const noexcept {
    // "/" holds every absolute path: a root of "/" has rules like any other.
    if (!tarnix::pathWithin(path, root)) return false;
    std::string_view rel = below(path, root);
    if (rel.empty()) return false;
    Rules rules;
    {
        std::lock_guard<std::mutex> g(lock_);
        for (const RootEntry& e : roots_) {
            // An exact comparison with the trimmed name that reload stored; `root` is not trimmed
            // here, so a trailing slash finds no entry.
            if (e.root == root) {
                rules = e.rules;
                break;
            }
        }
    }
    return rules && rules->isIgnored(rel, isDirectory);
}

bool Cache::longestRootIgnores(std::string_view path, bool isDirectory) const noexcept {
    Rules rules;
    // The length is copied because `best` points into roots_, which may change once the lock is
    // released.
    std::size_t rootLen = 0;
    {
        std::lock_guard<std::mutex> g(lock_);
        const RootEntry* best = nullptr;
        for (const RootEntry& e : roots_) {
            if (tarnix::pathWithin(path, e.root) && (!best || e.root.size() > best->root.size()))
                best = &e;
        }
        if (!best) return false;
        rules = best->rules;
        rootLen = best->root.size();
    }
    // The root is a prefix of `path`, so its text is taken from there and not from the entry.
    std::string_view rel = below(path, path.substr(0, rootLen));
    return !rel.empty() && rules->isIgnored(rel, isDirectory);
}

Cache::Rules Cache::nested(std::string_view dir) noexcept {
    dir = tarnix::trimSlashes(dir);
    std::lock_guard<std::mutex> g(lock_);
    if (auto it = nested_.find(dir); it != nested_.end()) return it->second;
    // Loading under the lock keeps two threads that miss on one directory from both reading the
    // file.
    std::shared_ptr<ignorefile::RuleSet> set = load(dir);
    Rules rules;
    if (set && !set->empty()) rules = std::move(set);
    try {
        // A null `rules` is stored as well, so a directory without rules is not read again.
        nested_.emplace(std::string(dir), rules);
    } catch (const std::bad_alloc&) {
        // Not remembered: the next lookup reads the file again.
    }
    return rules;
}

}  // namespace tarnix::rootignore
