// Log lines take paths from the disk: whatever the bytes, the formatted line
// stays within its buffer and holds no raw control characters.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "core/log.h"

namespace tlog = tarnix::tlog;

namespace {
void check(void*, std::int32_t, const char* msg) {
    std::size_t n = std::strlen(msg);
    if (n > tlog::kLineMax) std::abort();
    for (std::size_t i = 0; i < n; ++i) {
        if (static_cast<unsigned char>(msg[i]) < 0x20) std::abort();
    }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    tlog::setCallback(&check, nullptr);
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    tlog::warn("path ", tlog::Path{bytes}, " end");
    return 0;
}
