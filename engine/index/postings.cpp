#include "index/postings.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

#include "index/varint.h"

namespace tarnix::index {

const std::uint8_t* PostingPool::at(std::uint32_t ref) const noexcept {
    return pages_[ref / kUnitsPerPage].get() + static_cast<std::size_t>(ref % kUnitsPerPage) * 8;
}

const std::uint8_t* PostingPool::data(const ListHead& list) const noexcept {
    if (list.bytes == 0) return nullptr;
    return list.bytes > kMaxBlock ? reinterpret_cast<const std::uint8_t*>(big_[list.ref].data())
                                  : at(list.ref);
}

Result<std::uint32_t> PostingPool::allocBlock(unsigned cls) {
    if (freeHead_[cls] != kNone) {
        const std::uint32_t ref = freeHead_[cls];
        std::memcpy(&freeHead_[cls], at(ref), sizeof(std::uint32_t));
        return ref;
    }
    const std::uint32_t units = 1u << cls;
    if (bumpEnd_ - bumpRef_ < units) {
        // Hand the rest of the page to the free lists, largest pieces first,
        // so that nothing is lost, then start a new page.
        for (unsigned c = kClasses; c-- > 0;) {
            while (bumpEnd_ - bumpRef_ >= (1u << c)) {
                freeBlock(bumpRef_, c);
                bumpRef_ += 1u << c;
            }
        }
        if (pages_.size() >= 0xFFFFFFFFu / kUnitsPerPage) return Error::OutOfMemory;
        ChunkPtr<std::uint8_t> page = makeChunk<std::uint8_t>(kPageBytes);
        if (!page) return Error::OutOfMemory;
        try {
            pages_.push_back(std::move(page));
        } catch (const std::bad_alloc&) {
            return Error::OutOfMemory;
        }
        bumpRef_ = static_cast<std::uint32_t>(pages_.size() - 1) * kUnitsPerPage;
        bumpEnd_ = bumpRef_ + kUnitsPerPage;
    }
    const std::uint32_t ref = bumpRef_;
    bumpRef_ += units;
    return ref;
}

void PostingPool::freeBlock(std::uint32_t ref, unsigned cls) noexcept {
    std::memcpy(at(ref), &freeHead_[cls], sizeof(std::uint32_t));
    freeHead_[cls] = ref;
}

Result<std::uint8_t*> PostingPool::reserve(ListHead& list, std::uint32_t grow) {
    const std::uint64_t need64 = static_cast<std::uint64_t>(list.bytes) + grow;
    if (need64 > 0xFFFFFFFFu) return Error::OutOfMemory;
    const auto need = static_cast<std::uint32_t>(need64);
    if (list.bytes > kMaxBlock) {
        GrowBuffer& big = big_[list.ref];
        if (!big.resize(need)) return Error::OutOfMemory;
        return bytesOf(big);
    }
    if (list.bytes != 0 && classOf(need) == classOf(list.bytes) && need <= kMaxBlock) {
        return at(list.ref);
    }
    if (need > kMaxBlock) {
        GrowBuffer big;
        if (!big.reserve(need + need / 4) || !big.resize(need)) return Error::OutOfMemory;
        try {
            big_.push_back(std::move(big));
        } catch (const std::bad_alloc&) {
            return Error::OutOfMemory;
        }
        std::uint8_t* bytes = bytesOf(big_.back());
        if (list.bytes != 0) {
            std::memcpy(bytes, at(list.ref), list.bytes);
            freeBlock(list.ref, classOf(list.bytes));
        }
        list.ref = static_cast<std::uint32_t>(big_.size() - 1);
        return bytes;
    }
    const auto ref = allocBlock(classOf(need));
    if (!ref) return ref.error();
    if (list.bytes != 0) {
        std::memcpy(at(*ref), at(list.ref), list.bytes);
        freeBlock(list.ref, classOf(list.bytes));
    }
    list.ref = *ref;
    return at(*ref);
}

std::uint32_t PostingPool::encodeAfter(std::uint8_t* out, Tail t, std::uint32_t last,
                                       std::span<const std::uint32_t> ids) noexcept {
    std::uint64_t pos = t.at;
    std::uint32_t run = t.run;
    std::uint32_t prev = last;
    for (const std::uint32_t id : ids) {
        if (id == prev + 1) {
            ++run;
        } else {
            if (out) {
                std::uint8_t* p = putRun(out + pos, run);
                pos = static_cast<std::uint64_t>(p - out);
                pos += varint::put(out + pos, id - prev);
            } else {
                pos += runSize(run) + varint::size(id - prev);
            }
            run = 0;
        }
        prev = id;
    }
    if (out) putRun(out + pos, run);
    pos += runSize(run);
    return pos > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(pos);
}

void PostingPool::release(const ListHead& list) noexcept {
    if (list.bytes > kMaxBlock) {
        big_[list.ref].clear();
    } else if (list.bytes != 0) {
        freeBlock(list.ref, classOf(list.bytes));
    }
}

Result<bool> PostingPool::insertSorted(ListHead& list, std::uint32_t id) {
    if (id == 0) return false;
    if (list.count == 0 || id > list.last) {
        const auto appended = appendAscending(list, {&id, 1});
        if (!appended) return appended.error();
        if (!*appended) return Error::OutOfMemory;  // a list of 4 GiB
        return true;
    }
    if (id == list.last || contains(list, id)) return false;
    const auto added = merge(list, {&id, 1});
    if (!added) return added.error();
    return *added != 0;
}

Result<bool> PostingPool::appendAscending(ListHead& list, std::span<const std::uint32_t> ids) {
    std::uint64_t plain = 0;
    std::uint32_t prev = list.last;
    for (const std::uint32_t id : ids) {
        if (id <= prev) return false;
        plain += varint::size(id - prev);
        prev = id;
    }
    if (ids.empty()) return true;
    if (plain + list.plain > 0xFFFFFFFFu) return false;
    const Tail t = tailOf(data(list), list.bytes);
    const std::uint32_t need = encodeAfter(nullptr, t, list.last, ids);
    if (need == 0xFFFFFFFFu) return false;
    // An append never shortens a list: a run only grows.
    const auto p = reserve(list, need - list.bytes);
    if (!p) return p.error();
    encodeAfter(*p, t, list.last, ids);
    list.bytes = need;
    list.plain += static_cast<std::uint32_t>(plain);
    list.count += static_cast<std::uint32_t>(ids.size());
    list.last = ids.back();
    return true;
}

Result<std::uint32_t> PostingPool::merge(ListHead& list, std::span<const std::uint32_t> ids,
                                         MergeScratch& scratch) {
    try {
        std::vector<std::uint32_t>& old = scratch.old;
        old.resize(list.count);
        decode(list, old);
        std::vector<std::uint32_t>& all = scratch.all;
        all.clear();
        all.reserve(old.size() + ids.size());
        std::set_union(old.begin(), old.end(), ids.begin(), ids.end(), std::back_inserter(all));
        all.erase(std::remove(all.begin(), all.end(), 0u), all.end());
        if (all.size() == old.size()) return 0u;
        std::uint64_t plain = 0;
        std::uint32_t prev = 0;
        for (const std::uint32_t id : all) {
            plain += varint::size(id - prev);
            prev = id;
        }
        const std::uint32_t n = encodeAfter(nullptr, {0, 0}, 0, all);
        if (n == 0xFFFFFFFFu || plain > 0xFFFFFFFFu) return Error::OutOfMemory;
        // Fresh storage first, so that a failure leaves the list as it was.
        ListHead fresh;
        const auto p = reserve(fresh, n);
        if (!p) return p.error();
        encodeAfter(*p, {0, 0}, 0, all);
        release(list);
        const auto added = static_cast<std::uint32_t>(all.size() - old.size());
        list = ListHead{fresh.ref, n, static_cast<std::uint32_t>(all.size()), all.back(),
                        static_cast<std::uint32_t>(plain)};
        return added;
    } catch (const std::bad_alloc&) {
        return Error::OutOfMemory;
    }
}

bool PostingPool::contains(const ListHead& list, std::uint32_t id) const noexcept {
    if (list.count == 0 || id == 0 || id > list.last) return false;
    if (id == list.last) return true;
    const std::span<const std::uint8_t> all(data(list), list.bytes);
    std::size_t pos = 0;
    std::uint32_t cur = 0;
    while (pos < all.size()) {
        const auto d = varint::read(all, pos);
        if (!d) return false;
        if (*d == 0) {
            const auto k = varint::read(all, pos);
            if (!k) return false;
            if (id <= cur + *k) return true;  // id > cur: the ids before it were passed
            cur += *k;
            continue;
        }
        cur += *d;
        if (cur >= id) return cur == id;
    }
    return false;
}

std::size_t PostingPool::decodeSome(const ListHead& list, Cursor& from,
                                    std::span<std::uint32_t> out) const noexcept {
    const std::span<const std::uint8_t> all(data(list), list.bytes);
    std::size_t pos = from.pos;
    std::uint32_t cur = from.id;
    std::size_t i = 0;
    for (; from.run != 0 && i < out.size(); --from.run) out[i++] = ++cur;
    while (i < out.size() && pos < all.size()) {
        const std::uint8_t b = all[pos];
        if (b - 1u < 0x7Fu) {  // the common one-byte difference
            ++pos;
            cur += b;
        } else if (b == 0) {  // a run
            ++pos;
            const auto k = varint::read(all, pos);
            if (!k) {
                pos = all.size();
                break;
            }
            const std::size_t end = std::min<std::size_t>(out.size(), i + *k);
            from.run = static_cast<std::uint32_t>(*k - (end - i));
            while (i < end) out[i++] = ++cur;
            continue;
        } else {
            const auto d = varint::read(all, pos);
            if (!d) {
                pos = all.size();
                break;
            }
            cur += *d;
        }
        out[i++] = cur;
    }
    from.pos = pos;
    from.id = cur;
    return i;
}

void PostingPool::shrink() noexcept {
    for (GrowBuffer& big : big_) big.shrinkToFit();  // slack that stays is harmless
}

void PostingPool::clear() noexcept {
    pages_.clear();
    pages_.shrink_to_fit();
    big_.clear();
    big_.shrink_to_fit();
    bumpRef_ = bumpEnd_ = 0;
    for (auto& h : freeHead_) h = kNone;
}

std::size_t PostingPool::memoryBytes() const noexcept {
    std::size_t total = pages_.capacity() * sizeof(pages_[0]) + pages_.size() * kPageBytes;
    for (const GrowBuffer& big : big_) total += big.memoryBytes();
    return total + big_.capacity() * sizeof(big_[0]);
}

// ---- TrigramMap --------------------------------------------------------------

const ListHead* TrigramMap::find(std::uint32_t key) const noexcept {
    if (!slots_) return nullptr;
    for (std::size_t i = slotOf(key);; i = (i + 1) & mask_) {
        if (slots_[i].key == key) return &slots_[i].list;
        if (slots_[i].key == kEmpty) return nullptr;
    }
}

Status TrigramMap::grow() {
    const std::size_t cap = capacity() ? capacity() * 2 : 256;
    TablePtr<Slot> fresh = makeTable<Slot>(cap);
    if (!fresh) return Error::OutOfMemory;
    for (std::size_t i = 0; i < cap; ++i) fresh[i].key = kEmpty;
    const std::size_t oldCap = capacity();  // before slots_ is moved out
    TablePtr<Slot> old = std::move(slots_);
    slots_ = std::move(fresh);
    mask_ = cap - 1;
    for (std::size_t i = 0; i < oldCap; ++i) {
        if (old[i].key == kEmpty) continue;
        std::size_t j = slotOf(old[i].key);
        while (slots_[j].key != kEmpty) j = (j + 1) & mask_;
        slots_[j] = old[i];
    }
    return {};
}

Result<ListHead*> TrigramMap::findOrInsert(std::uint32_t key) {
    if ((size_ + 1) * 4 > capacity() * 3) {
        if (auto st = grow(); !st) return st.error();
    }
    std::size_t i = slotOf(key);
    for (; slots_[i].key != kEmpty; i = (i + 1) & mask_) {
        if (slots_[i].key == key) return &slots_[i].list;
    }
    slots_[i].key = key;
    slots_[i].list = ListHead{};
    ++size_;
    return &slots_[i].list;
}

void TrigramMap::clear() noexcept {
    slots_.reset();
    mask_ = 0;
    size_ = 0;
}

// ---- BigramMap ---------------------------------------------------------------

Result<ListHead*> BigramMap::findOrInsert(std::uint16_t key) {
    if (!heads_) {
        heads_.reset(new (std::nothrow) ListHead[65536]);
        if (!heads_) return Error::OutOfMemory;
    }
    return &heads_[key];
}

}  // namespace tarnix::index
