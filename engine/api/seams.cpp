#include "api/seams.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "api/content_host.h"
#include "api/engine.h"
#include "api/live_host.h"
#include "api/search_host.h"
#include "api/watch_host.h"
#include "content/content.h"
#include "content/hooks.h"
#include "core/clock.h"
#include "core/log.h"
#include "live/engine_index.h"
#include "search/extra.h"
#include "search/query.h"
#include "search/run.h"
#include "semantic/store.h"
#include "usage/info.h"
#include "usage/opened.h"
#include "volumes/volume_files.h"
#include "volumes/volumes.h"
#include "walk/walk.h"

namespace tarnix {
namespace {

// ---- the full-text store --------------------------------------------------
// A writable store indexes through the engine's ContentHost; the change
// hooks of the delta layer queue work or write the delta log.

Result<content::Content*> openContent(Engine& e, std::string_view appSupport, bool onDisk,
                                      std::uint64_t bodyCap) {
    semantic::Store* vectors;
    {
        std::lock_guard lk(e.searchLock());
        vectors = e.vectorStore();
    }
    std::unique_ptr<content::Host> host;
    try {
        host = std::make_unique<ContentHost>(e, vectors);
    } catch (const std::bad_alloc&) {
        return Error::OutOfMemory;
    }
    auto c = content::Content::open(appSupport, onDisk, bodyCap, std::move(host));
    if (!c) return c.error();
    return c->release();
}
Result<content::Content*> openContentRo(Engine&, std::string_view appSupport) {
    auto c = content::Content::openReadOnly(appSupport);
    if (!c) return c.error();
    return c->release();
}
void closeContent(content::Content* c) {
    delete c;
}
void contentScan(content::Content* c) {
    c->requestScan();
}
ContentCounts contentCounts(content::Content* c) {
    return {.files = c->files(), .pending = c->pending(), .busy = c->busy() || c->scanRequested()};
}
// Beside the helper, before this program has opened the helper's store: the
// delta log the changes go to all the same; empty otherwise.
std::string unopenedDelta(const Engine& e) {
    if (e.contentStore() != nullptr || !e.helperPresent() || !e.contentWanted() ||
        e.appSupport().empty())
        return {};
    return content::deltaLogPath(e.appSupport());
}
// The delta layer calls these with the search lock held.
void contentChanged(Engine& e, std::uint32_t recordId) {
    if (e.contentStore() == nullptr)
        content::onChangedUnopened(unopenedDelta(e), e.index(), recordId);
    else
        content::onChanged(e.contentStore(), e.index(), recordId);
}
void contentRemoved(Engine& e, std::string_view path) {
    if (e.contentStore() == nullptr)
        content::onRemovedUnopened(unopenedDelta(e), path);
    else
        content::onRemoved(e.contentStore(), path);
}
// The helper's commands; Content::push copes with a store that cannot queue.
void pushChanged(content::Content* c, std::string_view path) {
    try {
        c->push(content::Item::changed(std::string(path)));
    } catch (const std::bad_alloc&) {
    }
}
void pushRemoved(content::Content* c, std::string_view path) {
    try {
        c->push(content::Item::removed(std::string(path)));
    } catch (const std::bad_alloc&) {
    }
}
void enqueuePdf(content::Content* c, std::string_view path, std::int64_t mtimeNs,
                std::uint64_t size, std::string_view text, bool skip) {
    if (!c->accepting()) return;  // no copy of a text a stopping store refuses
    try {
        c->push(content::Item::pdfResult(std::string(path), content::Known{mtimeNs, size},
                                         std::string(text), skip));
    } catch (const std::bad_alloc&) {
    }
}
void enqueueText(content::Content* c, std::string_view path, std::int64_t mtimeNs,
                 std::uint64_t size, std::string_view text) {
    enqueuePdf(c, path, mtimeNs, size, text, false);
}
void enqueueSkip(content::Content* c, std::string_view path, std::int64_t mtimeNs,
                 std::uint64_t size) {
    enqueuePdf(c, path, mtimeNs, size, {}, true);
}
void forgetPdfRequests(content::Content* c) {
    c->forgetPdfRequests();
}

// The vector store: the engine holds it by pointer and closes it through the seam.
Result<semantic::Store*> openVectors(std::string_view appSupport, bool onDisk, std::uint64_t dim) {
    auto s = semantic::Store::open(appSupport, onDisk, dim);
    if (!s) return s.error();
    return s->release();
}
Result<semantic::Store*> openVectorsRo(std::string_view appSupport, const semantic::Embedder& e) {
    auto s = semantic::Store::openReadOnly(appSupport, e.dim);
    if (!s) return s.error();
    return s->release();
}
void closeVectors(semantic::Store* s) {
    delete s;
}
std::uint32_t vectorCount(semantic::Store* s) {
    return s->vectorCount();
}

// ---- content snippets --------------------------------------------------------
// The usage queries find the lines; the terms come from the query's parse.

std::int64_t nowNs() {
    const std::uint64_t ns = realtimeNs();
    constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    return static_cast<std::int64_t>(std::min(ns, kMax));
}

// The query's content atoms that are not negated, in query order, else its
// plain words; at most info::kMaxTerms. Views into `q`.
std::vector<std::string_view> snippetTerms(const query::Query& q) {
    std::vector<std::string_view> terms;
    for (const query::Filter& f : q.filterList()) {
        if (terms.size() == info::kMaxTerms) break;
        if (f.kind == query::FilterKind::content && !f.negated) terms.push_back(f.text);
    }
    if (!terms.empty()) return terms;
    for (const query::Atom& w : q.nameWords()) {
        if (terms.size() == info::kMaxTerms) break;
        terms.push_back(w.text);
    }
    return terms;
}

// The walk seam: a walk job on the engine's index and repository table, with
// the user's ignore rules, the volume table and the opened-files list.
void runWalkJob(Engine& e, const WalkJob& job) {
    // The roots' own ".tarnixignore" rules, read afresh by every job (the
    // engine keeps no cache of them yet).
    rootignore::Cache rootCache;
    walk::Stores s;
    s.rootCache = &rootCache;
    s.index = &e.index();
    s.tags = &e.tags();
    s.repos = &e.repos();
    {
        // A copy: a reload may free the engine's extras while workers match.
        std::lock_guard lk(e.searchLock());
        if (const ignorefile::RuleSet* rules = e.userIgnoreRules()) {
            try {
                s.userRules = std::make_shared<const ignorefile::RuleSet>(*rules);
            } catch (const std::bad_alloc&) {
                tlog::err("walk failed: ", Error::OutOfMemory);
                e.setLastError(TARNIX_LAST_ERROR_NO_MEMORY);
                e.setState(State::Error);
                return;
            }
        }
    }
    walk::Hooks h;
    h.refreshVolume = [&e](std::string_view root) {
        return volumes::refresh(e.volumeHost(), root, true) == volumes::Refresh::Offline;
    };
    h.isOfflinePath = [&e](std::string_view path) {
        return volumes::isOfflinePath(e.volumeHost(), path);
    };
    h.resolveOpened = [&e] { tarnix::resolveOpened(e); };
    h.reimportOffline = [&e] { volumes::reimportAfterFullWalk(e.volumeHost()); };
    // Every folder the walk lists is watched from then on; without a running
    // watcher the call answers Unavailable, which the walk does not mind.
    h.watchFolder = [&e](std::string_view d) {
        if (e.seams().watcher.registerDirectory) (void)e.seams().watcher.registerDirectory(e, d);
    };
    walk::run(e, s, h, job);
}

Result<std::string> contentSnippets(Engine& e, std::uint32_t fileId, std::string_view knownAs,
                                    std::string_view text) {
    try {
        auto q = std::make_unique<query::Query>();
        q->parse(text, nowNs());
        const std::vector<std::string_view> terms = snippetTerms(*q);
        return info::contentSnippets(e, fileId, knownAs, terms);
    } catch (const std::bad_alloc&) {
        return Error::OutOfMemory;
    }
}

const Seams kDefaults{
    .search = {.extraInit = search::extraInit,
               .extraDeinit = search::extraDeinit,
               .run = runSearch},
    .index = {
        .pin = [](Engine& e) { return index::pinGeneration(e.generations()); },
        .unpin = [](Engine& e, gen::Generation* g) { index::unpinGeneration(e.generations(), g); },
        .readers = [](Engine& e) { return index::pinnedReaders(e.generations()); },
        .resetArena = [](Engine& e, std::size_t keep) { index::resetSearchArena(e.index(), keep); },
        .clearForReindex =
            [](Engine& e) { index::clearForReindex(e.index(), e.tags(), e.repos()); },
        .dropRootsNotIn =
            [](Engine& e, std::span<const std::string> roots) {
                return index::dropRootsNotIn(e.index(), roots);
            },
        .topLevelPaths = [](Engine& e) { return index::topLevelPaths(e.index()); }},
    .snapshot = {.load = live::loadSnapshot, .compactNow = live::compactNow},
    .walk = {.runJob = runWalkJob},
    .watcher = {.start = watcher::start,
                .registerDirectory = watcher::registerDirectory,
                .apply = live::applyFsEvents,
                .stop = watcher::stop,
                .flushSync = watcher::flushSync,
                .status = watcher::status,
                .recordHistory = watcher::recordHistory,
                .history = watcher::historyLog},
    .volumes = {.load = [](Engine& e) { volumes::load(e.volumeHost()); },
                .poll = [](Engine& e) { volumes::pollNow(e.volumeHost()); },
                .retainRoots =
                    [](Engine& e, std::span<const std::string> roots) {
                        volumes::retainRoots(e.volumeHost(), roots);
                    },
                .saveIfDirty = [](Engine& e) { volumes::saveIfDirty(e.volumeHost()); },
                .exportOnline = [](Engine& e) { volumes::exportOnline(e.volumeHost()); },
                .json = [](Engine& e) { return volumes::toJsonLocked(e.volumeHost()); },
                .offlineRoots = [](Engine& e) { return volumes::offlineRoots(e.volumeHost()); }},
    .content = {.open = openContent,
                .openReadOnly = openContentRo,
                .close = closeContent,
                .requestScan = contentScan,
                .counts = contentCounts,
                .changed = contentChanged,
                .removed = contentRemoved,
                .pushChanged = pushChanged,
                .pushRemoved = pushRemoved,
                .enqueueText = enqueueText,
                .enqueueSkip = enqueueSkip,
                .forgetPdfRequests = forgetPdfRequests},
    .semantic = {.open = openVectors,
                 .openReadOnly = openVectorsRo,
                 .close = closeVectors,
                 .vectorCount = vectorCount},
    .usage = {
        .frecencyOpen = [](Engine& e) { openFrecency(e); },
        .frecencyClose = [](Engine& e) { closeFrecency(e); },
        .recordOpen = [](Engine& e, std::string_view path) { return recordOpen(e, path); },
        .history = [](Engine& e, std::uint32_t id,
                      std::string_view knownAs) { return historyJson(e, id, knownAs); },
        .historyLookup = [](Engine& e, std::string_view path) { return historyLookup(e, path); },
        .contentSnippets = contentSnippets,
        .repoInfo = [](Engine& e, std::uint32_t id) { return info::repoInfo(e, id); },
        .contextChanged = [](Engine& e) { info::contextChanged(e); }},
    .tick_ms = 250,
};

}  // namespace

const Seams& defaultSeams() noexcept {
    return kDefaults;
}

}  // namespace tarnix
