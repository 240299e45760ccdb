/*
 * Runs the native search engine for the panel: it starts, reconfigures and frees the engine as the
 * settings change, polls its status on a timer, and turns its answers into the hit list. A search
 * gets a rising id; the engine's callback decodes the answer at once, and a queued call publishes
 * it only if that id is still the current one. The raw hits are kept beside the enriched list, so
 * a change of settings can rebuild the list without a new search. History and repository answers
 * are cached until the index changes. Without an engine the calls return empty results or do
 * nothing.
 */
#include "engine_client/engine_client.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "core/fsutil.h"
#include "engine_client/engine_json.h"
#include "engine_client/hit_decoder.h"
#include "log/tarnix_log.h"

namespace tarnix::engine_client {

using settings::Settings;
using shell::TarnixLog;

// One engine call's context; the completion gets what the callback decoded
// while the engine's buffer was valid.
struct EngineClient::Answer {
    std::vector<Hit> hits;
    SearchStats stats;
    std::uint64_t generation = 0;
    bool withoutFolders = false;  // the engine was asked to leave folders out
};

// Handed to the engine as a bare pointer, so it must outlive the engine call. For search() it is
// owned by searches_; for hits() it sits on the stack.
struct EngineClient::SearchContext {
    std::uint64_t queryId = 0;
    bool withoutFolders = false;
    std::function<void(std::uint64_t, Answer)> completion;
};

namespace {

void nativeEngineLog(void* /*ctx*/, tarnix_log_level level, const char* message) {
    TarnixLog::event(TarnixLog::Logger::engine,
                     "log[" + std::to_string(level) + "] " + std::string(message ? message : ""));
}

void nativeSearchCallback(void* ctx, tarnix_err err, const tarnix_hits* buffer);

// Put before a query whose folders the list leaves out (before, since a
// "sem:" runs to the end of the query).
constexpr char kNoFolders[] = "!kind:dir ";
// The engine reads this much of a query; a longer one is asked as typed.
constexpr std::size_t kEngineQueryBytes = 1024;

constexpr char kIndexNotSaved[] =
    "The index couldn't be saved: the disk is full. Searches use the index in memory, which is "
    "saved once there is room.";

}  // namespace

// The C callback needs the private types; a friend-free trampoline through a
// static function of a local struct keeps them private to this file.
struct SearchCallbackAccess {
    static void run(void* ctx, tarnix_err err, const tarnix_hits* buffer) {
        // Without a context there is no completion to call.
        if (ctx == nullptr) return;
        auto* context = static_cast<EngineClient::SearchContext*>(ctx);
        EngineClient::Answer answer;
        // On a failed search the answer stays empty with generation 0, but the completion still
        // runs, so the caller hears of each callback.
        if (err == TARNIX_OK && buffer != nullptr) {
            answer.hits = decodeHits(*buffer);
            answer.stats = statsOf(*buffer);
            answer.generation = buffer->generation;
        }
        answer.withoutFolders = context->withoutFolders;
        context->completion(context->queryId, std::move(answer));
    }
};

namespace {
void nativeSearchCallback(void* ctx, tarnix_err err, const tarnix_hits* buffer) {
    SearchCallbackAccess::run(ctx, err, buffer);
}
}  // namespace

EngineClient::EngineClient(Options options, QObject* parent)
    : SearchBackend(parent),
      options_(std::move(options)),
      appliedSettings_(options_.store->settings()) {
    // The folder access has to be open before startNativeEngine asks for the active roots further
    // down.
    if (options_.roots) options_.roots->activate(appliedSettings_);
    // The embedder is set, or cleared, before the engine is created, so the engine never starts
    // with a callback left from an earlier client.
    if (options_.registerEmbedder)
        options_.registerEmbedder();
    else
        tarnix_set_embed_cb(nullptr, nullptr, 0);
    startNativeEngine(appliedSettings_);

    statusTimer_.setInterval(static_cast<int>(options_.pollInterval.count()));
    connect(&statusTimer_, &QTimer::timeout, this, &EngineClient::refreshNativeStatus);
    statusTimer_.start();

    // Publishes the same status again; publishStatus collects the notices anew, which is how a
    // changed store notice gets out without waiting for the next poll.
    connect(options_.store, &settings::SettingsStore::noticeChanged, this,
            [this] { publishStatus(status_); });
    if (options_.followSaves) {
        // A save emits inside save(); the reload runs on a later turn.
        connect(
            options_.store, &settings::SettingsStore::settingsDidChange, this,
            [this](const Settings& saved) { reload(saved); }, Qt::QueuedConnection);
    }
}

EngineClient::~EngineClient() {
    // No poll may reach the engine once it is being freed. Answers still queued for this object
    // are dropped by Qt when the object goes.
    statusTimer_.stop();
    freeEngine();
}

std::vector<std::string> EngineClient::activeRoots(const Settings& s) {
    return options_.roots ? options_.roots->activeRootPaths(s) : std::vector<std::string>{};
}

EngineConfig EngineClient::configFor(const Settings& s, std::vector<std::string> roots) const {
    return engineConfig(s, std::move(roots), options_.appSupport, options_.home,
                        options_.helper != nullptr && options_.helper->present());
}

// Every full status passes through here. The notices in the argument are replaced by the engine's,
// followed by the store's, so callers needn't fill them in. The status is taken by value, which
// lets status_ itself be passed.
void EngineClient::publishStatus(TarnixStatus status) {
    status.notices = engineNotices_;
    for (std::string& notice : options_.store->notices())
        status.notices.push_back(std::move(notice));
    status_ = std::move(status);
    Q_EMIT statusChanged(status_);
}

// Starts from a fresh status, so the counts of an earlier engine don't stay beside the error.
void EngineClient::publishError(const char* message) {
    TarnixStatus s;
    s.state = TarnixIndexState::error;
    s.message = message;
    publishStatus(std::move(s));
}

// Changes the message alone and keeps state, counts and notices. It lasts until the next
// successful poll, which writes the item count in its place.
void EngineClient::setStatusMessage(const std::string& message) {
    status_.message = message;
    Q_EMIT statusChanged(status_);
}

// Expects engine_ to be null. With no active root it publishes the reason and starts nothing; a
// later reload that finds a root calls it again.
void EngineClient::startNativeEngine(const Settings& s) {
    std::vector<std::string> roots = activeRoots(s);
    if (roots.empty()) {
        publishError(kNoRootMessage);
        return;
    }
    tarnix_set_log_cb(nativeEngineLog, nullptr);
    (void)makeDirs(options_.appSupport, 0700);
    EngineConfig config = configFor(s, std::move(roots));
    tarnix_err err = TARNIX_OK;
    withNativeConfig(config, [&](const tarnix_config& record) {
        engine_ = tarnix_engine_new(&record, nullptr, nullptr, &err);
    });
    // Both conditions count: if the configuration never reached the engine, err is still TARNIX_OK
    // and only the null pointer tells of the failure. appliedConfig_ is set on success alone, so
    // it describes what the engine is really running with.
    if (engine_ != nullptr && err == TARNIX_OK) {
        appliedConfig_ = std::move(config);
        refreshNativeStatus();
    } else {
        if (engine_ != nullptr) freeEngine();
        publishError(kStartFailedMessage);
    }
}

void EngineClient::freeEngine() {
    // Comes before the null check so that an error published after a failed start carries no
    // notice of an engine that is gone.
    engineNotices_.clear();
    if (engine_ == nullptr) return;
    tarnix_engine_free(engine_);
    engine_ = nullptr;
    appliedConfig_.reset();
    // The cached answers belong to the ids of this engine and mustn't be read against the next
    // one.
    historyCache_.clear();
    repoCache_.clear();
}

void EngineClient::refreshNativeStatus() {
    if (engine_ == nullptr) return;
    tarnix_status record{};
    // A failed poll leaves the last published status standing.
    if (tarnix_engine_status(engine_, &record) != TARNIX_OK) return;
    if (options_.helper) options_.helper->update(record.snapshot_generation, record.last_event_ms);
    // While the helper exists and content indexing is on, the content counts come from the
    // helper's last reply in place of the engine's own.
    if (options_.helper && options_.helper->present() && options_.store->settings().indexContent) {
        record.content_files = options_.helper->files();
        record.content_pending = options_.helper->pending();
    }
    // Rebuilt at each poll, so the notice goes away by itself once the engine no longer reports a
    // full disk.
    engineNotices_.clear();
    if (record.last_error == TARNIX_LAST_ERROR_NO_SPACE)
        engineNotices_.emplace_back(kIndexNotSaved);
    TarnixStatus s;
    s.state = indexStateFromEngine(record.state);
    s.fileCount = record.file_count;
    s.message = "Index contains " + std::to_string(record.file_count) + " items";
    s.deltaOps = record.delta_ops;
    s.lastFSEventMs = record.last_event_ms;
    s.snapshotBytes = record.snapshot_bytes;
    s.launchMmapNs = record.launch_mmap_ns;
    s.snapshotGeneration = record.snapshot_generation;
    s.compactCount = record.compact_count;
    s.contentFiles = record.content_files;
    s.contentPending = record.content_pending;
    s.volumesOffline = record.volumes_offline;
    s.repoCount = record.repo_count;
    publishStatus(std::move(s));
}

// Compares the new settings with the applied ones and does only what the difference calls for.
// There are three ways on: a running engine with roots is reconfigured, a missing engine with
// roots is started, and without roots the engine is freed and the list emptied.
void EngineClient::reload(const Settings& next) {
    Settings comparable = next;
    // The assist settings are made equal before comparing, so a change in them alone touches
    // neither roots, helper nor engine; the last line of the method still records it.
    comparable.assist = appliedSettings_.assist;
    if (comparable != appliedSettings_) {
        // Roots are activated first because activeRoots, called next, reads what is open under the
        // new settings.
        if (options_.roots) options_.roots->activate(next);
        if (options_.helper) options_.helper->apply(next);
        std::vector<std::string> roots = activeRoots(next);
        if (!roots.empty() && engine_ != nullptr) {
            EngineConfig config = configFor(next, std::move(roots));
            // Only a change of what the engine is configured with reaches it;
            // other settings (panel, hotkey, snippets, …) leave it alone.
            if (!appliedConfig_ || config != *appliedConfig_) {
                tarnix_err err = TARNIX_OK;
                const bool handed = withNativeConfig(config, [&](const tarnix_config& record) {
                    err = tarnix_engine_reload_config(engine_, &record);
                });
                // TARNIX_ERR_UNAVAILABLE counts as handed over. After another error appliedConfig_
                // keeps the old value, so the next reload that gets this far sees a difference and
                // tries again.
                if (handed && err != TARNIX_OK && err != TARNIX_ERR_UNAVAILABLE) {
                    setStatusMessage(kReloadFailedMessage);
                } else if (handed) {
                    appliedConfig_ = std::move(config);
                }
            }
            // Set here as well as at the end, since the branch below returns early; otherwise the
            // next reload would compare against outdated settings.
            appliedSettings_ = next;
            // Folders shown or hidden now: the engine's answer left them out
            // or kept them, so the query is asked again (unless a newer one
            // is on its way).
            if (!lastQuery_.empty() && searches_.empty() &&
                hidesFolders(lastQuery_) != rawHitsWithoutFolders_) {
                // Filtering the kept hits could not bring back folders the engine left out. For
                // example, with showFolders switched on, hidesFolders turns false while
                // rawHitsWithoutFolders_ is still true, so the two differ and the query is asked
                // anew.
                search(lastQuery_);
                return;
            }
            // Built from the raw hits, not from hits_, because the list shown has already been
            // filtered under the old settings.
            hits_ = enriched(rawHits_, lastQuery_);
            Q_EMIT hitsChanged();
        } else if (!roots.empty()) {
            startNativeEngine(next);
        } else {
            // Raises the current id, so an answer already queued is discarded by publish instead
            // of filling the list that is emptied here. The contexts are dropped only after the
            // engine that was given pointers to them.
            cancelCurrentQuery();
            freeEngine();
            searches_.clear();
            hits_.clear();
            lastSearchStats_ = {};
            Q_EMIT hitsChanged();
            Q_EMIT lastSearchStatsChanged();
            // The roots are empty here, so this call starts no engine; it publishes the message
            // that no folder is chosen.
            startNativeEngine(next);
        }
    }
    appliedSettings_ = next;
}

void EngineClient::closeStores() {
    if (engine_ == nullptr || !appliedConfig_) return;
    // Works on a copy with content and semantic indexing off. appliedConfig_ keeps the full
    // configuration, which is what reopenStores hands back to the engine.
    EngineConfig closed = *appliedConfig_;
    closed.indexContent = false;
    closed.indexSemantic = false;
    (void)withNativeConfig(closed, [&](const tarnix_config& record) {
        (void)tarnix_engine_reload_config(engine_, &record);
    });
}

void EngineClient::reopenStores() {
    if (engine_ == nullptr || !appliedConfig_) return;
    (void)withNativeConfig(*appliedConfig_, [&](const tarnix_config& record) {
        (void)tarnix_engine_reload_config(engine_, &record);
    });
}

void EngineClient::cancelCurrentQuery() {
    if (engine_ != nullptr) tarnix_engine_cancel(engine_, currentQueryId_);
    // The new id belongs to no search. If search 5 is cancelled the id becomes 6, and a queued
    // answer for 5 no longer matches.
    ++currentQueryId_;
}

void EngineClient::search(const std::string& query) {
    const std::uint64_t previous = currentQueryId_;
    // Raised even when there is no engine, so a late answer from an earlier search can't refill
    // the list cleared below.
    const std::uint64_t id = ++currentQueryId_;
    if (engine_ == nullptr) {
        hits_.clear();
        Q_EMIT hitsChanged();
        return;
    }
    if (previous != 0) tarnix_engine_cancel(engine_, previous);
    auto context = std::make_unique<SearchContext>();
    context->queryId = id;
    context->completion = [this, query](std::uint64_t queryId, Answer answer) {
        // The engine answers inside the call; the result is published on a
        // later turn, and only if no newer query started meanwhile.
        QMetaObject::invokeMethod(
            this,
            [this, queryId, query, answer = std::move(answer)]() mutable {
                publish(queryId, query, std::move(answer));
            },
            Qt::QueuedConnection);
    };
    SearchContext* raw = context.get();
    // The context must survive until the engine call returns and the completion has run. It is
    // erased by publish on a later turn, or below when the engine refuses the search, never from
    // inside its own completion.
    searches_[id] = std::move(context);
    // Folders the list would drop are left out by the engine itself, so the
    // hits it counts out are the files that match: taken after its cut, a
    // query whose best hits are folders ("path:src") showed few files or none.
    const bool withoutFolders =
        hidesFolders(query) && query.size() + std::strlen(kNoFolders) <= kEngineQueryBytes;
    const std::string asked = withoutFolders ? kNoFolders + query : query;
    raw->withoutFolders = withoutFolders;
    const tarnix_err err =
        tarnix_engine_search(engine_, id, asked.c_str(), asked.size(), nativeSearchCallback, raw);
    if (err != TARNIX_OK) {
        searches_.erase(id);
        hits_.clear();
        lastSearchStats_ = {};
        Q_EMIT hitsChanged();
        Q_EMIT lastSearchStatsChanged();
    }
}

void EngineClient::publish(std::uint64_t id, const std::string& query, Answer answer) {
    searches_.erase(id);
    // Only the newest search may change the list. The context is released before this test, so
    // outdated answers free theirs too.
    if (id != currentQueryId_) return;
    resultGeneration_ = answer.generation;
    rawHits_ = answer.hits;
    rawHitsWithoutFolders_ = answer.withoutFolders;
    // The query as typed is kept, without the folder prefix, so that reload can ask it again.
    lastQuery_ = query;
    hits_ = enriched(std::move(answer.hits), query);
    const SearchStats stats = answer.stats;
    lastSearchStats_ = stats;
    // Keeps the latest kQueryTimesKept times in milliseconds, dropping the oldest first; 2,500,000
    // ns is stored as 2.5.
    if (queryTimes_.size() >= kQueryTimesKept) queryTimes_.pop_front();
    queryTimes_.push_back(static_cast<double>(stats.elapsedNs) / 1'000'000.0);
    Q_EMIT hitsChanged();
    Q_EMIT lastSearchStatsChanged();
}

// Answers in the call itself and leaves the panel's list, current id and statistics alone, having
// an id counter of its own. The hits come back as the engine gave them, neither enriched nor
// filtered for folders. The context and the box live on the stack, which works because the engine
// calls back before it returns.
std::vector<Hit> EngineClient::hits(const std::string& query, std::uint32_t limit) {
    if (engine_ == nullptr) return {};
    SearchContext context;
    context.queryId = ++adHocQueryId_;
    std::vector<Hit> box;
    context.completion = [&box](std::uint64_t, Answer answer) { box = std::move(answer.hits); };
    if (tarnix_engine_search_limit(engine_, context.queryId, query.c_str(), query.size(), limit,
                                   nativeSearchCallback, &context) != TARNIX_OK) {
        return {};
    }
    return box;
}

void EngineClient::invalidateAnswersIfStale() {
    // An answer can be newer than the last poll. With a status at generation 7 and an answer at 8,
    // the larger value clears the caches once, and the poll that later reports 8 is no change of
    // generation.
    const std::uint64_t generation = std::max(resultGeneration_, status_.snapshotGeneration);
    if (generation != cacheGeneration_ || status_.lastFSEventMs != cacheEventMs_) {
        historyCache_.clear();
        repoCache_.clear();
        cacheGeneration_ = generation;
        cacheEventMs_ = status_.lastFSEventMs;
    }
}

const std::vector<HistoryEntry>& EngineClient::historyFor(std::uint32_t fileId,
                                                          const std::string& path) {
    // One lookup both finds and reserves the entry. A failed or undecodable answer is cached as an
    // empty history, so it isn't asked again until the caches are cleared. The caller makes sure
    // that engine_ is set, and the returned reference holds only as long as the cache entry.
    auto [it, fresh] = historyCache_.try_emplace(fileId);
    if (fresh) {
        it->second =
            engineAnswer<std::vector<HistoryEntry>>(
                [&](char** out) {
                    return tarnix_engine_history(engine_, fileId, path.data(), path.size(), out);
                },
                decodeHistory)
                .value_or(std::vector<HistoryEntry>{});
    }
    return it->second;
}

const std::optional<RepoInfo>& EngineClient::repoFor(std::uint32_t repoId) {
    // Works like historyFor, with a failed answer kept as nullopt.
    auto [it, fresh] = repoCache_.try_emplace(repoId);
    if (fresh) {
        it->second = engineAnswer<RepoInfo>(
            [&](char** out) { return tarnix_engine_repo_info(engine_, repoId, out); },
            decodeRepoInfo);
    }
    return it->second;
}

std::vector<Hit> EngineClient::enriched(std::vector<Hit> list, const std::string& query) {
    // Must come before the loop: it may clear the caches that historyFor and repoFor fill and
    // return references into.
    invalidateAnswersIfStale();
    const auto now = std::chrono::system_clock::now();
    std::optional<std::vector<VolumeInfo>> known;  // fetched once, and only when a hit needs it
    for (Hit& hit : list) {
        if (hit.hitFlags & kHitHasHistory) {
            hit.lineageLine = engine_
                                  ? LineageFormatter::line(historyFor(hit.fileId, hit.path), now)
                                  : std::nullopt;
        }
        if (hit.repoId != 0) hit.repo = engine_ ? repoFor(hit.repoId) : std::nullopt;
        if (hit.flags & kFlagOffline) {
            if (!known) known = volumes();
            const VolumeInfo* best = nullptr;
            for (const VolumeInfo& v : *known) {
                const bool under = tarnix::atOrUnder(hit.path, v.root);
                // Volumes can be nested, so the longest matching root wins: a file in /mnt/usb
                // lies under both /mnt and /mnt/usb and gets the name of the latter. On equal
                // length the first one stays.
                if (under && (best == nullptr || utf16Length(v.root) > utf16Length(best->root)))
                    best = &v;
            }
            hit.volumeName = best ? std::optional<std::string>(best->name) : std::nullopt;
        }
    }
    // A short list, of at most four hits, is filled up with files the history knows but the disk
    // no longer has. Since each one is added to the list that the next is compared with, two query
    // terms that lead to the same path give one row.
    if (list.size() < 5) {
        for (Hit& extra : deletedHits(query)) {
            const bool listed = std::any_of(list.begin(), list.end(),
                                            [&](const Hit& h) { return h.path == extra.path; });
            if (!listed) list.push_back(std::move(extra));
        }
    }
    // Comes last so that deleted folders added above are filtered as well.
    return applyFolderVisibility(std::move(list), query);
}

std::vector<Hit> EngineClient::deletedHits(const std::string& query) {
    std::vector<Hit> out;
    if (engine_ == nullptr || !options_.queryTerms) return out;
    for (const QueryTerm& term : options_.queryTerms(query)) {
        // Terms with a filter key are no file names, so only plain words are looked up.
        if (term.filterKey) continue;
        std::string_view text = term.text;
        // Strips negation and quote marks from both ends: !"report" is looked up as report, and a
        // term made only of such marks becomes empty and is skipped.
        auto trimmable = [](char c) { return c == '!' || c == '"'; };
        while (!text.empty() && trimmable(text.front())) text.remove_prefix(1);
        while (!text.empty() && trimmable(text.back())) text.remove_suffix(1);
        if (text.empty()) continue;
        tarnix_file_info info{};
        if (tarnix_engine_history_lookup(engine_, text.data(), text.size(), &info) != TARNIX_OK)
            continue;
        if (info.path == nullptr) continue;
        struct stat st {};
        // A path that stat still reaches gives no deleted hit. The strings are copied into the hit
        // before the engine's record is freed below.
        if (::stat(info.path, &st) != 0) {
            Hit hit;
            hit.fileId = info.file_id;
            hit.kind = info.kind;
            hit.flags = info.flags;
            hit.size = info.size;
            hit.mtimeNs = info.mtime_ns;
            hit.path = validUtf8(info.path);
            hit.basename = basenameOf(info.path);
            hit.hitFlags = kHitDeleted;
            out.push_back(std::move(hit));
        }
        tarnix_file_info_free(&info);
    }
    return out;
}

bool EngineClient::hidesFolders(const std::string& query) const {
    // An empty query counts as blank too, as all_of is true for an empty range; a blank query
    // keeps its folders.
    const bool blank = std::all_of(query.begin(), query.end(), [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
    });
    if (blank || options_.store->settings().showFolders) return false;
    if (options_.queryTerms) {
        for (const QueryTerm& t : options_.queryTerms(query)) {
            // A query that filters by kind itself decides about folders, whatever the setting.
            // Without a queryTerms function this can't be seen, and the setting alone counts.
            if (t.filterKey && *t.filterKey == "kind") return false;
        }
    }
    return true;
}

std::vector<Hit> EngineClient::applyFolderVisibility(std::vector<Hit> list,
                                                     const std::string& query) const {
    if (!hidesFolders(query)) return list;
    // Needed even when the engine was asked to leave folders out, because queries too long for the
    // prefix and the deleted hits don't pass through that request.
    std::erase_if(list, [](const Hit& h) { return h.kind == kKindDirectory; });
    return list;
}

void EngineClient::setContext(const std::optional<std::string>& path) {
    if (engine_ == nullptr) return;
    (void)tarnix_engine_set_context(engine_, path ? path->c_str() : nullptr);
}

std::vector<ContentSnippet> EngineClient::contentSnippets(std::uint32_t fileId,
                                                          const std::string& path,
                                                          const std::string& query) {
    if (engine_ == nullptr) return {};
    return engineAnswer<std::vector<ContentSnippet>>(
               [&](char** out) {
                   return tarnix_engine_content_snippets(engine_, fileId, path.data(), path.size(),
                                                         query.c_str(), query.size(), out);
               },
               decodeSnippets)
        .value_or(std::vector<ContentSnippet>{});
}

std::vector<VolumeInfo> EngineClient::volumes() {
    if (engine_ == nullptr) return {};
    return engineAnswer<std::vector<VolumeInfo>>(
               [&](char** out) { return tarnix_engine_volumes(engine_, out); }, decodeVolumes)
        .value_or(std::vector<VolumeInfo>{});
}

void EngineClient::recordOpen(std::string_view path) {
    if (engine_ != nullptr) tarnix_engine_record_open(engine_, path.data(), path.size());
}

tarnix_err EngineClient::reindex() {
    return engine_ != nullptr ? tarnix_engine_reindex(engine_) : TARNIX_ERR_UNAVAILABLE;
}

std::optional<EngineClient::SemanticStats> EngineClient::semanticStats() const {
    if (engine_ == nullptr) return std::nullopt;
    SemanticStats stats;
    // No engine and a failed call both give nullopt, so a caller can tell missing figures from
    // real zeros.
    if (tarnix_semantic_stats(engine_, &stats.vectors, &stats.bytes) != TARNIX_OK)
        return std::nullopt;
    return stats;
}

void EngineClient::setEmbedCallback(tarnix_embed_cb callback, void* context, std::size_t dim) {
    tarnix_set_embed_cb(callback, context, dim);
}

}  // namespace tarnix::engine_client

#include "moc_engine_client.cpp"
#include "moc_search_backend.cpp"
