// Volume record files: volumes/<id>.trnx in the index folder, a complete
// snapshot file holding a copy of the records of the online volumes with that
// volume id. Written after every compaction while keep_offline_volumes is on;
// read after a full walk, for the volumes offline at that moment, to put
// their records back into the rebuilt index.
//
// Both run with no engine lock held and take the search lock once per volume
// id; the file itself is written, and mapped, outside it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "usage/tags.h"
#include "volumes/host.h"

namespace tarnix::volumes {

// The folder of the record files inside the index folder.
inline constexpr char kVolumeDir[] = "volumes";

// "volumes/<id>.trnx", the id in decimal without leading zeros.
std::string volumeFileName(std::uint32_t volumeId);

// The id a record file name "<id>.trnx" stands for; nullopt for any other name.
std::optional<std::uint32_t> recordFileId(std::string_view fileName) noexcept;

// Puts the user tags of `src`'s record `srcId` on `dst`'s record `dstId`;
// nothing when that record carries no tag.
tarnix::Status copyTags(tags::Table& dst, std::uint32_t dstId, const tags::Table& src,
                        std::uint32_t srcId);

// After every compaction (the snapshot seam's compactNow calls it through
// the volumes seam, then saveIfDirty): with keep_offline_volumes on and an
// index folder, writes the record file of every online volume id, stamped
// with the current generation; failures are logged as "volumes: export <id>
// failed: <error>". The records' user tags go along. No lock held.
void exportOnline(Host& host);

// The end of a full walk (one that rebuilt the index): with
// keep_offline_volumes on and an index folder, puts the records of each
// offline volume back from its record file, unless the live index already
// holds the volume's root. Logs "volumes: re-imported <n> records of offline
// volume <id>", or "volumes: import <id> failed: <error>"; a missing file is
// silently skipped. The records' user tags come back when the engine reads tags.
void reimportAfterFullWalk(Host& host);

}  // namespace tarnix::volumes
