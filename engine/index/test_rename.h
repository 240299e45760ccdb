// Test helper: renames a record in place (same folder), as the event applier
// does: a new name, the record pointing at it, the new path in the path map.
// The caller holds whatever lock guards `index`.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>

#include "index/index.h"
#include "index/path_hash.h"

namespace tarnix::index::testing {

inline ::testing::AssertionResult renameInPlace(Index& index, std::uint32_t id,
                                                const std::string& newName) {
    auto off = index.appendName(newName);
    if (!off) return ::testing::AssertionFailure() << "appendName failed";
    auto rec = index.getMut(id);
    if (!rec || !*rec) return ::testing::AssertionFailure() << "no record " << id;
    (*rec)->name_off = *off;
    (*rec)->name_len = static_cast<std::uint16_t>(newName.size());
    std::array<char, kPathMax> buf;
    auto path = index.writePath(id, buf);
    if (!path) return ::testing::AssertionFailure() << "no path for " << id;
    if (!index.putPath(pathHash(*path), id)) return ::testing::AssertionFailure() << "putPath";
    return ::testing::AssertionSuccess();
}

}  // namespace tarnix::index::testing
