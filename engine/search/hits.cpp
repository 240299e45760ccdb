/*
 * Builds the arrays that a search hands to its callback and manages their memory. buildHits()
 * allocates the hits and spans once, from totals known up front, while the path pool grows through
 * append() as paths are written. Hits refer to the pool and the spans by offset, so a pool that
 * moves while growing breaks nothing. An early error return destroys the local buffer, which frees
 * whatever was allocated so far.
 */
#include "search/hits.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <utility>

namespace tarnix::search {

using tarnix::index::Kind;
using tarnix::index::Record;

namespace {

constexpr std::size_t kMax = std::numeric_limits<std::size_t>::max();

// True when `id` or one of its ancestors is an offline root.
bool underOffline(const Index& index, std::uint32_t id,
                  std::span<const std::uint32_t> roots) noexcept {
    // Level 0 is the record itself, then come up to kOfflineLevels ancestors. The bound also ends
    // the walk should the parent links form a loop.
    for (std::size_t level = 0; level <= kOfflineLevels && id != 0; ++level) {
        if (std::find(roots.begin(), roots.end(), id) != roots.end()) return true;
        const Record* rec = index.getRaw(id);
        if (!rec || rec->parent == 0) return false;
        id = rec->parent;
    }
    return false;
}

}  // namespace

std::size_t poolGrowth(std::size_t cap, std::size_t need) noexcept {
    while (cap < need) {
        const std::size_t step = cap / 2 + 128;
        // Compared by subtraction because cap + step could wrap around. `step` is at most about
        // half of kMax, so the subtraction itself cannot.
        if (cap > kMax - step) return kMax;
        cap += step;
    }
    return cap;
}

HitBuffer& HitBuffer::operator=(HitBuffer&& o) noexcept {
    // Without this test a self-move would free the arrays and then keep nothing.
    if (this != &o) {
        reset();
        // Each exchange empties the source, so its destructor frees only null pointers and no
        // array has two owners.
        hits_ = std::exchange(o.hits_, nullptr);
        count_ = std::exchange(o.count_, 0);
        strings_ = std::exchange(o.strings_, nullptr);
        stringsLen_ = std::exchange(o.stringsLen_, 0);
        stringsCap_ = std::exchange(o.stringsCap_, 0);
        spans_ = std::exchange(o.spans_, nullptr);
        spanCount_ = std::exchange(o.spanCount_, 0);
    }
    return *this;
}

void HitBuffer::reset() noexcept {
    std::free(hits_);
    std::free(strings_);
    std::free(spans_);
    // Nulls the freed pointers, so a second reset() does no harm.
    release();
}

void HitBuffer::release() noexcept {
    hits_ = nullptr;
    strings_ = nullptr;
    spans_ = nullptr;
    count_ = stringsLen_ = stringsCap_ = spanCount_ = 0;
}

void HitBuffer::fill(tarnix_hits& out) const noexcept {
    out.hits = count_ ? hits_ : nullptr;
    out.count = count_;
    out.strings = stringsLen_ ? strings_ : nullptr;
    out.strings_len = stringsLen_;
    out.spans = spanCount_ ? spans_ : nullptr;
    out.span_count = spanCount_;
}

bool HitBuffer::append(std::string_view path) noexcept {
    // An empty path needs no pool, and returning here keeps memcpy away from a pool pointer that
    // may still be null.
    if (path.empty()) return true;
    if (path.size() > kMax - stringsLen_) return false;
    const std::size_t need = stringsLen_ + path.size();
    if (need > stringsCap_) {
        const std::size_t cap = poolGrowth(stringsCap_, need);
        // The result goes to a local first: when realloc fails, the old block is still valid and
        // strings_ must keep it to be freed.
        char* grown = static_cast<char*>(std::realloc(strings_, cap));
        if (!grown) return false;
        strings_ = grown;
        stringsCap_ = cap;
    }
    std::memcpy(strings_ + stringsLen_, path.data(), path.size());
    stringsLen_ = need;
    return true;
}

tarnix::Result<HitBuffer> buildHits(const Index& index, std::span<const Scored> items,
                                    std::span<const Span> spans, const HitContext& ctx) noexcept {
    HitBuffer buf;
    if (items.empty()) return buf;
    if (items.size() > kMax / sizeof(tarnix_hit)) return tarnix::Error::OutOfMemory;
    buf.hits_ = static_cast<tarnix_hit*>(std::calloc(items.size(), sizeof(tarnix_hit)));
    if (!buf.hits_) return tarnix::Error::OutOfMemory;
    buf.count_ = items.size();

    // An upper bound: records that turn out to be gone are counted too, and each copy below takes
    // at most its item's span_count, so the array cannot overflow.
    std::size_t spanTotal = 0;
    for (const Scored& e : items) spanTotal += e.span_count;
    if (spanTotal > 0) {
        if (spanTotal > kMax / sizeof(tarnix_span)) return tarnix::Error::OutOfMemory;
        buf.spans_ = static_cast<tarnix_span*>(std::malloc(spanTotal * sizeof(tarnix_span)));
        if (!buf.spans_) return tarnix::Error::OutOfMemory;
    }

    const auto roots =
        ctx.offline_roots.first(std::min(ctx.offline_roots.size(), kMaxOfflineRoots));
    std::array<char, tarnix::index::kPathMax> pathBuf;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const Scored& e = items[i];
        tarnix_hit& h = buf.hits_[i];  // calloc: a vanished record keeps the all-zero hit
        const Record* rec = index.getRaw(e.id);
        // Skipping adds nothing to the pool or the spans, so the next live hit continues right
        // where the previous one ended.
        if (!rec || rec->kind == Kind::free || index.isDead(e.id)) continue;

        std::uint32_t flags = rec->flags;
        if (!roots.empty() && underOffline(index, e.id, roots)) flags |= TARNIX_FLAG_OFFLINE;

        const auto written = index.writePath(e.id, pathBuf);
        const std::string_view path = written ? *written : std::string_view();
        // Taken before append(), which moves the end of the pool.
        const std::size_t pathOffset = buf.stringsLen_;
        if (!buf.append(path)) return tarnix::Error::OutOfMemory;

        // Spans outside the list (never made by the scoring) are left out.
        const std::size_t first = std::min<std::size_t>(e.span_start, spans.size());
        const std::size_t n = std::min<std::size_t>(e.span_count, spans.size() - first);
        const std::size_t spanStart = buf.spanCount_;
        // The bytes are copied unchanged, so Span and tarnix_span must have the same layout.
        if (n > 0) std::memcpy(buf.spans_ + spanStart, spans.data() + first, n * sizeof(Span));
        buf.spanCount_ += n;

        const auto pathLen = static_cast<std::uint32_t>(path.size());
        // Capped by the path, so that an unwritable, empty path gives name length 0 and the
        // name_offset subtraction below cannot wrap.
        const std::uint32_t nameLen = std::min(pathLen, e.name_len);
        h.file_id = e.id;
        h.score = e.display;
        h.hit_flags = e.hit_flags;
        // The test for 0 keeps records whose repo_id is 0 from counting as active when no
        // repository is.
        if (ctx.active_repo != 0 && rec->repo_id == ctx.active_repo) {
            h.hit_flags |= TARNIX_HIT_ACTIVE_PROJECT;
        }
        h.path_offset = static_cast<std::uint32_t>(pathOffset);
        h.path_len = pathLen;
        // Counted from the start of this path, not of the pool: "/home/u/src/report.txt" has 22
        // bytes and a 10-byte name, which gives 12.
        h.name_offset = pathLen - nameLen;
        h.name_len = nameLen;
        h.size = rec->size;
        h.mtime_ns = rec->mtime_ns;
        h.kind = static_cast<std::uint32_t>(rec->kind);
        h.flags = flags;
        h.match_mask = e.match_mask;
        h.span_start = static_cast<std::uint32_t>(spanStart);
        h.span_count = static_cast<std::uint32_t>(n);
        h.repo_id = rec->repo_id;
    }
    return buf;
}

}  // namespace tarnix::search
