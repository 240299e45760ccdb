// Archives are outside bytes: whatever a file holds, both readers stay inside
// it, return no more entries than asked, a total no smaller than what they
// return (a TAR one no larger than its header cap), and names with no control
// character left in them.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "preview/core/archive_listing.h"

using tarnix::preview::ArchiveListing;

namespace {

void check(const std::optional<ArchiveListing::Listing>& l, std::size_t limit, bool tar) {
    if (!l) return;
    if (l->entries.size() > limit || l->total < l->entries.size()) std::abort();
    if (tar && l->total > std::max(limit, ArchiveListing::kTarHeaderCap)) std::abort();
    for (const auto& e : l->entries)
        for (char c : e.name)
            if (std::uint8_t(c) < 0x20 || c == 0x7F) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The first byte picks the limit (0 to 255), so small limits are walked too.
    if (size == 0) return 0;
    const std::size_t limit = data[0];
    const ArchiveListing::FileBytes bytes(std::span(data + 1, size - 1));
    check(ArchiveListing::listZip(bytes, limit), limit, false);
    check(ArchiveListing::listTar(bytes, limit), limit, true);
    return 0;
}
