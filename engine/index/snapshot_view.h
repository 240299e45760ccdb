// The parsed snapshot that serves as the base of the name index: typed slices
// of a validated snapshot image (snapshot_format.h), used in place. The view
// owns nothing; the image belongs to the generation that holds it. An empty
// view (no records at all) is the base of an index before any publication.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "index/record.h"
#include "index/snapshot_format.h"

namespace tarnix::snapshot {

struct View {
    std::uint64_t generation = 0;
    std::uint64_t imageLength = 0;

    std::span<const tarnix::index::Record> records;  // record slots; slot 0 is all zero
    std::string_view names;                          // name blob
    std::span<const std::uint32_t> topLevel;

    std::span<const std::uint32_t> trigramKeys;     // ascending
    std::span<const std::uint32_t> trigramOffsets;  // keys + 1 entries, or none
    std::span<const std::uint8_t> trigramLists;     // encoded lists (varint.h)
    std::span<const std::uint16_t> bigramKeys;
    std::span<const std::uint32_t> bigramOffsets;
    std::span<const std::uint8_t> bigramLists;

    std::span<const std::uint64_t> pathHashes;  // ascending, parallel to pathIds
    std::span<const std::uint32_t> pathIds;

    std::span<const RecentEntry> recents;
    std::string_view cursor;
    std::span<const std::uint8_t> repos;
    std::span<const std::uint8_t> tags;

    std::uint64_t trigramPostings = 0;
    std::uint64_t bigramPostings = 0;
    std::uint32_t fileCount = 0;
    std::uint32_t directoryCount = 0;
    std::uint32_t packageCount = 0;
    std::uint32_t symlinkCount = 0;
    std::uint32_t deadSlots = 0;
};

}  // namespace tarnix::snapshot
