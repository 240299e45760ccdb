// SearchBackend: what the search panel asks of the engine client: start a
// query, cancel it, read the published hits and status, record opens, and
// the folder searches start from. EngineClient is the program's one
// implementation; tests of the panel run on FakeSearchBackend
// (engine_client/fake_search_backend.h) without an engine.
//
// Main thread only. A query's hits arrive on a later turn through
// hitsChanged, and only while it is the newest query.
#pragma once

#include <QObject>

#include <cstdint>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine_client/records.h"

namespace tarnix::engine_client {

class SearchBackend : public QObject {
    Q_OBJECT
  public:
    using QObject::QObject;
    ~SearchBackend() override = default;

    // Starts a query; its hits arrive later through hitsChanged.
    virtual void search(const std::string& query) = 0;
    // The current query is cancelled and its id advanced, so a late answer
    // is never published.
    virtual void cancelCurrentQuery() = 0;
    // The newest published hits, the query they answer and its figures.
    virtual const std::vector<Hit>& hits() const = 0;
    virtual const std::string& lastQuery() const = 0;
    virtual const SearchStats& lastSearchStats() const = 0;
    virtual const TarnixStatus& status() const = 0;
    // Records an open in the engine's usage stores.
    virtual void recordOpen(std::string_view path) = 0;
    // The folder the user works in; relative filters start there.
    virtual void setContext(const std::optional<std::string>& path) = 0;
    // The lines of a file that match the query's content: term, for the
    // preview; none when the store has no body for it. The hit's id and
    // path: the path names the file should the index have numbered its
    // records anew since the search.
    virtual std::vector<ContentSnippet> contentSnippets(std::uint32_t fileId,
                                                        const std::string& path,
                                                        const std::string& query) = 0;

  Q_SIGNALS:
    void hitsChanged();
    void lastSearchStatsChanged();
    void statusChanged(const tarnix::engine_client::TarnixStatus& status);
};

}  // namespace tarnix::engine_client
