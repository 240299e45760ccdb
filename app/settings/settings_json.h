// The JSON form of Settings (settings.json).
//
// Decoding is lenient at the top level (a missing or null key keeps its
// default, unknown keys are ignored) and strict inside nested records (every
// required key present with the right type); a wrong type anywhere fails the
// whole record, except the assistant's mode and runtime, which fall back.
// Encoding writes every field (absent optionals are left out), pretty-printed
// with the keys of every object in ascending order.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "settings/settings.h"

namespace tarnix::settings {

struct DecodeResult {
    std::optional<Settings> settings;  // absent on failure: no partial record
    std::string error;                 // key path and what was expected, on failure
};

DecodeResult decodeSettings(std::string_view json);

// Never fails: text that is not valid UTF-8 (a path from a file system that
// is not UTF-8) is written with U+FFFD in place of the bad bytes.
std::string encodeSettings(const Settings& settings);

}  // namespace tarnix::settings
