// Query texts are typed by the user or passed in by callers: whatever the
// bytes, parsing stays within its record, its counts keep their caps, and
// every slice points into the record or (in:, on:, repo:) into the text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

#include "search/query.h"
#include "search/query_check.h"

namespace query = tarnix::query;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The first 8 bytes choose the clock, so absurd times are covered too.
    std::int64_t now = 1'700'000'000'000'000'000;
    if (size >= 8) {
        std::memcpy(&now, data, 8);
        data += 8;
        size -= 8;
    }
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto q = std::make_unique<query::Query>();
    q->parse(text, now);
    if (!query::wellFormed(*q, text)) std::abort();
    return 0;
}
