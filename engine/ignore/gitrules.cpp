// The process-wide cache of ".gitignore" rules, one RuleSet per repository.
#include <memory>
#include <memory_resource>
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

// The rules of one ".gitignore" text. Repositories made from one template
// or by one generator carry the same text, thousands of them on a large
// disk: they share one parsed set instead of a copy each (a rule takes
// several hundred bytes compiled).
struct Parsed : std::enable_shared_from_this<Parsed> {
    std::string text;
    RuleSet rules;
};

struct GitCache {
    std::mutex lock;  // the git-rules lock
    // The cache outlives every walk, and walk workers fill it between the
    // batches they build and free: its entries come from blocks of its own,
    // rather than lie scattered over the workers' heaps, where each would
    // keep a page of freed batch memory resident.
    std::pmr::unsynchronized_pool_resource pool;
    std::pmr::unordered_map<std::pmr::string, std::shared_ptr<const Parsed>, Hash, std::equal_to<>>
        byRoot{&pool};
    // Every set some repository holds, by its text (the key views the set's
    // own copy of it).
    std::pmr::unordered_map<std::string_view, const Parsed*, Hash> byText{&pool};
};

GitCache& gitCache() {
    static GitCache* cache = new GitCache;  // lives for the process, never torn down
    return *cache;
}

// Lets go of a repository's set; the set is forgotten with its last
// repository. Caller holds the git-rules lock.
void release(GitCache& c, std::shared_ptr<const Parsed>& set) noexcept {
    if (set && set.use_count() == 1) {
        if (auto it = c.byText.find(set->text); it != c.byText.end() && it->second == set.get())
            c.byText.erase(it);
    }
    set.reset();
}

// Caller holds the git-rules lock.
tarnix::Result<const RuleSet*> storeLocked(GitCache& c, std::string_view root,
                                           std::string_view text) noexcept {
    try {
        std::shared_ptr<const Parsed> set;
        if (auto it = c.byText.find(text); it != c.byText.end())
            set = it->second->shared_from_this();
        const bool fresh = !set;
        if (fresh) {
            auto parsed =
                std::allocate_shared<Parsed>(std::pmr::polymorphic_allocator<Parsed>(&c.pool));
            parsed->text.assign(text);
            if (auto st = parsed->rules.parse(text); !st) return st.error();
            set = std::move(parsed);
        }
        auto it = c.byRoot.find(root);
        if (it == c.byRoot.end()) it = c.byRoot.emplace(root, nullptr).first;
        release(c, it->second);
        it->second = set;
        // Held by its repository first: a set that could not be listed here
        // is used all the same, only not shared.
        if (fresh) c.byText.emplace(set->text, set.get());
        return &it->second->rules;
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
        rules = &it->second->rules;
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
    release(c, it->second);
    c.byRoot.erase(it);
    return true;
}

}  // namespace tarnix::ignorefile
