#include "index/path_cache.h"

#include <cstring>

#include "index/path_hash.h"

namespace tarnix::index {

Result<std::string_view> PathCache::pathOf(const Index& index, std::uint32_t id) noexcept {
    // The ids from `id` up to its top-level record, as writePath visits them.
    std::size_t n = 0;
    for (std::uint32_t at = id; at != 0;) {
        if (n == kMaxPathRecords) {
            depth_ = 0;
            return Error::NoSpaceLeft;
        }
        const Record* rec = index.getRaw(at);
        if (!rec) {
            depth_ = 0;
            return Error::NoSpaceLeft;
        }
        up_[n++] = at;
        if (rec->parent == 0) break;
        at = rec->parent;
    }
    if (n == 0) {
        depth_ = 0;
        return std::string_view(buf_.data(), 0);
    }
    // Top-down, the part shared with the cached chain is already written.
    std::size_t keep = 0;
    while (keep < depth_ && keep < n && chain_[keep].id == up_[n - 1 - keep]) ++keep;
    std::size_t len = keep == 0 ? 0 : chain_[keep - 1].end;
    bool topIsSlash = keep > 0 && chain_[0].end == 1 && buf_[0] == '/';
    for (std::size_t k = keep; k < n; ++k) {
        const std::uint32_t at = up_[n - 1 - k];
        const Record* rec = index.getRaw(at);
        std::string_view part = index.name(*rec);
        if (k == 0) part = trimTrailingSlashes(part);
        // The separator is left out only after a top-level record that is "/".
        const std::size_t sep = k == 0 || (k == 1 && topIsSlash) ? 0 : 1;
        if (part.size() + sep > buf_.size() - len) {
            depth_ = 0;
            return Error::NoSpaceLeft;
        }
        if (sep) buf_[len++] = '/';
        std::memcpy(buf_.data() + len, part.data(), part.size());
        len += part.size();
        if (k == 0) topIsSlash = part == "/";
        chain_[k] = Step{at, static_cast<std::uint32_t>(len)};
    }
    depth_ = n;
    return std::string_view(buf_.data(), len);
}

}  // namespace tarnix::index
