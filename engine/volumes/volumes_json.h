// volumes.json: the volume table as minified JSON, and its strict reader.
//
//   [{"volume_id":3,"name":"STICK","mounted":true,"root":"/media/me/STICK",
//     "file_count":12,"last_seen_ms":1700000000000,"dev":2065,
//     "uuid":"0123abcd-0000-0000-0000-000000000000"}]
//
// The same text is what tarnix_engine_volumes hands out. The file is outside
// input: the reader accepts exactly this shape (unknown keys are skipped with
// their values) and refuses everything else with a named error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "platform/volumes/volume_probe.h"
#include "volumes/table.h"

namespace tarnix::volumes {

// Largest volumes.json read.
inline constexpr std::size_t kJsonMaxBytes = 1u << 20;

// One object of volumes.json as read.
struct VolumeJson {
    std::uint32_t volume_id = 0;
    std::string name;
    bool mounted = false;
    std::string root;
    std::uint32_t file_count = 0;
    std::uint64_t last_seen_ms = 0;
    std::uint64_t dev = 0;  // 0 when absent
    std::string uuid;       // empty when absent
};

// The 16 bytes as 8-4-4-4-12 lower-case hexadecimal digits; empty when all
// bytes are zero.
std::string uuidText(const tarnix::platform::VolumeUuid& uuid);

// Appends the table as one minified JSON array ("[]" when empty). Strings
// are escaped by json::appendString, so the text is always valid JSON.
// May throw std::bad_alloc.
void appendJson(std::string& out, std::span<const Volume> table);

// Reads volumes.json text. Errors:
//   UnexpectedToken       top level not an array, an element not an object,
//                         a value of the wrong JSON type
//   DuplicateField        one of the eight keys twice in one object
//   MissingField          volume_id, name, mounted, root, file_count or
//                         last_seen_ms missing
//   InvalidNumber         a number with a fraction or an exponent
//   Overflow              an integer that does not fit its field
//   SyntaxError           malformed JSON (ill-formed UTF-8 included)
//   UnexpectedEndOfInput  text that ends early
//   FileTooBig            more than kJsonMaxBytes bytes
//   OutOfMemory
tarnix::Result<std::vector<VolumeJson>> parseJson(std::string_view text) noexcept;

}  // namespace tarnix::volumes
