// FakeSearchBackend: a search backend for tests of the panel, without an
// engine. It records every call; publish() answers the newest query with the
// hits a test gives, as the engine client does on a later turn.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine_client/search_backend.h"

namespace tarnix::engine_client {

class FakeSearchBackend final : public SearchBackend {
  public:
    void search(const std::string& query) override {
        queries.push_back(query);
        pending_ = query;
    }
    void cancelCurrentQuery() override {
        ++cancels;
        pending_.reset();
    }
    const std::vector<Hit>& hits() const override { return hits_; }
    const std::string& lastQuery() const override { return lastQuery_; }
    const SearchStats& lastSearchStats() const override { return stats_; }
    const TarnixStatus& status() const override { return status_; }
    void recordOpen(std::string_view path) override { opens.emplace_back(path); }
    void setContext(const std::optional<std::string>& path) override { contexts.push_back(path); }
    std::vector<ContentSnippet> contentSnippets(std::uint32_t, const std::string&,
                                                const std::string&) override {
        return snippets;
    }

    // Answers the newest query not cancelled with `hits`; false when there is none.
    bool publish(std::vector<Hit> hits) {
        if (!pending_) return false;
        lastQuery_ = *pending_;
        pending_.reset();
        hits_ = std::move(hits);
        stats_ = {};
        Q_EMIT hitsChanged();
        Q_EMIT lastSearchStatsChanged();
        return true;
    }
    void setStatus(TarnixStatus status) {
        status_ = std::move(status);
        Q_EMIT statusChanged(status_);
    }

    std::vector<std::string> queries;
    std::vector<std::string> opens;
    std::vector<std::optional<std::string>> contexts;
    std::vector<ContentSnippet> snippets;  // what contentSnippets answers
    int cancels = 0;

  private:
    std::optional<std::string> pending_;
    std::vector<Hit> hits_;
    std::string lastQuery_;
    SearchStats stats_;
    TarnixStatus status_ = TarnixStatus::starting();
};

}  // namespace tarnix::engine_client
