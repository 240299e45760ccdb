// The JSON form of Settings (settings.json).
//
// Decoding keeps every field that reads: a missing or null key keeps its
// default, unknown keys are ignored, and a value that does not read (a wrong
// type, a nested record without a required key) falls back to its default
// alone; an element of a list that does not read is left out alone. Text
// that is not valid JSON (a file cut short) gives what was complete before
// the break. Each value that fell back is noted. The assistant's mode and
// runtime fall back quietly (values of other builds).
// Encoding writes every field (absent optionals are left out), pretty-printed
// with the keys of every object in ascending order.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "settings/settings.h"

namespace tarnix::settings {

struct DecodeResult {
    // Every field that read, the others at their defaults; absent when
    // nothing of the text is a settings object (not JSON, empty, a list).
    std::optional<Settings> settings;
    // What did not read, one entry a value: its key path and what was wrong
    // ("maxResults: expected a signed 64-bit integer, found a string"), or
    // where the JSON broke off. Empty after a clean read.
    std::vector<std::string> problems;
    std::string error;  // the problems joined by "; "
};

DecodeResult decodeSettings(std::string_view json);
// How the problem of text that is not valid JSON (or cut short) begins.
inline constexpr char kNotJson[] = "the data is not valid JSON";

// Never fails: text that is not valid UTF-8 (a path from a file system that
// is not UTF-8) is written with U+FFFD in place of the bad bytes.
std::string encodeSettings(const Settings& settings);

}  // namespace tarnix::settings
