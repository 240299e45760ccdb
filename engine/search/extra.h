// search::Extra: what one engine keeps for its searches and its crawl beside
// the configuration copies: the named scopes that "in:@name" refers to, and
// the rules of the user's ignore file.
//
// Built when the engine is created and again on every configuration reload
// (the new one replaces the old one, which is then freed). Immutable once
// built; the engine reads it under its search lock.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "ignore/ignorefile.h"

namespace tarnix::search {

struct Extra {
    // Parallel lists: scope i is named scope_names[i] and stands for
    // scope_paths[i] (trailing "/" removed, "/" kept).
    std::vector<std::string> scope_names;
    std::vector<std::string> scope_paths;
    // The user's ignore file; empty when none is configured or it cannot be
    // read. The crawl and the content indexer consult it, searches do not.
    ignorefile::RuleSet ignore;

    // Loads `ignoreFile` (empty: none; a failure costs its rules and one warn
    // line) and copies the scopes; when the lists differ in length the
    // shorter one decides. OutOfMemory only.
    static tarnix::Result<std::unique_ptr<Extra>> init(std::string_view ignoreFile,
                                                       std::span<const std::string> names,
                                                       std::span<const std::string> paths);

    // The path of the first scope named exactly `name` (bytes, case matters).
    std::optional<std::string_view> scopePath(std::string_view name) const noexcept;
};

// The engine's seam entries: init hands the record over as a raw pointer,
// deinit frees it (null is fine).
tarnix::Result<Extra*> extraInit(std::string_view ignoreFile, std::span<const std::string> names,
                                 std::span<const std::string> paths);
void extraDeinit(Extra* extra);

}  // namespace tarnix::search
