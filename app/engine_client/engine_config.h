// The engine's configuration as the client derives it from the settings: a
// plain value (compared to tell whether a settings change concerns the
// engine at all) and the C record tarnix_config built from it for the
// duration of one engine call.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "settings/settings.h"
#include "tarnix.h"

namespace tarnix::engine_client {

struct EngineConfig {
    std::string appSupport;
    std::vector<std::string> roots;
    std::vector<std::string> excludeNames;
    std::vector<std::string> excludePaths;  // "~" expanded
    bool indexApplications = false;
    bool indexHiddenFiles = false;
    std::uint32_t maxResults = 0;
    std::uint32_t candidateCap = 8000;
    bool indexEntireDisk = false;
    std::optional<std::string> ignoreFile;  // "~" expanded
    bool persistent = true;
    std::vector<std::string> scopeNames;
    std::vector<std::string> scopePaths;  // as stored
    bool indexContent = false;
    std::uint64_t contentMaxBytes = 0;
    bool keepOfflineVolumes = false;
    std::vector<std::string> includeExts;  // normalised
    std::vector<std::string> excludeExts;  // normalised
    bool indexTags = true;
    bool indexSemantic = false;  // content and meaning both on
    bool helperPresent = false;

    bool operator==(const EngineConfig&) const = default;
};

// The configuration for `settings` with the given roots (the bookmark store's
// active root paths), program folder and home folder (for "~").
EngineConfig engineConfig(const settings::Settings& settings, std::vector<std::string> roots,
                          const std::string& appSupport, const std::string& home,
                          bool helperPresent);

// Calls `body` with the C record of `config`; the record and its strings are
// valid only during the call. Any string holding a NUL byte cannot be handed
// over: then `body` is not called and the result is false.
bool withNativeConfig(const EngineConfig& config,
                      const std::function<void(const tarnix_config&)>& body);

}  // namespace tarnix::engine_client
