// What a search run reads of the engine it runs on, besides the query: the
// name index and the usage tables, the stores, the installed configuration
// and its limits, the counters, the pending changes and the scoring threads.
// The engine implements it (api/search_host.h); tests may fake it.
//
// Cost: the run calls each function once per query or once per filter atom
// it resolves, never once per candidate.
//
// Locks: the run calls everything with the engine's search lock held
// (UsageHost::searchLock()), and so reads the index, the tables and the
// stores as one consistent state.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/engine_state.h"
#include "core/job_pool.h"
#include "core/options.h"

namespace tarnix::index {
class Index;
}
namespace tarnix::tags {
class Table;
}
namespace tarnix::repo {
class Table;
}
namespace tarnix::volumes {
struct Table;
}
namespace tarnix::content {
class Content;
}
namespace tarnix::semantic {
class Store;
}
namespace tarnix::history {
class History;
}
namespace tarnix {
class UsageHost;
class UsageStores;
}  // namespace tarnix

namespace tarnix::search {

struct Extra;
class NameLengths;
class ExtTables;
class Lists;

class Host {
  public:
    // The same engine as the usage code sees it: the opened list and the
    // offline volume roots are brought up to date through it (usage/opened.h).
    virtual UsageHost& usage() noexcept = 0;
    // Tells engines apart in the caches kept from one search to the next;
    // the same for every query of one engine.
    virtual const void* owner() const noexcept = 0;

    // The installed configuration (the roots); the holder keeps it alive
    // across a reload.
    virtual std::shared_ptr<const Config> config() const = 0;
    virtual std::uint32_t maxResults() const noexcept = 0;
    virtual std::uint32_t candidateCap() const noexcept = 0;
    virtual const Counters& counters() const noexcept = 0;
    virtual const PendingChanges& pending() const noexcept = 0;
    // Parked threads for the jobs a search splits its candidates into.
    virtual JobPool& searchJobs() noexcept = 0;

    // The engine's folded name lengths kept between searches
    // (search/candidates.h); null: none are kept, names are read.
    virtual NameLengths* nameLengths() noexcept { return nullptr; }
    // The extension tables the engine made for a base of its index
    // (search/ext_tables.h), the newest it has; null: none (yet), the
    // records are visited and their names read.
    virtual std::shared_ptr<const ExtTables> extTables() const { return nullptr; }
    // The engine's candidate lists kept from one search to the next
    // (search/candidates.h), so that a search's million-id lists and bitmaps
    // land in memory already mapped instead of faulting in fresh pages; null:
    // each search has its own. Search lock.
    virtual Lists* keptLists() noexcept { return nullptr; }

    virtual index::Index& index() noexcept = 0;
    virtual const tags::Table& tags() const noexcept = 0;
    virtual repo::Table& repos() noexcept = 0;
    virtual UsageStores& usageStores() noexcept = 0;
    virtual const std::optional<std::string>& contextFolder() const noexcept = 0;
    // The user's ignore rules and named scopes; null when there are none.
    virtual const Extra* extras() const noexcept = 0;
    virtual const volumes::Table& volumeTable() const noexcept = 0;
    // The engine's full-text and vector stores; null when absent.
    virtual content::Content* contentStore() const noexcept = 0;
    virtual semantic::Store* vectorStore() const noexcept = 0;
    // The watcher's rename history; null without one. It has its own lock,
    // taken inside the search lock.
    virtual history::History* renameHistory() = 0;

  protected:
    ~Host() = default;
};

}  // namespace tarnix::search
