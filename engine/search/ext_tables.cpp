#include "search/ext_tables.h"

#include <algorithm>
#include <new>

namespace tarnix::search {

namespace {

// The base alone, as an index without a delta reads it, and the key of
// what is made of it.
ExtCacheKey baseKey(const Index& index, std::uint64_t serial) noexcept {
    return ExtCacheKey{nullptr, serial, index.lastId(), 0, 0};
}

}  // namespace

tarnix::Result<std::shared_ptr<const ExtTables>> ExtTables::buildNames(const snapshot::View& base,
                                                                       std::uint64_t serial,
                                                                       const IndexSplit& split,
                                                                       const StopFn& stop) {
    std::shared_ptr<ExtTables> made;
    std::shared_ptr<NameLengths> names;
    try {
        made = std::make_shared<ExtTables>();
        names = std::make_shared<NameLengths>();
    } catch (const std::bad_alloc&) {
        return tarnix::Error::OutOfMemory;
    }
    made->serial_ = serial;
    const Index index(base);
    if (tarnix::Status st = names->fill(index, baseKey(index, serial), split, stop); !st)
        return st.error();
    made->names_ = std::move(names);
    return std::shared_ptr<const ExtTables>(std::move(made));
}

tarnix::Result<std::shared_ptr<const ExtTables>> ExtTables::build(
    const snapshot::View& base, std::uint64_t serial, const StopFn& stop,
    const std::shared_ptr<const ExtTables>& names) {
    std::shared_ptr<ExtTables> made;
    try {
        made = std::make_shared<ExtTables>();
    } catch (const std::bad_alloc&) {
        return tarnix::Error::OutOfMemory;
    }
    made->serial_ = serial;
    const Index index(base);
    const ExtCacheKey key = baseKey(index, serial);
    if (tarnix::Status st = made->lists_.rebuild(index, key, stop); !st) return st.error();
    // One thread: the work runs beside the searches, which keep the others.
    const IndexSplit alone{1, [](std::size_t n, const auto& body) { body(0, n, 0); }};
    if (tarnix::Status st = made->codes_.rebuild(index, key, alone, stop); !st) return st.error();
    if (names && names->serial() == serial && names->names().built()) {
        made->names_ = names->names_;
    } else {
        std::shared_ptr<NameLengths> own;
        try {
            own = std::make_shared<NameLengths>();
        } catch (const std::bad_alloc&) {
            return tarnix::Error::OutOfMemory;
        }
        // Without memory for the lengths the lists and codes still serve.
        if (tarnix::Status st = own->fill(index, key, alone, stop);
            !st && st.error() == tarnix::Error::Unavailable)
            return st.error();
        made->names_ = std::move(own);
    }
    made->complete_ = true;
    return std::shared_ptr<const ExtTables>(std::move(made));
}

tarnix::Status changedBaseIds(const Index& index, std::vector<std::uint64_t>& bits) noexcept {
    const std::size_t n = index.base().records.size();
    const Index* frozen = index.frozen();
    const auto forEachChanged = [&](const auto& f) {
        const auto below = [&](std::uint32_t id, const tarnix::index::Record&) {
            if (id < n) f(id);
        };
        index.delta().overrides.forEach(below);
        if (frozen) frozen->delta().overrides.forEach(below);
    };
    // Only as many words as the highest changed id needs: mostly none at all,
    // rather than a cleared bit for every record of the base each search.
    std::size_t words = 0;
    forEachChanged([&](std::uint32_t id) { words = std::max<std::size_t>(words, id / 64 + 1); });
    try {
        bits.assign(words, 0);
    } catch (const std::bad_alloc&) {
        bits = {};
        return tarnix::Error::OutOfMemory;
    }
    forEachChanged([&](std::uint32_t id) { bits[id / 64] |= std::uint64_t{1} << (id % 64); });
    return {};
}

}  // namespace tarnix::search
