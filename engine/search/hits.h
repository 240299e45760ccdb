// The result buffer of one search: the hit records, the pool of their full
// paths and their match spans, laid out as tarnix_hits hands them to the
// search callback.
//
//   auto buf = search::buildHits(index, ranked.first(n), out.spans, ctx);
//   if (!buf) return buf.error();                       // OutOfMemory
//   tarnix_hits h{};
//   buf->fill(h);                                       // arrays and lengths
//   cb(cbCtx, TARNIX_OK, &h);                           // buf frees them after
//
// The three arrays come from malloc, so that the C interface may also take
// them over with release() and free() them itself. Runs on the searching
// thread against the pinned index generation; a HitBuffer is not shared.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "core/error.h"
#include "search/score.h"
#include "tarnix.h"

namespace tarnix::search {

inline constexpr std::size_t kMaxOfflineRoots = 64;
inline constexpr std::size_t kOfflineLevels = 511;  // ancestors tested above a record

// The next capacity of the path pool when `need` bytes must fit into one of
// capacity `cap`: cap + cap/2 + 128, repeated until it fits, saturating.
std::size_t poolGrowth(std::size_t cap, std::size_t need) noexcept;

struct HitContext {
    std::uint32_t active_repo = 0;                 // 0: no active repository
    std::span<const std::uint32_t> offline_roots;  // root records of unmounted volumes (<= 64 used)
};

class HitBuffer {
  public:
    HitBuffer() = default;
    HitBuffer(HitBuffer&& o) noexcept { *this = std::move(o); }
    HitBuffer& operator=(HitBuffer&& o) noexcept;
    HitBuffer(const HitBuffer&) = delete;
    HitBuffer& operator=(const HitBuffer&) = delete;
    ~HitBuffer() { reset(); }

    std::span<const tarnix_hit> hits() const noexcept { return {hits_, count_}; }
    std::string_view strings() const noexcept { return {strings_, stringsLen_}; }
    std::span<const tarnix_span> spans() const noexcept { return {spans_, spanCount_}; }

    // Sets hits, count, strings, strings_len, spans and span_count of `out`
    // (null pointers for empty arrays). The buffer still owns the arrays.
    void fill(tarnix_hits& out) const noexcept;
    // Gives up the arrays without freeing them: whoever filled a tarnix_hits
    // from this buffer frees each non-null array with free().
    void release() noexcept;

  private:
    friend tarnix::Result<HitBuffer> buildHits(const Index&, std::span<const Scored>,
                                               std::span<const Span>, const HitContext&) noexcept;
    void reset() noexcept;
    bool append(std::string_view path) noexcept;

    tarnix_hit* hits_ = nullptr;
    std::size_t count_ = 0;
    char* strings_ = nullptr;
    std::size_t stringsLen_ = 0;
    std::size_t stringsCap_ = 0;
    tarnix_span* spans_ = nullptr;
    std::size_t spanCount_ = 0;
};

// Writes one hit per item, in order: the record's fields, its full path into
// the pool and its spans (taken from `spans` at the item's span range). A
// record that is gone gives an all-zero hit in its place; a path that cannot
// be written an empty path. OutOfMemory frees everything.
tarnix::Result<HitBuffer> buildHits(const Index& index, std::span<const Scored> items,
                                    std::span<const Span> spans, const HitContext& ctx) noexcept;

}  // namespace tarnix::search
