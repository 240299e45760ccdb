/*
 * Lets a search work against the search::Host interface instead of Engine itself: runSearch wraps
 * the engine in a host and hands that to search::run, which can ask it for limits, tables and
 * stores. The host holds no state besides the engine reference, so each answer is the engine's at
 * the moment of the call.
 */
#include "api/search_host.h"

#include "api/engine.h"
#include "search/run.h"

namespace tarnix {

UsageHost& EngineSearchHost::usage() noexcept {
    return e_;
}
std::shared_ptr<const Config> EngineSearchHost::config() const {
    return e_.config();
}
std::uint32_t EngineSearchHost::maxResults() const noexcept {
    // Zero means the query asked for no limit, so the engine's own applies: with maxResults() at
    // 100, asking 0 gives 100 and asking 20 gives 20.
    const std::uint32_t asked = e_.askedLimit();
    return asked != 0 ? asked : e_.maxResults();
}
std::uint32_t EngineSearchHost::candidateCap() const noexcept {
    return e_.candidateCap();
}
const Counters& EngineSearchHost::counters() const noexcept {
    return static_cast<const Engine&>(e_).counters();
}
const PendingChanges& EngineSearchHost::pending() const noexcept {
    return e_.pending();
}
JobPool& EngineSearchHost::searchJobs() noexcept {
    return e_.searchJobs();
}

search::NameLengths* EngineSearchHost::nameLengths() noexcept {
    // Null while baseNamesComing() holds, so a caller must check the pointer before using it.
    return e_.baseNamesComing() ? nullptr : &e_.nameLengths();
}

search::Lists* EngineSearchHost::keptLists() noexcept {
    return &e_.searchLists();
}

std::shared_ptr<const search::ExtTables> EngineSearchHost::extTables() const {
    // The caller gets shared ownership, so the tables stay alive for as long as it holds the
    // pointer.
    return e_.extTables().get();
}
index::Index& EngineSearchHost::index() noexcept {
    return e_.index();
}
const tags::Table& EngineSearchHost::tags() const noexcept {
    return e_.tags();
}
repo::Table& EngineSearchHost::repos() noexcept {
    return e_.repos();
}
UsageStores& EngineSearchHost::usageStores() noexcept {
    return e_.usageStores();
}
const std::optional<std::string>& EngineSearchHost::contextFolder() const noexcept {
    return e_.contextFolder();
}
const search::Extra* EngineSearchHost::extras() const noexcept {
    return e_.extras();
}
const volumes::Table& EngineSearchHost::volumeTable() const noexcept {
    return static_cast<const Engine&>(e_).volumeTable();
}
content::Content* EngineSearchHost::contentStore() const noexcept {
    return e_.contentStore();
}
semantic::Store* EngineSearchHost::vectorStore() const noexcept {
    return e_.vectorStore();
}
history::History* EngineSearchHost::renameHistory() {
    return e_.renameHistory();
}

Result<SearchRun> runSearch(Engine& e, std::string_view text, const search::QueryVectors* vectors) {
    EngineSearchHost host(e);
    return search::run(host, text, vectors);
}

}  // namespace tarnix
