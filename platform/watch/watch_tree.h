// The table of watched folders of the inotify backend: each watch descriptor
// is a folder named in its parent's watch, or, for a folder whose parent is
// not watched (a root, or a folder left behind by a stopped root), an anchor
// holding its absolute path. Paths are rebuilt from the names on demand, so
// a folder that moves only changes its own entry.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnix::platform::watch {

// The table is kept small, as a walk registers every folder of the roots
// (over a hundred thousand on a large home) and holds it through the walk's
// peak: a folder costs a 12-byte entry, its name bytes after a length byte in
// one shared buffer and a 4-byte slot in each of two open-addressing tables
// kept at most three quarters full, not heap nodes and a string.
class WatchTree {
  public:
    struct Node {
        int parent = -1;  // the parent's watch, -1 for an anchor
        int wd = 0;
        // In the name buffer: the length (a varint), then the name in the
        // parent, or the anchor's absolute path.
        std::uint32_t nameAt = 0;
    };

    bool contains(int wd) const { return slotOfWd(wd) != kNone; }
    bool empty() const noexcept { return live_ == 0; }
    // The entry of `wd`, null when it is not in the table. Valid until the
    // table changes.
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
    static constexpr std::uint32_t kNone = UINT32_MAX;
    static constexpr int kFree = INT_MIN;  // parent of an unused entry

    std::string_view nameOf(const Node& n) const noexcept;
    // Bytes of the name's entry in the buffer: its length and the name.
    std::size_t nameBytes(const Node& n) const noexcept;
    static std::size_t hashWd(int wd) noexcept;
    static std::size_t hashChild(int parent, std::string_view name) noexcept;
    std::size_t hashChildOf(std::uint32_t at) const noexcept {
        return hashChild(nodes_[at].parent, nameOf(nodes_[at]));
    }
    std::uint32_t slotOfWd(int wd) const noexcept;
    void setName(Node& n, std::string_view name);
    void dropName(const Node& n) noexcept;
    void compactNames();
    // The child-key slot of the entry at `at`, when it is not an anchor.
    void addChildKey(std::uint32_t at);
    void unlinkKey(std::uint32_t at);
    // Whether `wd` is `top` or lies below it.
    bool within(int wd, int top) const;

    // An open-addressing table of entry numbers; the entries carry the keys.
    struct Slots {
        std::vector<std::uint32_t> slots;
        std::size_t used = 0;
        std::size_t mask() const noexcept { return slots.size() - 1; }
    };
    template <class HashOf>
    static void insertSlot(Slots& t, std::uint32_t at, std::size_t hash, HashOf&& hashOf);
    template <class HashOf>
    static void eraseSlot(Slots& t, std::uint32_t at, std::size_t hash, HashOf&& hashOf) noexcept;

    std::vector<Node> nodes_;          // parent kFree: unused, its number in free_
    std::vector<std::uint32_t> free_;  // unused entries
    std::string names_;                // every entry's name, and bytes of dropped ones
    std::size_t deadNameBytes_ = 0;
    std::size_t live_ = 0;
    Slots byWd_;
    Slots byChild_;  // (parent, name) of every entry but the anchors
};

}  // namespace tarnix::platform::watch
