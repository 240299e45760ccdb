// The process-wide cache of ".gitignore" rules, one RuleSet per repository.
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <unordered_map>

#include "core/fsutil.h"
#include "ignore/ignorefile.h"

namespace tarnix::ignorefile {
namespace {

struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept {
        return std::hash<std::string_view>{}(s);
    }
};

struct GitCache {
    std::mutex lock;  // the git-rules lock
    std::unordered_map<std::string, std::unique_ptr<RuleSet>, Hash, std::equal_to<>> byRoot;
};

GitCache& gitCache() {
    static GitCache* cache = new GitCache;  // lives for the process, never torn down
    return *cache;
}

// Caller holds the git-rules lock.
tarnix::Result<const RuleSet*> storeLocked(GitCache& c, std::string_view root,
                                           std::string_view text) noexcept {
    try {
        auto rules = std::make_unique<RuleSet>();
        if (auto st = rules->parse(text); !st) return st.error();
        auto it = c.byRoot.find(root);
        if (it == c.byRoot.end()) it = c.byRoot.emplace(std::string(root), nullptr).first;
        it->second = std::move(rules);
        return it->second.get();
    } catch (const std::bad_alloc&) {
        return tarnix::Error::OutOfMemory;
    }
}

}  // namespace

tarnix::Status storeGit(std::string_view root, std::string_view text) noexcept {
    GitCache& c = gitCache();
    std::lock_guard<std::mutex> g(c.lock);
    auto r = storeLocked(c, root, text);
    if (!r) return r.error();
    return {};
}

bool gitPathIgnored(std::string_view root, std::string_view rel, bool isDirectory) noexcept {
    if (root.empty() || rel.empty()) return false;
    GitCache& c = gitCache();
    std::lock_guard<std::mutex> g(c.lock);
    const RuleSet* rules = nullptr;
    if (auto it = c.byRoot.find(root); it != c.byRoot.end()) {
        rules = it->second.get();
    } else {
        char path[tarnix::kPathMax];
        std::string_view suffix = root == "/" ? std::string_view(".gitignore") : "/.gitignore";
        if (root.size() + suffix.size() > sizeof path) return false;
        root.copy(path, root.size());
        suffix.copy(path + root.size(), suffix.size());
        auto text = readRuleFile(std::string_view(path, root.size() + suffix.size()));
        std::string_view contents;
        if (text) {
            contents = *text;
        } else {
            switch (text.error()) {
                case tarnix::Error::AccessDenied:
                case tarnix::Error::FileNotFound:
                case tarnix::Error::NotDir:
                case tarnix::Error::IsDir:
                    break;  // an empty file
                default:
                    return false;  // not cached: tried again next time
            }
        }
        auto stored = storeLocked(c, root, contents);
        if (!stored) return false;
        rules = *stored;
    }
    return rules->isIgnored(rel, isDirectory);
}

bool forgetGit(std::string_view root) noexcept {
    GitCache& c = gitCache();
    std::lock_guard<std::mutex> g(c.lock);
    auto it = c.byRoot.find(root);
    if (it == c.byRoot.end()) return false;
    c.byRoot.erase(it);
    return true;
}

}  // namespace tarnix::ignorefile
