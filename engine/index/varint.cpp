/*
 * Gaps between ids are written and summed back in list order, so a lookup decodes from the front.
 */
#include "index/varint.h"

namespace tarnix::varint {

void appendList(std::vector<std::uint8_t>& out, std::span<const std::uint32_t> ids) {
    std::uint8_t buf[kMaxBytes];
    out.insert(out.end(), buf, buf + put(buf, static_cast<std::uint32_t>(ids.size())));
    std::uint32_t prev = 0;
    for (std::uint32_t id : ids) {
        out.insert(out.end(), buf, buf + put(buf, id - prev));
        prev = id;
    }
}

bool containsSortedEncoded(std::span<const std::uint8_t> bytes, std::uint32_t id) noexcept {
    std::size_t pos = 0;
    const auto count = read(bytes, pos);
    if (!count || *count == 0) return false;
    // 64 bits wide, so a sum past 32 bits shows instead of wrapping.
    std::uint64_t running = 0;
    for (std::uint32_t i = 0; i < *count; ++i) {
        const auto d = read(bytes, pos);
        if (!d) return false;
        running += *d;
        if (running > 0xFFFFFFFFu) return false;
        // Sums never fall: seeking 9 in 3, 10, 300 stops at 10.
        if (running >= id) return running == id;
    }
    return false;
}

}  // namespace tarnix::varint
