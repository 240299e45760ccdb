#include "api/seams.h"

#include "content/content.h"
#include "api/engine.h"
#include "live/compact.h"
#include "live/engine_index.h"
#include "search/extra.h"
#include "search/run.h"
#include "semantic/store.h"
#include "usage/info.h"
#include "usage/opened.h"
#include "volumes/volume_files.h"
#include "volumes/volumes.h"
#include "walk/walk.h"
#include "watch/watcher.h"

namespace tarnix {
namespace {

// ---- defaults: the subsystem is not built in -------------------------------

void noScan(content::Content*) {}
void noChanged(Engine&, std::uint32_t) {}
void noRemoved(Engine&, std::string_view) {}

// ---- the full-text store --------------------------------------------------
// No indexer thread and no change hooks yet: scans and changes are not
// queued, so a store holds what was committed into it.

Result<content::Content*> openContent(Engine&, std::string_view appSupport, bool onDisk,
                                      std::uint64_t bodyCap) {
    auto c = content::Content::open(appSupport, onDisk, bodyCap);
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
ContentCounts contentCounts(content::Content* c) {
    return {.files = c->files(), .pending = 0, .busy = false};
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

const Seams kDefaults{
    .search = {.extraInit = search::extraInit,
               .extraDeinit = search::extraDeinit,
               .run = search::run},
    .index = {.pin = index::pinGeneration,
              .unpin = index::unpinGeneration,
              .readers = index::pinnedReaders,
              .resetArena = index::resetSearchArena,
              .clearForReindex = index::clearForReindex,
              .dropRootsNotIn = index::dropRootsNotIn,
              .topLevelPaths = index::topLevelPaths},
    .snapshot = {.load = compact::loadSnapshot, .compactNow = compact::compactNow},
    .walk = {.runJob = walk::runJob},
    .watcher = {.start = watcher::start,
                .stop = watcher::stop,
                .flushSync = watcher::flushSync,
                .status = watcher::status,
                .recordHistory = watcher::recordHistory,
                .history = watcher::historyLog},
    .volumes = {.load = volumes::load,
                .poll = volumes::pollNow,
                .retainRoots = volumes::retainRoots,
                .saveIfDirty = volumes::saveIfDirty,
                .exportOnline = volumes::exportOnline,
                .json = volumes::toJsonLocked,
                .offlineRoots = volumes::offlineRoots},
    .content = {.open = openContent,
                .openReadOnly = openContentRo,
                .close = closeContent,
                .requestScan = noScan,
                .counts = contentCounts,
                .changed = noChanged,
                .removed = noRemoved},
    .semantic = {.open = openVectors,
                 .openReadOnly = openVectorsRo,
                 .close = closeVectors,
                 .vectorCount = vectorCount},
    .usage = {.frecencyOpen = openFrecency,
              .frecencyClose = closeFrecency,
              .recordOpen = recordOpen,
              .history = historyJson,
              .historyLookup = historyLookup,
              .contentSnippets = info::contentSnippets,
              .repoInfo = info::repoInfo,
              .contextChanged = info::contextChanged},
    .tick_ms = 250,
};

}  // namespace

const Seams& defaultSeams() noexcept {
    return kDefaults;
}

}  // namespace tarnix
