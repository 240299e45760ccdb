#include "index/index.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

namespace tarnix::index {

namespace {

// The longest chain rehashSubtree follows up from a record to the moved root.
constexpr std::size_t kMaxRehashSteps = 255;

// The delta name space has 31 bits.
constexpr std::uint64_t kNameSpace = kDeltaName;

}  // namespace

Index::Index(PathHashFn hash) noexcept : hash_(hash) {}

Index::Index(const snapshot::View& base, PathHashFn hash) noexcept : hash_(hash) {
    adoptBase(base);
}

void Index::adoptBase(const snapshot::View& view) noexcept {
    triSkips_.clear();
    base_ = view;
    baseSerial_.fetch_add(1, std::memory_order_acq_rel);
    counts_ = {view.fileCount, view.directoryCount, view.packageCount, view.symlinkCount};
    trigramTotal_ = view.trigramPostings;
    bigramTotal_ = view.bigramPostings;
    postingTotal_ = trigramTotal_ + bigramTotal_;
    recentCount_ = std::min(view.recents.size(), kMaxRecents);
    std::copy_n(view.recents.begin(), recentCount_, recents_.begin());
    recentsDirty_ = false;
}

Index::~Index() = default;

// ---- records -------------------------------------------------------------------

std::uint32_t Index::lastId() const noexcept {
    return frozenLast() + static_cast<std::uint32_t>(delta_.records.size());
}

const Record* Index::readLayered(std::uint32_t id) const noexcept {
    const std::uint32_t b = frozenLast();
    if (id > b + delta_.records.size()) return nullptr;
    if (id > b) return &delta_.records[id - b - 1];
    if (const Record* o = delta_.overrides.find(id)) return o;
    if (frozen_) return frozen_->readLayered(id);
    return &base_.records[id];
}

Result<Record*> Index::getMut(std::uint32_t id) {
    if (id == 0 || id > lastId()) return static_cast<Record*>(nullptr);
    const std::uint32_t b = frozenLast();
    if (id > b) return &delta_.records[id - b - 1];
    const Record* current = readLayered(id);
    if (!current) return static_cast<Record*>(nullptr);
    return delta_.overrides.findOrInsert(id, *current);
}

std::string_view Index::layeredName(const Record& rec) const noexcept {
    const std::uint32_t pos = rec.name_off & ~kDeltaName;
    for (const Index* layer = this; layer; layer = layer->frozen_.get()) {
        const Layer& d = layer->delta_;
        if (d.nameMark > pos) continue;
        return slice(d.names.data(), d.names.size(), pos - d.nameMark, rec.name_len);
    }
    return {};
}

bool Index::isDead(std::uint32_t id) const noexcept {
    return delta_.dead.test(id) || (frozen_ && frozen_->delta_.dead.test(id));
}

void Index::unmarkDead(std::span<std::uint64_t> bits) const noexcept {
    const auto unmark = [&](std::uint32_t id) {
        if (id / 64 < bits.size()) bits[id / 64] &= ~(std::uint64_t{1} << (id % 64));
    };
    delta_.dead.forEach(unmark);
    if (frozen_) frozen_->delta_.dead.forEach(unmark);
}

bool Index::isLive(std::uint32_t id) const noexcept {
    const Record* r = getRaw(id);
    return r && r->kind != Kind::free && !isDead(id);
}

void Index::countKind(Kind kind, int delta) noexcept {
    // Indexed by kind: free, file, directory, symlink, package.
    std::uint32_t* const counts[] = {nullptr, &counts_.files, &counts_.directories,
                                     &counts_.symlinks, &counts_.packages};
    const auto k = static_cast<std::size_t>(kind);
    if (k >= std::size(counts) || !counts[k]) return;
    std::uint32_t& c = *counts[k];
    if (delta > 0)
        ++c;
    else if (c > 0)
        --c;
}

Result<std::uint32_t> Index::appendName(std::string_view name) {
    name = name.substr(0, kMaxNameLen);
    const std::size_t used = delta_.names.size();
    const std::uint64_t pos = static_cast<std::uint64_t>(delta_.nameMark) + used;
    if (pos + name.size() > kNameSpace) return Error::OutOfMemory;  // name space exhausted
    if (!delta_.names.append(name)) return Error::OutOfMemory;
    return static_cast<std::uint32_t>(pos) | kDeltaName;
}

Result<std::uint32_t> Index::addRecordFull(std::uint32_t parent, std::string_view name, Kind kind,
                                           std::uint8_t flags, std::uint64_t size,
                                           std::int64_t mtime_ns, std::uint64_t ino,
                                           std::uint64_t pathHash) {
    const std::uint32_t id = lastId() + 1;
    if (id == 0) return Error::OutOfMemory;  // ids exhausted
    const std::size_t namesBefore = delta_.names.size();
    const auto nameOff = appendName(name);
    if (!nameOff) return nameOff.error();
    Record rec;
    rec.parent = parent;
    rec.name_off = *nameOff;
    rec.name_len = static_cast<std::uint16_t>(std::min(name.size(), kMaxNameLen));
    rec.kind = kind;
    rec.flags = flags;
    rec.size = size;
    rec.mtime_ns = mtime_ns;
    rec.ino = ino;
    if (auto st = delta_.records.push_back(rec); !st) {
        (void)delta_.names.resize(namesBefore);
        return st.error();
    }
    std::uint64_t hash = pathHash;
    if (hash == 0) {
        std::array<char, kPathMax> buf;
        if (const auto path = writePath(id, buf)) hash = hash_(trimTrailingSlashes(*path));
    }
    if (auto st = delta_.paths.putAppended(hash, id); !st) {
        delta_.records.pop_back();
        (void)delta_.names.resize(namesBefore);
        return st.error();
    }
    countKind(kind, +1);
    // A new id is not among the recents yet.
    if (kind == Kind::file || kind == Kind::package) insertRecent(id, mtime_ns);
    return id;
}

// ---- paths ---------------------------------------------------------------------

Result<std::string_view> Index::writePath(std::uint32_t id, std::span<char> buf) const noexcept {
    std::size_t pos = buf.size();
    bool first = true;
    for (std::size_t steps = 0; id != 0; ++steps) {
        if (steps == kMaxPathRecords) return Error::NoSpaceLeft;
        const Record* rec = getRaw(id);
        if (!rec) return Error::NoSpaceLeft;
        const bool top = rec->parent == 0;
        std::string_view part = name(*rec);
        if (top) part = trimTrailingSlashes(part);
        if (!first && !(top && part == "/")) {
            if (pos == 0) return Error::NoSpaceLeft;
            buf[--pos] = '/';
        }
        if (part.size() > pos) return Error::NoSpaceLeft;
        pos -= part.size();
        // An empty name may have no storage behind it (null data).
        if (!part.empty()) std::memcpy(buf.data() + pos, part.data(), part.size());
        first = false;
        if (top) break;
        id = rec->parent;
    }
    const std::size_t len = buf.size() - pos;
    if (len != 0) std::memmove(buf.data(), buf.data() + pos, len);
    return std::string_view(buf.data(), len);
}

bool Index::pathMatches(std::uint32_t id, std::string_view path) const noexcept {
    std::array<char, kPathMax> buf;
    const auto built = writePath(id, buf);
    return built && *built == path;
}

std::uint32_t Index::lookupPath(std::string_view path) const noexcept {
    path = trimTrailingSlashes(path);
    return lookupHashed(hash_(path), path);
}

std::uint32_t Index::lookupHashed(std::uint64_t hash, std::string_view path) const noexcept {
    path = trimTrailingSlashes(path);
    const auto check = [&](std::uint32_t id) {
        return id != 0 && isLive(id) && pathMatches(id, path);
    };
    if (const std::uint32_t id = delta_.paths.find(hash, check)) return id;
    if (frozen_) {
        if (const std::uint32_t id = frozen_->delta_.paths.find(hash, check)) return id;
    }
    const auto& hashes = base_.pathHashes;
    const std::size_t n = std::min(hashes.size(), base_.pathIds.size());
    const auto first =
        std::lower_bound(hashes.begin(), hashes.begin() + static_cast<long>(n), hash);
    for (auto i = static_cast<std::size_t>(first - hashes.begin()); i < n && hashes[i] == hash;
         ++i) {
        if (check(base_.pathIds[i])) return base_.pathIds[i];
    }
    return 0;
}

// ---- killing and moving --------------------------------------------------------

Status Index::markDead(std::uint32_t id) {
    if (id >= delta_.dead.bits()) {
        const std::size_t want = std::max<std::size_t>(lastId() + 1, std::size_t{id} + 1) + 1024;
        if (auto st = delta_.dead.grow(want); !st) return st;
    }
    if (isDead(id)) return {};
    if (const Record* rec = getRaw(id); rec && rec->kind != Kind::free) countKind(rec->kind, -1);
    delta_.dead.set(id);
    delta_.paths.dropAppended(id);
    for (std::size_t i = 0; i < recentCount_; ++i) {
        if (recents_[i].id != id) continue;
        std::copy(recents_.begin() + static_cast<long>(i) + 1,
                  recents_.begin() + static_cast<long>(recentCount_),
                  recents_.begin() + static_cast<long>(i));
        --recentCount_;
        recentsDirty_ = true;
        break;
    }
    return {};
}

Status Index::tombstone(std::uint32_t id) {
    const Record* rec = getRaw(id);
    if (!rec || rec->kind == Kind::free || isDead(id)) return {};
    const Kind kind = rec->kind;
    if (auto st = markDead(id); !st) return st;
    if (kind != Kind::directory && kind != Kind::package) return {};
    const std::uint32_t last = lastId();
    for (std::uint32_t child = id + 1; child <= last && child != 0; ++child) {
        const Record* r = getRaw(child);
        if (!r || r->kind == Kind::free || isDead(child) || !isDead(r->parent)) continue;
        if (auto st = markDead(child); !st) return st;
    }
    return {};
}

Status Index::rehashSubtree(std::uint32_t root) {
    if (root == 0) return {};
    const std::uint32_t last = lastId();
    std::array<char, kPathMax> buf;
    for (std::uint32_t id = root; id <= last && id != 0; ++id) {
        if (!isLive(id)) continue;
        bool under = false;
        std::uint32_t cur = id;
        for (std::size_t steps = 0; steps < kMaxRehashSteps && cur != 0; ++steps) {
            if (cur == root) {
                under = true;
                break;
            }
            const Record* r = getRaw(cur);
            if (!r) break;
            cur = r->parent;
        }
        if (!under) continue;
        const auto path = writePath(id, buf);
        if (!path) continue;
        if (auto st = delta_.paths.put(hash_(trimTrailingSlashes(*path)), id); !st) return st;
    }
    return {};
}

// ---- recent files --------------------------------------------------------------

void Index::pushRecent(std::uint32_t id, std::int64_t mtime_ns) noexcept {
    const auto begin = recents_.begin();
    const auto end = begin + static_cast<long>(recentCount_);
    const auto same = std::find_if(begin, end, [&](const auto& e) { return e.id == id; });
    if (same != end) {
        // An older time may let another record in: only a full refresh knows.
        if (same->mtime_ns > mtime_ns) recentsDirty_ = true;
        std::copy(same + 1, end, same);
        --recentCount_;
    }
    insertRecent(id, mtime_ns);
}

void Index::insertRecent(std::uint32_t id, std::int64_t mtime_ns) noexcept {
    const auto begin = recents_.begin();
    auto end = begin + static_cast<long>(recentCount_);
    if (recentCount_ == kMaxRecents && mtime_ns <= recents_[kMaxRecents - 1].mtime_ns) return;
    const auto at = std::find_if(begin, end, [&](const auto& e) { return e.mtime_ns < mtime_ns; });
    if (recentCount_ == kMaxRecents) --end;  // the last entry drops out
    std::copy_backward(at, end, end + 1);
    *at = snapshot::RecentEntry{id, 0, mtime_ns};
    if (recentCount_ < kMaxRecents) ++recentCount_;
}

void Index::refreshRecents() noexcept {
    if (!recentsDirty_) return;
    recentCount_ = 0;
    const std::uint32_t last = lastId();
    for (std::uint32_t id = 1; id <= last && id != 0; ++id) {
        const Record* r = getRaw(id);
        if (!r || (r->kind != Kind::file && r->kind != Kind::package) || isDead(id)) continue;
        insertRecent(id, r->mtime_ns);  // each id once
    }
    recentsDirty_ = false;
}

// ---- layers --------------------------------------------------------------------

void Index::freeDelta() noexcept {
    delta_.clear();
    arena_.reset(0);
}

Result<std::shared_ptr<const Index>> Index::freeze() {
    if (frozen_) return Error::InvalidArg;
    std::shared_ptr<Index> frozen;
    try {
        frozen = std::make_shared<Index>(base_, hash_);
    } catch (const std::bad_alloc&) {
        return Error::OutOfMemory;
    }
    const std::uint64_t mark = static_cast<std::uint64_t>(delta_.nameMark) + delta_.names.size();
    frozen->delta_ = std::move(delta_);
    frozen->recents_ = recents_;
    frozen->recentCount_ = recentCount_;
    frozen->recentsDirty_ = recentsDirty_;
    frozen->counts_ = counts_;
    frozen->trigramTotal_ = trigramTotal_;
    frozen->bigramTotal_ = bigramTotal_;
    frozen->postingTotal_ = postingTotal_;
    delta_ = Layer{};
    delta_.nameMark = static_cast<std::uint32_t>(std::min(mark, kNameSpace));
    frozen_ = frozen;
    return std::shared_ptr<const Index>(std::move(frozen));
}

namespace {

// base + active - frozen, clamped to the type's range (the counts of a
// consistent index never leave it).
template <class T>
T rebased(T base, T active, T frozen) noexcept {
    if (active >= frozen) {
        const T grow = active - frozen;
        return base > std::numeric_limits<T>::max() - grow ? std::numeric_limits<T>::max()
                                                           : base + grow;
    }
    const T shrink = frozen - active;
    return base > shrink ? base - shrink : 0;
}

}  // namespace

void Index::publishSnapshot(const snapshot::View& view) noexcept {
    if (!frozen_) {
        freeDelta();
        delta_.nameMark = 0;  // no layer holds names any more
        adoptBase(view);
        return;
    }

    const Index& fz = *frozen_;
    const std::uint32_t mark = delta_.nameMark;
    delta_.overrides.forEach([&](std::uint32_t id, Record& r) {
        if (id >= view.records.size()) return;
        const Record& fresh = view.records[id];
        if (fresh.kind == Kind::free && r.kind != Kind::free) {
            // The record died in the frozen layer, whose dead set goes now:
            // the override must not bring it back.
            r.kind = Kind::free;
            r.name_off = fresh.name_off;
            r.name_len = fresh.name_len;
        } else if ((r.name_off & kDeltaName) == 0 || (r.name_off & ~kDeltaName) < mark) {
            // The name lay in the frozen layer or in the old base's blob,
            // both about to go (the new blob lays names out afresh); the new
            // base holds the same name.
            r.name_off = fresh.name_off;
            r.name_len = fresh.name_len;
        }
    });

    counts_.files = rebased(view.fileCount, counts_.files, fz.counts_.files);
    counts_.directories = rebased(view.directoryCount, counts_.directories, fz.counts_.directories);
    counts_.packages = rebased(view.packageCount, counts_.packages, fz.counts_.packages);
    counts_.symlinks = rebased(view.symlinkCount, counts_.symlinks, fz.counts_.symlinks);
    trigramTotal_ = rebased(view.trigramPostings, trigramTotal_, fz.trigramTotal_);
    bigramTotal_ = rebased(view.bigramPostings, bigramTotal_, fz.bigramTotal_);
    postingTotal_ = trigramTotal_ + bigramTotal_;

    frozen_.reset();  // a compaction still holding the layer frees it
    triSkips_.clear();
    base_ = view;
    baseSerial_.fetch_add(1, std::memory_order_acq_rel);
    rebaseNames();
}

void Index::rebaseNames() noexcept {
    // Only the active layer holds delta names now. Renumbering them from 0
    // keeps the mark bounded by the active layer's own names: without it the
    // mark would grow by each compaction's frozen names for as long as
    // changes keep arriving, until appendName runs out of name space.
    const std::uint32_t mark = delta_.nameMark;
    const std::size_t len = delta_.names.size();
    delta_.nameMark = 0;
    if (mark == 0) return;
    const auto fix = [&](std::uint32_t, Record& r) {
        if ((r.name_off & kDeltaName) == 0) return;
        const std::uint32_t pos = r.name_off & ~kDeltaName;
        if (pos >= mark && pos - mark <= len) {
            r.name_off = kDeltaName | (pos - mark);
        } else {
            // Unreadable before (no layer held it); keep it unreadable.
            r.name_off = kDeltaName;
            r.name_len = 0;
        }
    };
    for (std::size_t i = 0; i < delta_.records.size(); ++i) fix(0, delta_.records[i]);
    delta_.overrides.forEach(fix);
}

Status Index::unfreeze() {
    if (!frozen_) return {};
    Layer& into = frozen_->delta_;
    const Layer& from = delta_;

    // Everything that can fail comes first and changes no answer: spare
    // capacity, and ids of the active lists added to the frozen lists of the
    // same keys (lists are read merged, so an id listed in both layers reads
    // once; a later attempt finds it there and goes on).
    if (!into.names.reserve(into.names.size() + from.names.size())) return Error::OutOfMemory;
    if (auto st = into.records.reserve(into.records.size() + from.records.size()); !st) return st;
    if (auto st = into.overrides.reserve(into.overrides.size() + from.overrides.size()); !st)
        return st;
    if (auto st = into.paths.reserve(into.paths.size() + from.paths.size()); !st) return st;
    if (auto st = into.dead.grow(from.dead.bits()); !st) return st;
    std::vector<std::uint32_t> ids;
    PostingPool::MergeScratch scratch;
    Status listed;
    const auto mergeList = [&](auto& map, auto key, const ListHead& list) {
        if (!listed) return;
        try {
            ids.resize(list.count);
        } catch (const std::bad_alloc&) {
            listed = Error::OutOfMemory;
            return;
        }
        from.postings.decode(list, ids);
        auto head = map.findOrInsert(key);
        if (!head) {
            listed = head.error();
            return;
        }
        if (auto merged = into.postings.merge(**head, ids, scratch); !merged)
            listed = merged.error();
    };
    from.trigrams.forEach(
        [&](std::uint32_t key, const ListHead& list) { mergeList(into.trigrams, key, list); });
    from.bigrams.forEach(
        [&](std::uint16_t key, const ListHead& list) { mergeList(into.bigrams, key, list); });
    if (!listed) return listed;

    // From here on nothing allocates: the rest was reserved above.
    // An active override of a record the frozen layer appended replaces
    // that record: within one layer, appended ids are read before overrides.
    const std::uint32_t b = baseLast();
    const std::size_t appended = into.records.size();
    from.overrides.forEach([&](std::uint32_t id, const Record& r) {
        if (id > b && id - b <= appended) {
            into.records[id - b - 1] = r;
        } else if (auto o = into.overrides.findOrInsert(id, r)) {
            **o = r;
        }
    });
    // Appended records and names keep their positions: the active mark is
    // the frozen mark plus the frozen names' length.
    for (std::size_t i = 0; i < from.records.size(); ++i)
        (void)into.records.push_back(from.records[i]);
    (void)into.names.append({from.names.data(), from.names.size()});  // reserved above
    // An appended record's entry is put under the hash of its path now (the
    // map keeps a part of it only); a path too long to form has none.
    std::array<char, kPathMax> buf;
    from.paths.forEach(
        [&](std::uint64_t hash, std::uint32_t id) { (void)into.paths.put(hash, id); },
        [&](std::uint32_t id) {
            if (const auto path = writePath(id, buf))
                (void)into.paths.put(hash_(trimTrailingSlashes(*path)), id);
        });
    from.dead.forEach([&](std::uint32_t id) { into.dead.set(id); });

    // The active layer keeps its recents, counts and totals, which already
    // describe every change.
    freeDelta();
    delta_ = std::move(into);
    frozen_->delta_ = Layer{};
    frozen_.reset();
    return {};
}

}  // namespace tarnix::index
