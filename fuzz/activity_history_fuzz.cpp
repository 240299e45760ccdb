// activity-history.json on arbitrary bytes: decoding keeps the entries it can
// read and counts the rest, and what it kept, written and read again, comes
// back as the same entries (dates to the second, as the file keeps them) with
// nothing dropped. The sections built from them hold each entry once.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_check.h"
#include "usage/activity_history.h"

using tarnix::actions::ActivityEntry;
using tarnix::actions::ActivityHistory;
using tarnix::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const ActivityHistory::Decoded first = ActivityHistory::decode(bytes);
    if (!first.readable) {
        require(first.entries.empty() && first.dropped == 0);
        return 0;
    }

    const ActivityHistory::Decoded again =
        ActivityHistory::decode(ActivityHistory::encode(first.entries));
    require(again.readable && again.dropped == 0);
    require(again.entries == first.entries);

    const auto trimmed = ActivityHistory::trimmed(first.entries, ActivityHistory::kCapacity);
    std::size_t pinned = 0;
    for (const ActivityEntry& e : first.entries) pinned += e.pinned;
    require(trimmed.size() <= std::max(ActivityHistory::kCapacity, pinned));
    std::size_t listed = 0;
    const auto now =
        first.entries.empty() ? ActivityEntry::Clock::time_point() : first.entries.front().date;
    for (const auto& section : ActivityHistory::sections(trimmed, now, QTimeZone::utc())) {
        require(!section.entries.empty());
        listed += section.entries.size();
    }
    require(listed == trimmed.size());
    return 0;
}
