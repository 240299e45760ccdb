#include "search/ext_codes.h"

#include <algorithm>
#include <atomic>
#include <new>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace tarnix::search {

void ExtCodes::clear() noexcept {
    built_ = false;
    key_ = {};
    codes_ = {};
    exts_ = {};
}

tarnix::Status ExtCodes::rebuild(const Index& index, const ExtCacheKey& key, const Split& split,
                                 const StopFn& stop) noexcept {
    clear();
    const std::uint32_t last = index.lastId();
    const unsigned jobs = std::max(1u, split.jobs);
    // The extension of record `id` as its name holds it; false for none.
    const auto extOf = [&](std::size_t id, std::string_view& ext) {
        const tarnix::index::Record* rec = index.getRaw(static_cast<std::uint32_t>(id));
        return rec != nullptr && nameExtension(index.name(*rec), ext);
    };
    try {
        codes_.assign(std::size_t{last} + 1, kUnknown);
        // The distinct extensions, first per thread, then together: views
        // into the names, which stay put while the codes are made.
        std::vector<std::unordered_set<std::string_view>> seen(jobs);
        std::atomic<bool> outOfMemory{false};
        split.run(last, [&](std::size_t from, std::size_t to, unsigned slot) {
            try {
                std::string_view ext;
                for (std::size_t id = from + 1; id < to + 1; ++id) {
                    if (extOf(id, ext)) seen[slot].insert(ext);
                }
            } catch (const std::bad_alloc&) {
                outOfMemory.store(true, std::memory_order_relaxed);
            }
        });
        if (outOfMemory.load(std::memory_order_relaxed)) {
            clear();
            return tarnix::Error::OutOfMemory;
        }
        std::unordered_map<std::string_view, std::uint16_t> code;
        for (const auto& s : seen) {
            for (const std::string_view ext : s) {
                if (code.size() < kMaxCodes && code.find(ext) == code.end()) {
                    exts_.emplace_back(ext);
                    code.emplace(ext, static_cast<std::uint16_t>(exts_.size()));
                }
            }
        }
        seen = {};
        if (stop && stop()) {
            clear();
            return tarnix::Error::Unavailable;
        }
        split.run(last, [&](std::size_t from, std::size_t to, unsigned) {
            std::string_view ext;
            for (std::size_t id = from + 1; id < to + 1; ++id) {
                // A record that is not live keeps no code: a filter judging
                // by codes alone then never takes it for one.
                if (!index.isLive(static_cast<std::uint32_t>(id))) continue;
                if (!extOf(id, ext)) {
                    codes_[id] = kNoExt;
                    continue;
                }
                const auto it = code.find(ext);
                if (it != code.end()) codes_[id] = it->second;
            }
        });
    } catch (const std::bad_alloc&) {
        clear();
        return tarnix::Error::OutOfMemory;
    }
    key_ = key;
    built_ = true;
    return {};
}

}  // namespace tarnix::search
