/*
 * Storage and lookup for one layer's changes. The three maps use open addressing with linear
 * probing: tables start at 64 slots and double, so a mask replaces the modulo. An insertion grows
 * the table first if it would pass three quarters full, which leaves the empty slot every
 * unsuccessful probe needs to stop. PathMap keeps appended records in a compact table and
 * everything else in a HashIdMap, and OverrideMap's table holds positions into parallel arrays.
 * Layer passes clearing and memory accounting on to its members.
 */
#include "index/layer.h"

#include <new>

namespace tarnix::index {

// ---- HashIdMap -----------------------------------------------------------------

std::uint32_t HashIdMap::find(std::uint64_t hash) const noexcept {
    if (hash == 0 || !slots_) return 0;
    for (std::size_t i = hash & mask_;; i = (i + 1) & mask_) {
        const std::uint64_t h = slots_[i].hash();
        if (h == hash) return slots_[i].id;
        if (h == 0) return 0;
    }
}

Status HashIdMap::grow() {
    const std::size_t cap = capacity() ? capacity() * 2 : 64;
    TablePtr<Slot> slots = makeTable<Slot>(cap);  // zeroed: every slot empty
    if (!slots) return Error::OutOfMemory;
    // Read before the swap, because capacity() is derived from slots_ and mask_.
    const std::size_t oldCap = capacity();
    std::swap(slots, slots_);
    mask_ = cap - 1;
    for (std::size_t i = 0; i < oldCap; ++i) {
        const std::uint64_t h = slots[i].hash();
        if (h == 0) continue;
        // The wider mask can change an entry's home: hash 69 sits at slot 5 of 64 but at slot 69
        // of 128.
        std::size_t j = h & mask_;
        while (slots_[j].hash() != 0) j = (j + 1) & mask_;
        slots_[j] = slots[i];
    }
    return {};
}

Status HashIdMap::put(std::uint64_t hash, std::uint32_t id) {
    if (hash == 0) return {};
    // With 64 slots, the 48th entry still fits (192 > 192 is false) and the 49th doubles the
    // table. The test runs before the hash is looked up, so replacing an entry can also grow it.
    if ((size_ + 1) * 4 > capacity() * 3) {
        if (auto st = grow(); !st) return st;
    }
    std::size_t i = hash & mask_;
    for (std::uint64_t h; (h = slots_[i].hash()) != 0; i = (i + 1) & mask_) {
        if (h == hash) {
            slots_[i].id = id;
            return {};
        }
    }
    slots_[i].set(hash, id);
    ++size_;
    return {};
}

Status HashIdMap::reserve(std::size_t n) {
    // For n = 100 the capacity goes 64, 128, 256, since 400 still exceeds 128 * 3 = 384.
    while (n * 4 > capacity() * 3) {
        if (auto st = grow(); !st) return st;
    }
    return {};
}

void HashIdMap::erase(std::uint64_t hash, std::uint32_t id) noexcept {
    if (hash == 0 || !slots_) return;
    std::size_t i = hash & mask_;
    for (; slots_[i].hash() != hash; i = (i + 1) & mask_) {
        if (slots_[i].hash() == 0) return;
    }
    // A later put may have given this hash to another id, and that entry must survive.
    if (slots_[i].id != id) return;
    // Backward-shift deletion keeps every probe chain unbroken.
    for (std::size_t j = (i + 1) & mask_; slots_[j].hash() != 0; j = (j + 1) & mask_) {
        const std::size_t home = slots_[j].hash() & mask_;
        // Move j into the hole at i unless its home lies cyclically in (i, j].
        const bool stays = (i <= j) ? (home > i && home <= j) : (home > i || home <= j);
        // Example across the wrap with 64 slots, hole i = 62 and j = 1: an entry with home 63
        // stays, while one with home 62 moves, as its probe would stop at the hole.
        if (stays) continue;
        slots_[i] = slots_[j];
        i = j;
    }
    slots_[i].set(0, 0);
    --size_;
}

void HashIdMap::clear() noexcept {
    slots_.reset();
    mask_ = 0;
    size_ = 0;
}

// ---- PathMap -----------------------------------------------------------------

Status PathMap::grow() {
    const std::size_t cap = capacity() ? capacity() * 2 : 64;
    TablePtr<U24> slots = makeTable<U24>(cap);  // zeroed: every slot empty
    if (!slots) return Error::OutOfMemory;
    // The old table can go before the new one is filled, because tags_ alone is enough to rebuild
    // it.
    slots_ = std::move(slots);
    mask_ = cap - 1;
    // Placed again from the tags, in id order.
    for (std::size_t at = 0; at < tags_.size(); ++at) {
        const std::uint32_t tag = tags_[at].get();
        // Zero marks a skipped id or an erased entry, neither of which has a slot.
        if (tag == 0) continue;
        std::size_t j = tag & mask_;
        while (slots_[j].get() != 0) j = (j + 1) & mask_;
        slots_[j].set(static_cast<std::uint32_t>(at) + 1);
    }
    return {};
}

Status PathMap::put(std::uint64_t hash, std::uint32_t id) {
    if (hash == 0) return {};
    // An erased entry has tag 0, which tagOf never returns, so putting it again falls through to
    // the side map.
    if (appended(id) && tags_[id - first_].get() == tagOf(hash)) {
        // Listed already (a lookup of the hash reaches it); a side entry of
        // the hash would shadow it.
        if (const std::uint32_t other = side_.find(hash)) side_.erase(hash, other);
        return {};
    }
    return side_.put(hash, id);
}

Status PathMap::putAppended(std::uint64_t hash, std::uint32_t id) {
    if (hash == 0 || id == 0) return {};
    // The first id fixes the numbering base, which holds while tags_ is non-empty.
    if (tags_.size() == 0) first_ = id;
    // The table numbers an entry in 24 bits (its id above the first one,
    // plus one) and places it by a 24-bit tag, so within 2^24 slots.
    if (id < first_ || id - first_ < tags_.size() || id - first_ - tags_.size() > kMaxGap ||
        id - first_ >= 0xFFFFFFu || count_ >= maxTable_) {
        // With first_ = 1000 and 10 tags, id 5106 leaves a gap of 4096 and is still accepted, but
        // 5107 comes here. put does not extend tags_, so higher ids that follow exceed the gap
        // too.
        return put(hash, id);
    }
    // Growing must come before the new tag is pushed: grow() places every non-zero tag, so the
    // entry would otherwise get a second slot below.
    if ((count_ + 1) * 4 > capacity() * 3) {
        if (auto st = grow(); !st) return st;
    }
    const std::size_t at = id - first_;
    // Ids skipped (records whose path could not be formed) get no entry.
    while (tags_.size() < at) {
        if (auto st = tags_.push_back(U24{}); !st) return st;
    }
    const std::uint32_t tag = tagOf(hash);
    U24 t;
    t.set(tag);
    if (auto st = tags_.push_back(t); !st) return st;
    // find asks the side map first, so an older entry there would hide this record. It is removed
    // only now that nothing further can fail.
    if (const std::uint32_t other = side_.find(hash)) side_.erase(hash, other);
    // Equal tags are not merged. Each id takes its own slot, and find chooses the highest accepted
    // one.
    std::size_t i = tag & mask_;
    while (slots_[i].get() != 0) i = (i + 1) & mask_;
    slots_[i].set(static_cast<std::uint32_t>(at) + 1);
    ++count_;
    return {};
}

void PathMap::erase(std::uint64_t hash, std::uint32_t id) noexcept {
    side_.erase(hash, id);
    if (hash != 0 && appended(id) && tags_[id - first_].get() == tagOf(hash)) eraseAppended(id);
}

// The id must be appended and have a non-zero tag, as both callers check; the search below does
// not stop at an empty slot.
void PathMap::eraseAppended(std::uint32_t id) noexcept {
    const std::uint32_t own = id - first_ + 1;
    std::size_t i = tags_[own - 1].get() & mask_;
    while (slots_[i].get() != own) i = (i + 1) & mask_;  // it is there: its tag is kept
    // Backward-shift deletion keeps every probe chain unbroken.
    for (std::size_t j = (i + 1) & mask_; slots_[j].get() != 0; j = (j + 1) & mask_) {
        // Slots hold only numbers, so the home position comes from the tag of the entry's id.
        const std::size_t home = tags_[slots_[j].get() - 1].get() & mask_;
        const bool stays = (i <= j) ? (home > i && home <= j) : (home > i || home <= j);
        if (stays) continue;
        slots_[i] = slots_[j];
        i = j;
    }
    slots_[i].set(0);
    // The tag is zeroed rather than removed, so later ids keep their index and grow() does not
    // bring the entry back.
    tags_[own - 1].set(0);
    --count_;
}

void PathMap::clear() noexcept {
    side_.clear();
    tags_.clear();
    slots_.reset();
    mask_ = 0;
    count_ = 0;
    first_ = 0;
}

// ---- OverrideMap -------------------------------------------------------------

std::size_t OverrideMap::slotOf(std::uint32_t id) const noexcept {
    // The multiplication is done in 64 bits, and the slot comes from the upper half of the
    // product, so neighbouring ids are scattered.
    return static_cast<std::size_t>((id * 0x9E3779B97F4A7C15ULL) >> 32) & mask_;
}

const Record* OverrideMap::find(std::uint32_t id) const noexcept {
    if (!slots_) return nullptr;
    for (std::size_t i = slotOf(id);; i = (i + 1) & mask_) {
        const std::uint32_t pos = slots_[i];
        if (pos == kEmpty) return nullptr;
        if (ids_[pos] == id) return &records_[pos];
    }
}

Record* OverrideMap::find(std::uint32_t id) noexcept {
    return const_cast<Record*>(static_cast<const OverrideMap&>(*this).find(id));
}

Status OverrideMap::grow() {
    const std::size_t cap = capacity() ? capacity() * 2 : 64;
    std::unique_ptr<std::uint32_t[]> slots(new (std::nothrow) std::uint32_t[cap]);
    if (!slots) return Error::OutOfMemory;
    // Zero is a valid position, so zeroed memory would not do as an empty table.
    for (std::size_t i = 0; i < cap; ++i) slots[i] = kEmpty;
    slots_ = std::move(slots);
    mask_ = cap - 1;
    for (std::size_t pos = 0; pos < ids_.size(); ++pos) {
        std::size_t j = slotOf(ids_[pos]);
        while (slots_[j] != kEmpty) j = (j + 1) & mask_;
        slots_[j] = static_cast<std::uint32_t>(pos);
    }
    return {};
}

// The returned pointer stays valid across later insertions, since chunks do not move, but not past
// clear(). A failure at any step leaves the existing overrides as they were.
Result<Record*> OverrideMap::findOrInsert(std::uint32_t id, const Record& current) {
    if (Record* r = find(id)) return r;
    if ((records_.size() + 1) * 4 > capacity() * 3) {
        if (auto st = grow(); !st) return st.error();
    }
    if (auto st = records_.push_back(current); !st) return st.error();
    if (auto st = ids_.push_back(id); !st) {
        // records_ and ids_ share positions, so their lengths must stay equal.
        records_.pop_back();
        return st.error();
    }
    const auto pos = static_cast<std::uint32_t>(records_.size() - 1);
    std::size_t j = slotOf(id);
    while (slots_[j] != kEmpty) j = (j + 1) & mask_;
    slots_[j] = pos;
    return &records_[pos];
}

// n is the total number of overrides, not the number to add.
Status OverrideMap::reserve(std::size_t n) {
    while (n * 4 > capacity() * 3) {
        if (auto st = grow(); !st) return st;
    }
    if (auto st = records_.reserve(n); !st) return st;
    return ids_.reserve(n);
}

void OverrideMap::clear() noexcept {
    records_.clear();
    ids_.clear();
    slots_.reset();
    mask_ = 0;
}

// ---- DeadSet -----------------------------------------------------------------

Status DeadSet::grow(std::size_t bits) noexcept {
    // Rounds up to whole words: 65 bits take 2 words. A smaller request never shrinks the set.
    const std::size_t words = (bits + 63) / 64;
    if (words <= words_.size()) return {};
    try {
        words_.resize(words, 0);
    } catch (const std::bad_alloc&) {
        return Error::OutOfMemory;
    }
    return {};
}

bool DeadSet::set(std::uint32_t id) noexcept {
    // There is no range check, so grow() must have covered the id. Id 130 is bit 2 of word 2.
    std::uint64_t& w = words_[id / 64];
    const std::uint64_t bit = std::uint64_t{1} << (id % 64);
    if (w & bit) return false;
    w |= bit;
    ++count_;
    return true;
}

void DeadSet::clear() noexcept {
    words_.clear();
    // clear() alone keeps the capacity, which memoryBytes() would go on counting.
    words_.shrink_to_fit();
    count_ = 0;
}

// ---- Layer -------------------------------------------------------------------

void Layer::clear() noexcept {
    records.clear();
    names.clear();
    trigrams.clear();
    bigrams.clear();
    postings.clear();
    overrides.clear();
    dead.clear();
    paths.clear();
}

std::size_t Layer::memoryBytes() const noexcept {
    // The containers declared with Layer report allocated capacity, not entries in use, so
    // reserving raises the total.
    return records.memoryBytes() + names.memoryBytes() + postings.memoryBytes() +
           trigrams.memoryBytes() + bigrams.memoryBytes() + overrides.memoryBytes() +
           dead.memoryBytes() + paths.memoryBytes();
}

}  // namespace tarnix::index
