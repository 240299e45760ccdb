#include "platform/watch/watch_tree.h"

#include "platform/watch/paths.h"

namespace tarnix::platform::watch {

// Deeper than any real path; stops a walk up a table that went wrong.
constexpr int kDepthGuard = 4096;

const WatchTree::Node* WatchTree::find(int wd) const {
    auto it = nodes_.find(wd);
    return it == nodes_.end() ? nullptr : &it->second;
}

std::optional<int> WatchTree::child(int parent, std::string_view name) const {
    auto it = children_.find(ChildKey{parent, name});
    if (it == children_.end()) return std::nullopt;
    return it->second;
}

std::optional<std::string> WatchTree::pathOf(int wd) const {
    std::vector<const std::string*> parts;
    for (int guard = 0; guard < kDepthGuard; ++guard) {
        auto it = nodes_.find(wd);
        if (it == nodes_.end()) return std::nullopt;
        parts.push_back(&it->second.name);
        if (it->second.parent < 0) {
            std::string out = *parts.back();
            for (auto p = parts.rbegin() + 1; p != parts.rend(); ++p) out = join(out, **p);
            return out;
        }
        wd = it->second.parent;
    }
    return std::nullopt;
}

void WatchTree::link(int wd, int parent, std::string_view name) {
    auto it = nodes_.find(wd);
    if (it != nodes_.end()) {
        const Node& n = it->second;
        if (parent < 0 || nodes_.count(parent) == 0 || (n.parent == parent && n.name == name))
            return;
        if (!within(parent, wd)) relink(wd, parent, name);
        return;
    }
    Node& n = nodes_[wd];
    n.parent = parent;
    n.name = std::string(name);
    if (parent >= 0) children_[ChildKey{parent, n.name}] = wd;
}

void WatchTree::relink(int wd, int parent, std::string_view name) {
    auto it = nodes_.find(wd);
    if (it == nodes_.end()) return;
    Node& n = it->second;
    unlinkKey(wd, n);
    n.parent = parent;
    n.name = std::string(name);
    children_[ChildKey{parent, n.name}] = wd;
}

void WatchTree::anchor(int wd, std::string path) {
    auto it = nodes_.find(wd);
    if (it == nodes_.end()) return;
    Node& n = it->second;
    unlinkKey(wd, n);
    n.parent = -1;
    n.name = std::move(path);
}

void WatchTree::erase(int wd) {
    auto it = nodes_.find(wd);
    if (it == nodes_.end()) return;
    unlinkKey(wd, it->second);
    nodes_.erase(it);
}

bool WatchTree::within(int wd, int top) const {
    int cur = wd;
    for (int guard = 0; guard < kDepthGuard && cur >= 0; ++guard) {
        if (cur == top) return true;
        auto p = nodes_.find(cur);
        cur = p == nodes_.end() ? -1 : p->second.parent;
    }
    return false;
}

std::vector<int> WatchTree::subtree(int top) const {
    std::vector<int> out;
    for (auto& [wd, n] : nodes_) {
        if (within(wd, top)) out.push_back(wd);
    }
    return out;
}

std::vector<int> WatchTree::watches() const {
    std::vector<int> out;
    out.reserve(nodes_.size());
    for (auto& [wd, n] : nodes_) out.push_back(wd);
    return out;
}

void WatchTree::unlinkKey(int wd, const Node& n) {
    if (n.parent < 0) return;
    auto key = children_.find(ChildKey{n.parent, n.name});
    if (key != children_.end() && key->second == wd) children_.erase(key);
}

}  // namespace tarnix::platform::watch
