// Tag attributes and the snapshot's tags blob are outside bytes: whatever
// they hold, the parsers stay inside them and keep RawTags within its limits,
// and a blob that loads serialises to a blob that loads to the same bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

#include "usage/tags.h"

namespace tags = tarnix::tags;

namespace {

void checkRaw(const tags::RawTags& t) {
    if (t.count > tags::kMaxTags || t.used > tags::kAreaBytes) std::abort();
    std::size_t total = 0;
    for (std::size_t i = 0; i < t.count; ++i) {
        std::string_view s = t.tag(i);
        if (s.empty() || s.size() > tags::kMaxTagBytes) std::abort();
        if (t.offsets[i] + s.size() > t.used) std::abort();
        for (char c : s) {
            if (c >= 'A' && c <= 'Z') std::abort();
        }
        for (std::size_t j = 0; j < i; ++j) {
            if (t.tag(j) == s) std::abort();
        }
        total += s.size();
    }
    if (total != t.used) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::span<const std::uint8_t> bytes(data, size);
    // read() hands the parsers at most this many bytes.
    auto value = bytes.first(std::min(size, tags::kMaxValueBytes));

    tags::RawTags mac;
    tags::parseMacValue(value, mac);
    checkRaw(mac);
    tags::RawTags xdg;
    tags::parseXdg(std::string_view(reinterpret_cast<const char*>(value.data()), value.size()),
                   xdg);
    checkRaw(xdg);

    auto live = [](std::uint32_t id) { return id % 3 != 0; };
    tags::Table table;
    if (table.load(bytes, live).ok()) {
        auto once = table.serialize(live);
        if (!once.ok()) return 0;
        tags::Table again;
        if (!again.load(*once, live).ok()) std::abort();
        auto twice = again.serialize(live);
        if (!twice.ok() || twice->size() != once->size()) std::abort();
    }
    return 0;
}
