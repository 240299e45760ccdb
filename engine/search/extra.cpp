/*
 * Builds the record of named scopes and ignore rules that an engine holds, and finds a scope's
 * path by its name. Names and paths are copied in step into two lists, so one index serves both.
 * The seam functions pass the finished record out as a raw pointer and delete it.
 */
#include "search/extra.h"

#include <algorithm>
#include <new>

#include "core/log.h"
#include "index/path_hash.h"

namespace tarnix::search {

tarnix::Result<std::unique_ptr<Extra>> Extra::init(std::string_view ignoreFile,
                                                   std::span<const std::string> names,
                                                   std::span<const std::string> paths) {
    try {
        auto x = std::make_unique<Extra>();
        if (!ignoreFile.empty()) {
            if (tarnix::Status st = x->ignore.loadFile(ignoreFile); !st) {
                // Emptied so that a load that fails midway leaves no part of the file's rules in
                // force.
                x->ignore = {};
                tlog::warn("ignore file ", tlog::Path{ignoreFile}, ": ", st.error());
            }
        }
        const std::size_t n = std::min(names.size(), paths.size());
        x->scope_names.reserve(n);
        x->scope_paths.reserve(n);
        for (std::size_t i = 0; i < n; ++i) {
            x->scope_names.emplace_back(names[i]);
            x->scope_paths.emplace_back(tarnix::index::trimTrailingSlashes(paths[i]));
        }
        return x;
    } catch (const std::bad_alloc&) {
        return tarnix::Error::OutOfMemory;
    }
}

std::optional<std::string_view> Extra::scopePath(std::string_view name) const noexcept {
    // A linear search from the front, so of two scopes with one name the earlier wins.
    for (std::size_t i = 0; i < scope_names.size() && i < scope_paths.size(); ++i) {
        if (scope_names[i] == name) return std::string_view(scope_paths[i]);
    }
    return std::nullopt;
}

tarnix::Result<Extra*> extraInit(std::string_view ignoreFile, std::span<const std::string> names,
                                 std::span<const std::string> paths) {
    auto x = Extra::init(ignoreFile, names, paths);
    if (!x) return x.error();
    // From here the caller owns the record and must hand it to extraDeinit.
    return x->release();
}

void extraDeinit(Extra* extra) {
    delete extra;
}

}  // namespace tarnix::search
