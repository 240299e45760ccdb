#include "core/seams.h"

#include "core/engine.h"

namespace engine {
namespace {

// ---- defaults: the subsystem is not built in -------------------------------

Result<search::Extra*> noExtra(std::string_view, std::span<const std::string>,
                               std::span<const std::string>) {
    return static_cast<search::Extra*>(nullptr);
}
void noExtraDeinit(search::Extra*) {}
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

// Nothing to walk: a whole job leaves the engine ready, a subtree rescan
// leaves the state it found.
void noWalk(Engine& e, const WalkJob& job) {
    if (!job.path) e.setState(State::Ready);
}

void noWatcher(Engine&) {}
WatcherStatus noWatcherStatus(Engine&) {
    return {};
}
void noHistory(Engine&, HistoryKind, std::string_view, std::string_view) {}

void noVolumes(Engine&) {}
void noRetain(Engine&, std::span<const std::string>) {}
Result<std::string> emptyVolumes(Engine&) {
    return std::string("[]");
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

void noFrecency(Engine&) {}
Status noRecordOpen(Engine&, std::string_view) {
    return Error::Unavailable;
}
Result<std::string> noHistoryJson(Engine&, std::uint32_t) {
    return Error::Unavailable;
}
Result<FileInfo> noLookup(Engine&, std::string_view) {
    return Error::Unavailable;
}
Result<std::string> noSnippets(Engine&, std::uint32_t, std::string_view) {
    return Error::Unavailable;
}
Result<std::string> noRepo(Engine&, std::uint32_t) {
    return Error::NotFound;
}  // the table is empty
void noContext(Engine&) {}

const Seams kDefaults{
    .search = {.extraInit = noExtra, .extraDeinit = noExtraDeinit, .run = emptySearch},
    .index = {.pin = noPin,
              .unpin = noUnpin,
              .readers = noReaders,
              .resetArena = noArena,
              .clearForReindex = noClear,
              .dropRootsNotIn = noDrop,
              .topLevelPaths = noTopLevel},
    .snapshot = {.load = noSnapshot, .compactNow = noCompact},
    .walk = {.runJob = noWalk},
    .watcher = {.start = noWatcher,
                .stop = noWatcher,
                .flushSync = noWatcher,
                .status = noWatcherStatus,
                .recordHistory = noHistory},
    .volumes = {.load = noVolumes,
                .poll = noVolumes,
                .retainRoots = noRetain,
                .saveIfDirty = noVolumes,
                .json = emptyVolumes},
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
    .usage = {.frecencyOpen = noFrecency,
              .frecencyClose = noFrecency,
              .recordOpen = noRecordOpen,
              .history = noHistoryJson,
              .historyLookup = noLookup,
              .contentSnippets = noSnippets,
              .repoInfo = noRepo,
              .contextChanged = noContext},
    .tick_ms = 250,
};

}  // namespace

const Seams& defaultSeams() noexcept {
    return kDefaults;
}

}  // namespace engine
