/*
 * Turns settings into the plain EngineConfig and lends that to the engine as a C record.
 * engineConfig() converts the values: it expands "~", normalises extensions, limits numbers and
 * combines switches that depend on each other. withNativeConfig() copies no strings: it builds
 * arrays of pointers into the given EngineConfig and calls the body while they are alive.
 */
#include "engine_client/engine_config.h"

#include <algorithm>
#include <limits>

#include "settings/index_defaults.h"
#include "settings/user_paths.h"

namespace tarnix::engine_client {

namespace {

// Keeps order and length: one result for each entry, duplicates included.
std::vector<std::string> normalized(const std::vector<std::string>& exts) {
    std::vector<std::string> out;
    out.reserve(exts.size());
    for (const std::string& e : exts)
        out.push_back(settings::IndexDefaults::normalizedExtension(e));
    return out;
}

}  // namespace

EngineConfig engineConfig(const settings::Settings& s, std::vector<std::string> roots,
                          const std::string& appSupport, const std::string& home,
                          bool helperPresent) {
    EngineConfig c;
    c.appSupport = appSupport;
    c.roots = std::move(roots);
    c.excludeNames = s.excludeNames;
    for (const std::string& p : s.excludePaths)
        c.excludePaths.push_back(settings::expandTilde(p, home));
    c.indexApplications = s.indexApplications;
    c.indexHiddenFiles = s.indexHiddenFiles;
    // The clamp comes before the cast, which would wrap: 4294967296 would become 0, while now it
    // becomes 4294967295. Negative values become 0.
    c.maxResults = static_cast<std::uint32_t>(
        std::clamp<std::int64_t>(s.maxResults, 0, std::numeric_limits<std::uint32_t>::max()));
    c.indexEntireDisk = s.indexEntireDisk;
    if (s.ignoreFilePath) c.ignoreFile = settings::expandTilde(*s.ignoreFilePath, home);
    // Name and path are added in pairs, so the same index in both lists means the same scope. The
    // path keeps its "~", unlike the exclusions.
    for (const auto& scope : s.scopes) {
        c.scopeNames.push_back(scope.name);
        c.scopePaths.push_back(scope.path);
    }
    c.indexContent = s.indexContent;
    c.keepOfflineVolumes = s.keepOfflineVolumes;
    c.includeExts = normalized(s.includeExtensions);
    c.excludeExts = normalized(s.excludeExtensions);
    // With content off this is false whatever the setting says, so switching meaning search then
    // leaves the configuration equal.
    c.indexSemantic = s.indexContent && s.indexSemantic;
    c.helperPresent = helperPresent;
    return c;
}

bool withNativeConfig(const EngineConfig& c,
                      const std::function<void(const tarnix_config&)>& body) {
    // The engine reads NUL-terminated strings: one with an inner NUL would
    // reach it cut short, so the whole record is refused instead.
    const std::vector<const std::vector<std::string>*> lists = {
        &c.roots,       &c.excludeNames, &c.excludePaths, &c.includeExts,
        &c.excludeExts, &c.scopeNames,   &c.scopePaths};
    auto clean = [](const std::string& s) { return s.find('\0') == std::string::npos; };
    if (!clean(c.appSupport) || (c.ignoreFile && !clean(*c.ignoreFile))) return false;
    for (const auto* list : lists) {
        if (!std::all_of(list->begin(), list->end(), clean)) return false;
    }
    std::vector<std::vector<const char*>> arrays;
    // Room for all lists at once, so adding one does not move the others.
    arrays.reserve(lists.size());
    for (const auto* list : lists) {
        auto& a = arrays.emplace_back();
        a.reserve(list->size());
        // The loop variable must stay a reference: c_str() of a copy would dangle after the turn,
        // while this one points into the caller's config.
        for (const std::string& s : *list) a.push_back(s.c_str());
    }
    tarnix_config r{};
    r.app_support = c.appSupport.c_str();
    // The indexes follow the order in "lists" above, so both must be changed together. An empty
    // list gives count 0, and its pointer may be null.
    r.roots = arrays[0].data();
    r.roots_count = arrays[0].size();
    r.exclude_names = arrays[1].data();
    r.exclude_names_count = arrays[1].size();
    r.exclude_paths = arrays[2].data();
    r.exclude_paths_count = arrays[2].size();
    r.index_applications = c.indexApplications;
    r.index_hidden_files = c.indexHiddenFiles;
    r.max_results = c.maxResults;
    r.candidate_cap = c.candidateCap;
    r.index_entire_disk = c.indexEntireDisk;
    r.ignore_file = c.ignoreFile ? c.ignoreFile->c_str() : nullptr;
    r.persistent = c.persistent;
    r.scope_names = arrays[5].data();
    r.scope_paths = arrays[6].data();
    // The two scope arrays share one count; the shorter one decides, so neither is read past its
    // end.
    r.scope_count = std::min(arrays[5].size(), arrays[6].size());
    r.index_content = c.indexContent;
    r.content_max_bytes = c.contentMaxBytes;
    r.keep_offline_volumes = c.keepOfflineVolumes;
    r.include_exts = arrays[3].data();
    r.include_exts_count = arrays[3].size();
    r.exclude_exts = arrays[4].data();
    r.exclude_exts_count = arrays[4].size();
    r.index_tags = c.indexTags;
    r.index_semantic = c.indexSemantic;
    r.helper_present = c.helperPresent;
    body(r);
    return true;
}

}  // namespace tarnix::engine_client
