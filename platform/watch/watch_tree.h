// The table of watched folders of the inotify backend: each watch descriptor
// is a folder named in its parent's watch, or, for a folder whose parent is
// not watched (a root, or a folder left behind by a stopped root), an anchor
// holding its absolute path. Paths are rebuilt from the names on demand, so
// a folder that moves only changes its own entry.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tarnix::platform::watch {

class WatchTree {
  public:
    struct Node {
        int parent = -1;   // the parent's watch, -1 for an anchor
        std::string name;  // the name in the parent, or the anchor's absolute path
    };

    bool contains(int wd) const { return nodes_.count(wd) != 0; }
    bool empty() const noexcept { return nodes_.empty(); }
    // The entry of `wd`, null when it is not in the table.
    const Node* find(int wd) const;
    // The watch of the folder `name` in the folder `parent`.
    std::optional<int> child(int parent, std::string_view name) const;
    // The absolute path of `wd`; none when it or a folder above it is unknown.
    std::optional<std::string> pathOf(int wd) const;

    // Records `wd` as the folder `name` in the folder `parent` (-1: an anchor
    // at the absolute path `name`). The caller has just had the kernel find
    // `wd` there, so a known `wd` moves to that place: a root registered
    // before the folders around it gets its place in the tree, and a folder
    // whose move was never reported (events lost) takes its new path instead
    // of keeping one that no longer exists. A known `wd` keeps its place when
    // linked as an anchor, when `parent` is unknown, or when `parent` lies
    // below `wd` in the table (a table gone stale must not become a loop).
    void link(int wd, int parent, std::string_view name);
    // Moves `wd` to the folder `name` in the folder `parent`.
    void relink(int wd, int parent, std::string_view name);
    // Makes `wd` an anchor at `path`, its parent going away.
    void anchor(int wd, std::string path);
    void erase(int wd);

    // `top` and every folder below it, in table order.
    std::vector<int> subtree(int top) const;
    // Every watch in the table, in table order.
    std::vector<int> watches() const;

  private:
    struct ChildKey {
        int parent;
        std::string_view name;  // views the child node's own name
        bool operator==(const ChildKey&) const = default;
    };
    struct ChildKeyHash {
        std::size_t operator()(const ChildKey& k) const noexcept {
            return std::hash<std::string_view>{}(k.name) * 31u + static_cast<std::size_t>(k.parent);
        }
    };

    void unlinkKey(int wd, const Node& n);
    // Whether `wd` is `top` or lies below it.
    bool within(int wd, int top) const;

    std::unordered_map<int, Node> nodes_;
    std::unordered_map<ChildKey, int, ChildKeyHash> children_;
};

}  // namespace tarnix::platform::watch
