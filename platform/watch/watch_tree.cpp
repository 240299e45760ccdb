#include "platform/watch/watch_tree.h"

#include <bit>
#include <new>

#include "platform/watch/paths.h"

namespace tarnix::platform::watch {

// Deeper than any real path; stops a walk up a table that went wrong.
constexpr int kDepthGuard = 4096;
// Smallest slot table; tables grow past three quarters full, where a probe
// for a missing key still looks at only a few slots on average.
constexpr std::size_t kMinSlots = 64;
// Dropped name bytes are squeezed out once they are this many and half the
// buffer.
constexpr std::size_t kCompactNamesFrom = 64 * 1024;

static_assert(sizeof(WatchTree::Node) == 12);

std::size_t WatchTree::hashWd(int wd) noexcept {
    // A multiplicative hash: the kernel hands out watch numbers in order.
    return static_cast<std::size_t>(static_cast<std::uint32_t>(wd) * 0x9E3779B97F4A7C15ull >> 16);
}

std::size_t WatchTree::hashChild(int parent, std::string_view name) noexcept {
    return std::hash<std::string_view>{}(name)*31u + hashWd(parent);
}

template <class HashOf>
void WatchTree::insertSlot(Slots& t, std::uint32_t at, std::size_t hash, HashOf&& hashOf) {
    if ((t.used + 1) * 4 > t.slots.size() * 3) {
        std::vector<std::uint32_t> old = std::move(t.slots);
        t.slots.assign(std::max(kMinSlots, old.size() * 2), kNone);
        for (const std::uint32_t e : old) {
            if (e == kNone) continue;
            std::size_t i = hashOf(e) & t.mask();
            while (t.slots[i] != kNone) i = (i + 1) & t.mask();
            t.slots[i] = e;
        }
    }
    std::size_t i = hash & t.mask();
    while (t.slots[i] != kNone) i = (i + 1) & t.mask();
    t.slots[i] = at;
    ++t.used;
}

template <class HashOf>
void WatchTree::eraseSlot(Slots& t, std::uint32_t at, std::size_t hash, HashOf&& hashOf) noexcept {
    if (t.slots.empty()) return;
    std::size_t i = hash & t.mask();
    while (t.slots[i] != at) {
        if (t.slots[i] == kNone) return;
        i = (i + 1) & t.mask();
    }
    // Backward shift: an entry further along the run moves into the hole
    // unless its home slot lies cyclically after the hole.
    std::size_t hole = i;
    for (std::size_t j = (i + 1) & t.mask(); t.slots[j] != kNone; j = (j + 1) & t.mask()) {
        const std::size_t home = hashOf(t.slots[j]) & t.mask();
        if (((j - home) & t.mask()) >= ((j - hole) & t.mask())) {
            t.slots[hole] = t.slots[j];
            hole = j;
        }
    }
    t.slots[hole] = kNone;
    --t.used;
}

std::uint32_t WatchTree::slotOfWd(int wd) const noexcept {
    if (byWd_.slots.empty()) return kNone;
    for (std::size_t i = hashWd(wd) & byWd_.mask();; i = (i + 1) & byWd_.mask()) {
        const std::uint32_t at = byWd_.slots[i];
        if (at == kNone || nodes_[at].wd == wd) return at;
    }
}

const WatchTree::Node* WatchTree::find(int wd) const {
    const std::uint32_t at = slotOfWd(wd);
    return at == kNone ? nullptr : &nodes_[at];
}

std::optional<int> WatchTree::child(int parent, std::string_view name) const {
    if (byChild_.slots.empty()) return std::nullopt;
    for (std::size_t i = hashChild(parent, name) & byChild_.mask();;
         i = (i + 1) & byChild_.mask()) {
        const std::uint32_t at = byChild_.slots[i];
        if (at == kNone) return std::nullopt;
        const Node& n = nodes_[at];
        if (n.parent == parent && nameOf(n) == name) return n.wd;
    }
}

std::optional<std::string> WatchTree::pathOf(int wd) const {
    std::vector<std::string_view> parts;
    for (int guard = 0; guard < kDepthGuard; ++guard) {
        const Node* n = find(wd);
        if (n == nullptr) return std::nullopt;
        parts.push_back(nameOf(*n));
        if (n->parent < 0) {
            std::string out(parts.back());
            for (auto p = parts.rbegin() + 1; p != parts.rend(); ++p) out = join(out, *p);
            return out;
        }
        wd = n->parent;
    }
    return std::nullopt;
}

std::string_view WatchTree::nameOf(const Node& n) const noexcept {
    // The length: seven bits a byte, low bits first, the top bit set on all
    // but the last byte (a folder's name takes one).
    std::size_t at = n.nameAt;
    std::size_t len = 0;
    for (unsigned shift = 0;; shift += 7) {
        const auto b = static_cast<unsigned char>(names_[at++]);
        len |= std::size_t{b & 0x7Fu} << shift;
        if ((b & 0x80u) == 0) break;
    }
    return std::string_view(names_).substr(at, len);
}

std::size_t WatchTree::nameBytes(const Node& n) const noexcept {
    const std::string_view name = nameOf(n);
    return static_cast<std::size_t>(name.data() + name.size() - (names_.data() + n.nameAt));
}

void WatchTree::setName(Node& n, std::string_view name) {
    // `name` never views the buffer: callers pass outside strings.
    n.nameAt = static_cast<std::uint32_t>(names_.size());
    std::size_t len = name.size();
    for (; len >= 0x80; len >>= 7) names_.push_back(static_cast<char>(0x80u | (len & 0x7Fu)));
    names_.push_back(static_cast<char>(len));
    names_.append(name);
}

void WatchTree::dropName(const Node& n) noexcept {
    deadNameBytes_ += nameBytes(n);
}

void WatchTree::compactNames() {
    if (deadNameBytes_ < kCompactNamesFrom || deadNameBytes_ * 2 < names_.size()) return;
    std::string kept;
    kept.reserve(names_.size() - deadNameBytes_);
    for (Node& n : nodes_) {
        if (n.parent == kFree) continue;
        const std::string_view entry(names_.data() + n.nameAt, nameBytes(n));
        n.nameAt = static_cast<std::uint32_t>(kept.size());
        kept.append(entry);
    }
    names_ = std::move(kept);
    deadNameBytes_ = 0;
}

void WatchTree::addChildKey(std::uint32_t at) {
    const Node& n = nodes_[at];
    if (n.parent < 0) return;
    // The newest folder of a name answers for it; an older entry of the
    // same name (its removal not seen yet) stays, found by its watch only.
    if (const std::optional<int> older = child(n.parent, nameOf(n))) {
        const std::uint32_t o = slotOfWd(*older);
        eraseSlot(byChild_, o, hashChildOf(o), [this](std::uint32_t e) { return hashChildOf(e); });
    }
    insertSlot(byChild_, at, hashChildOf(at), [this](std::uint32_t e) { return hashChildOf(e); });
}

// Nothing to do when another entry took the name over.
void WatchTree::unlinkKey(std::uint32_t at) {
    if (nodes_[at].parent < 0) return;
    eraseSlot(byChild_, at, hashChildOf(at), [this](std::uint32_t e) { return hashChildOf(e); });
}

void WatchTree::link(int wd, int parent, std::string_view name) {
    if (const Node* n = find(wd)) {
        if (parent < 0 || !contains(parent) || (n->parent == parent && nameOf(*n) == name)) return;
        if (!within(parent, wd)) relink(wd, parent, name);
        return;
    }
    std::uint32_t at;
    if (!free_.empty()) {
        at = free_.back();
        free_.pop_back();
    } else {
        at = static_cast<std::uint32_t>(nodes_.size());
        nodes_.emplace_back();
    }
    Node& n = nodes_[at];
    n.wd = wd;
    n.parent = parent;
    setName(n, name);
    ++live_;
    insertSlot(byWd_, at, hashWd(wd), [this](std::uint32_t e) { return hashWd(nodes_[e].wd); });
    addChildKey(at);
}

void WatchTree::relink(int wd, int parent, std::string_view name) {
    const std::uint32_t at = slotOfWd(wd);
    if (at == kNone) return;
    unlinkKey(at);
    dropName(nodes_[at]);
    nodes_[at].parent = parent;
    setName(nodes_[at], name);
    addChildKey(at);
    compactNames();
}

void WatchTree::anchor(int wd, std::string path) {
    const std::uint32_t at = slotOfWd(wd);
    if (at == kNone) return;
    unlinkKey(at);
    dropName(nodes_[at]);
    nodes_[at].parent = -1;
    setName(nodes_[at], path);
    compactNames();
}

void WatchTree::erase(int wd) {
    const std::uint32_t at = slotOfWd(wd);
    if (at == kNone) return;
    unlinkKey(at);
    eraseSlot(byWd_, at, hashWd(wd), [this](std::uint32_t e) { return hashWd(nodes_[e].wd); });
    dropName(nodes_[at]);
    nodes_[at] = Node{.parent = kFree};
    free_.push_back(at);
    --live_;
    compactNames();
}

bool WatchTree::within(int wd, int top) const {
    int cur = wd;
    for (int guard = 0; guard < kDepthGuard && cur >= 0; ++guard) {
        if (cur == top) return true;
        const Node* p = find(cur);
        cur = p == nullptr ? -1 : p->parent;
    }
    return false;
}

std::vector<int> WatchTree::subtree(int top) const {
    std::vector<int> out;
    for (const Node& n : nodes_) {
        if (n.parent != kFree && within(n.wd, top)) out.push_back(n.wd);
    }
    return out;
}

std::vector<int> WatchTree::watches() const {
    std::vector<int> out;
    out.reserve(live_);
    for (const Node& n : nodes_) {
        if (n.parent != kFree) out.push_back(n.wd);
    }
    return out;
}

}  // namespace tarnix::platform::watch
