// EngineClient: the main program's one owner of the in-process engine.
//
// It builds the engine's configuration from the settings, creates the engine
// (when a root is enabled), reconfigures, re-creates or frees it on settings
// changes, polls its status once a second and publishes a TarnixStatus with
// its own message, runs the panel's searches and publishes their results as
// Hit records after enrichment (rename lines, repositories, offline volume
// names, deleted files the query names, folder visibility).
//
// Main thread only: every engine call of the client is made there, and
// searches run synchronously inside search(); their results are published on
// a later turn of the event loop, and only while their query id is the
// newest. The engine's log callback runs on engine threads and only hands the
// line to TarnixLog.
#pragma once

#include <QObject>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine_client/client_links.h"
#include "engine_client/engine_config.h"
#include "engine_client/records.h"
#include "engine_client/result_text.h"
#include "engine_client/search_backend.h"
#include "settings/settings_store.h"
#include "tarnix.h"

namespace tarnix::engine_client {

struct SearchCallbackAccess;

class EngineClient final : public SearchBackend {
    Q_OBJECT
  public:
    struct Options {
        settings::SettingsStore* store = nullptr;  // the live settings; required
        bool followSaves = false;                  // reloads after every save of the store
        RootSource* roots = nullptr;               // null: no folder is enabled
        HelperLink* helper = nullptr;              // null: no helper program
        QueryTermReader queryTerms;                // empty: queries have no terms
        std::string appSupport;                    // the program's folder
        std::string home;                          // for "~" in the settings' paths
        std::chrono::milliseconds pollInterval{1000};
        // Registers the program's embedder with the engine (once, before the
        // engine starts); empty: the engine runs without one, so meaning
        // search stays off.
        std::function<void()> registerEmbedder;
    };

    static constexpr std::uint64_t kFirstAdHocQueryId = std::uint64_t{1} << 62;
    static constexpr std::size_t kQueryTimesKept = 200;

    static constexpr const char* kNoRootMessage =
        "Choose or enable a folder in Settings → Index to begin.";
    static constexpr const char* kStartFailedMessage = "Native engine failed to start";
    static constexpr const char* kReloadFailedMessage = "Settings reload failed";

    explicit EngineClient(Options options, QObject* parent = nullptr);
    ~EngineClient() override;

    // The one engine handle of the program, or null. Other parts call the
    // engine with it on the main thread and never free it.
    tarnix_engine* engine() const { return engine_; }

    const std::vector<Hit>& hits() const override { return hits_; }
    const std::vector<Hit>& rawHits() const { return rawHits_; }
    const TarnixStatus& status() const override { return status_; }
    const SearchStats& lastSearchStats() const override { return lastSearchStats_; }
    const std::deque<double>& queryTimesMilliseconds() const { return queryTimes_; }
    const std::string& lastQuery() const override { return lastQuery_; }
    std::uint64_t currentQueryId() const { return currentQueryId_; }
    const settings::Settings& appliedSettings() const { return appliedSettings_; }

    // Starts a panel query; its result arrives later through hitsChanged.
    void search(const std::string& query) override;
    // The panel left the search view: the current query is cancelled and its
    // id advanced, so a late answer is never shown.
    void cancelCurrentQuery() override;
    // A one-off query answered at once, unenriched, publishing nothing: at
    // most `limit` hits (0: the configured maximum of results).
    std::vector<Hit> hits(const std::string& query, std::uint32_t limit = 0);

    // One status poll; also after a reindex request.
    void refreshNativeStatus();
    // Replaces the published status message until the next successful poll.
    void setStatusMessage(const std::string& message);
    // Applies saved settings (what the settings observer does on a later turn).
    void reload(const settings::Settings& settings);
    // The engine closes its content and vector stores and keeps running, so
    // their files can be removed; reopenStores() opens them again as the
    // applied settings say. Without an engine both do nothing.
    void closeStores();
    void reopenStores();

    std::vector<Hit> enriched(std::vector<Hit> hits, const std::string& query);
    std::vector<Hit> deletedHits(const std::string& query);
    // Whether the list leaves folders out for `query`: not for a blank
    // query, with "Show folders" on, or when the query asks for a kind.
    bool hidesFolders(const std::string& query) const;
    std::vector<Hit> applyFolderVisibility(std::vector<Hit> hits, const std::string& query) const;
    void setContext(const std::optional<std::string>& path) override;
    std::vector<ContentSnippet> contentSnippets(std::uint32_t fileId, const std::string& path,
                                                const std::string& query) override;
    std::vector<VolumeInfo> volumes();

    // Records an open in the engine's usage stores; without an engine (no
    // folder yet) nothing happens.
    void recordOpen(std::string_view path) override;
    // Asks the engine to index every root again; TARNIX_ERR_UNAVAILABLE
    // without an engine.
    tarnix_err reindex();
    // The vector store's row count and size; nullopt without an engine or on
    // an error.
    struct SemanticStats {
        std::uint32_t vectors = 0;
        std::uint64_t bytes = 0;
    };
    std::optional<SemanticStats> semanticStats() const;
    // Sets the process-wide embedding callback the engine embeds meaning
    // queries and bodies with (null: none); `dim` is the vector width.
    static void setEmbedCallback(tarnix_embed_cb callback, void* context, std::size_t dim);

  private:
    friend struct SearchCallbackAccess;
    struct SearchContext;
    struct Answer;

    void startNativeEngine(const settings::Settings& settings);
    EngineConfig configFor(const settings::Settings& settings,
                           std::vector<std::string> roots) const;
    void publishStatus(TarnixStatus status);
    void publishError(const char* message);
    void publish(std::uint64_t id, const std::string& query, Answer answer);
    void freeEngine();
    std::vector<std::string> activeRoots(const settings::Settings& settings);
    // Cached per file id while neither the snapshot generation nor the last
    // file-system activity changes. `path`: the hit's, which names the
    // record should its id have been numbered anew since the search.
    const std::vector<HistoryEntry>& historyFor(std::uint32_t fileId, const std::string& path);
    const std::optional<RepoInfo>& repoFor(std::uint32_t repoId);
    void invalidateAnswersIfStale();

    Options options_;
    std::vector<Hit> hits_;
    TarnixStatus status_ = TarnixStatus::starting();
    SearchStats lastSearchStats_;
    std::deque<double> queryTimes_;
    std::vector<std::string> engineNotices_;  // the engine's part of the status's notices
    std::vector<Hit> rawHits_;
    bool rawHitsWithoutFolders_ = false;  // the engine left folders out of rawHits_
    std::string lastQuery_;
    std::uint64_t currentQueryId_ = 0;
    settings::Settings appliedSettings_;
    std::optional<EngineConfig> appliedConfig_;
    std::uint64_t adHocQueryId_ = kFirstAdHocQueryId;
    tarnix_engine* engine_ = nullptr;
    std::map<std::uint64_t, std::unique_ptr<SearchContext>> searches_;
    QTimer statusTimer_;

    std::uint64_t resultGeneration_ = 0;
    std::uint64_t cacheGeneration_ = 0;
    std::uint64_t cacheEventMs_ = 0;
    std::map<std::uint32_t, std::vector<HistoryEntry>> historyCache_;
    std::map<std::uint32_t, std::optional<RepoInfo>> repoCache_;
};

}  // namespace tarnix::engine_client
