#include "api/seams.h"

#include "api/engine.h"
#include "live/compact.h"
#include "live/engine_index.h"
#include "search/extra.h"
#include "search/run.h"
#include "usage/info.h"
#include "usage/opened.h"
#include "volumes/volume_files.h"
#include "volumes/volumes.h"
#include "walk/walk.h"
#include "watch/watcher.h"

namespace tarnix {
namespace {

// ---- defaults: the subsystem is not built in -------------------------------

Result<content::Content*> noContent(Engine&, std::string_view, bool, std::uint64_t) {
    return Error::Unavailable;
}
Result<content::Content*> noContentRo(Engine&, std::string_view) {
    return Error::Unavailable;
}
void noContentClose(content::Content*) {}
void noScan(content::Content*) {}
ContentCounts noCounts(content::Content*) {
    return {};
}
void noChanged(Engine&, std::uint32_t) {}
void noRemoved(Engine&, std::string_view) {}

Result<semantic::Store*> noVectors(std::string_view, bool, std::uint64_t) {
    return Error::Unavailable;
}
Result<semantic::Store*> noVectorsRo(std::string_view, const semantic::Embedder&) {
    return Error::Unavailable;
}
void noVectorsClose(semantic::Store*) {}
std::uint32_t noVectorCount(semantic::Store*) {
    return 0;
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
    .content = {.open = noContent,
                .openReadOnly = noContentRo,
                .close = noContentClose,
                .requestScan = noScan,
                .counts = noCounts,
                .changed = noChanged,
                .removed = noRemoved},
    .semantic = {.open = noVectors,
                 .openReadOnly = noVectorsRo,
                 .close = noVectorsClose,
                 .vectorCount = noVectorCount},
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
