#include "core/seams.h"

#include "core/engine.h"
#include "search/extra.h"
#include "usage/info.h"
#include "usage/opened.h"
#include "walk/walk.h"
#include "watch/watcher.h"

namespace engine {
namespace {

// ---- defaults: the subsystem is not built in -------------------------------

Result<SearchRun> emptySearch(Engine&, std::string_view) {
    return SearchRun{};
}

gen::Generation* noPin(Engine&) {
    return nullptr;
}
void noUnpin(Engine&, gen::Generation*) {}
std::uint32_t noReaders(Engine&) {
    return 0;
}
void noArena(Engine&, std::size_t) {}
void noClear(Engine&) {}
Result<std::uint32_t> noDrop(Engine&, std::span<const std::string>) {
    return 0u;
}
std::vector<std::string> noTopLevel(Engine&) {
    return {};
}

SnapshotLoad noSnapshot(Engine&) {
    return {};
}
Status noCompact(Engine&) {
    return {};
}

void noVolumes(Engine&) {}
void noRetain(Engine&, std::span<const std::string>) {}
Result<std::string> emptyVolumes(Engine&) {
    return std::string("[]");
}
Result<std::vector<std::string>> noOfflineRoots(Engine&) {
    return std::vector<std::string>{};
}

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
               .run = emptySearch},
    .index = {.pin = noPin,
              .unpin = noUnpin,
              .readers = noReaders,
              .resetArena = noArena,
              .clearForReindex = noClear,
              .dropRootsNotIn = noDrop,
              .topLevelPaths = noTopLevel},
    .snapshot = {.load = noSnapshot, .compactNow = noCompact},
    .walk = {.runJob = walk::runJob},
    .watcher = {.start = watcher::start,
                .stop = watcher::stop,
                .flushSync = watcher::flushSync,
                .status = watcher::status,
                .recordHistory = watcher::recordHistory,
                .history = watcher::historyLog},
    .volumes = {.load = noVolumes,
                .poll = noVolumes,
                .retainRoots = noRetain,
                .saveIfDirty = noVolumes,
                .json = emptyVolumes,
                .offlineRoots = noOfflineRoots},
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

}  // namespace engine
