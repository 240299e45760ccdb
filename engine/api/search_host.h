// The engine as a search run reads it (search/host.h), and the engine's
// search seam that runs one query through it.
#pragma once

#include <string_view>

#include "core/error.h"
#include "search/host.h"
#include "search/search_run.h"

namespace tarnix::search {
struct QueryVectors;
}

namespace tarnix {

class Engine;

// Made for one query on the stack of the seam; forwards every call to the
// engine, which outlives it.
class EngineSearchHost final : public search::Host {
  public:
    explicit EngineSearchHost(Engine& e) noexcept : e_(e) {}

    UsageHost& usage() noexcept override;
    const void* owner() const noexcept override { return &e_; }
    std::shared_ptr<const Config> config() const override;
    std::uint32_t maxResults() const noexcept override;
    std::uint32_t candidateCap() const noexcept override;
    const Counters& counters() const noexcept override;
    const PendingChanges& pending() const noexcept override;
    JobPool& searchJobs() noexcept override;
    search::NameLengths* nameLengths() noexcept override;
    std::shared_ptr<const search::ExtTables> extTables() const override;
    search::Lists* keptLists() noexcept override;
    index::Index& index() noexcept override;
    const tags::Table& tags() const noexcept override;
    repo::Table& repos() noexcept override;
    UsageStores& usageStores() noexcept override;
    const std::optional<std::string>& contextFolder() const noexcept override;
    const search::Extra* extras() const noexcept override;
    const volumes::Table& volumeTable() const noexcept override;
    content::Content* contentStore() const noexcept override;
    semantic::Store* vectorStore() const noexcept override;
    history::History* renameHistory() override;

  private:
    Engine& e_;
};

// The engine's search seam (Seams::search.run): one query through the
// engine's host. Search lock held, query arena reset.
Result<SearchRun> runSearch(Engine& e, std::string_view text, const search::QueryVectors* vectors);

}  // namespace tarnix
