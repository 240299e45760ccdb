// Snapshot files of a 1,000,000-record index from the tree model: serialising
// (the first compaction after a walk, with everything in the delta, and a
// steady one over a mapped base), writing the file, and mapping it with and
// without hash verification (warm: the file was just written). Counters give
// the file's bytes per record; "MB" is the rate in megabytes per second.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <unordered_map>

#include "core/fsutil.h"
#include "index/index.h"
#include "index/snapshot.h"
#include "tree_model.h"

namespace snapshot = tarnix::snapshot;

namespace {

namespace ix = tarnix::index;

constexpr std::uint64_t kRecords = 1'000'000;
constexpr std::string_view kRoot = "/home/user";

// The model's entries added as the walk adds them: the record with its path
// hash, then its own and its ancestors' keys.
std::unique_ptr<ix::Index> buildIndex() {
    auto idx = std::make_unique<ix::Index>();
    const auto root = idx->addRecordFull(0, kRoot, ix::Kind::directory, 0, 0, 0, 0, 0);
    if (!root) return nullptr;
    std::unordered_map<std::string, std::uint32_t> dirs;  // relative path -> id
    bool ok = true;
    std::uint64_t n = 0;
    treegen::generate(kRecords - 1, 42, [&](const treegen::Entry& e) {
        if (!ok) return;
        const auto slash = e.path.rfind('/');
        const std::string_view name = slash == std::string::npos
                                          ? std::string_view(e.path)
                                          : std::string_view(e.path).substr(slash + 1);
        std::string parentPath(kRoot);
        std::uint32_t parent = *root;
        if (slash != std::string::npos) {
            const std::string rel = e.path.substr(0, slash);
            parent = dirs.at(rel);
            parentPath += '/';
            parentPath += rel;
        }
        const auto id =
            idx->addRecordFull(parent, name, e.isDir ? ix::Kind::directory : ix::Kind::file,
                               name.starts_with('.') ? ix::flag::hidden : 0, e.size,
                               1700000000000000000 + static_cast<std::int64_t>(n) * 1000, n + 1,
                               ix::childPathHash(parentPath, name));
        idx->clearScratch();
        if (!id || !idx->emitOwnKeys(name).ok() || !idx->emitAncestorTokenKeys(parent).ok() ||
            !idx->flushScratch(*id).ok()) {
            ok = false;
            return;
        }
        if (e.isDir) dirs.emplace(e.path, *id);
        ++n;
    });
    if (!ok) return nullptr;
    idx->releaseScratch();
    idx->refreshRecents();
    return idx;
}

const ix::Index* walkIndex() {
    static const std::unique_ptr<ix::Index> idx = buildIndex();
    return idx.get();
}

const std::vector<std::uint8_t> kTags = {0, 0};

// A private folder holding the snapshot of the walk index.
struct Folder {
    std::string path;
    tarnix::Fd fd;
    std::uint64_t bytes = 0;

    Folder() {
        std::string tmpl =
            (std::filesystem::temp_directory_path() / "tarnix-bench-XXXXXX").string();
        if (::mkdtemp(tmpl.data()) == nullptr) return;
        path = tmpl;
        auto dir = tarnix::openDir(path);
        if (dir) fd = std::move(*dir);
    }
    ~Folder() {
        std::error_code ec;
        if (!path.empty()) std::filesystem::remove_all(path, ec);
    }
};

Folder& written() {
    static Folder folder;
    if (folder.bytes == 0 && folder.fd && walkIndex()) {
        auto n = snapshot::writeTmp(folder.fd.get(), *walkIndex(), 1, {.tags = kTags});
        if (n && snapshot::commitTmp(folder.fd.get())) folder.bytes = *n;
    }
    return folder;
}

void perRecord(benchmark::State& state, std::uint64_t bytes, std::uint32_t records) {
    state.counters["file MB"] = static_cast<double>(bytes) / 1e6;
    state.counters["bytes/record"] = static_cast<double>(bytes) / records;
    state.counters["MB"] = benchmark::Counter(static_cast<double>(bytes) / 1e6,
                                              benchmark::Counter::kIsIterationInvariantRate);
}

void BM_SerializeAfterWalk(benchmark::State& state) {
    const ix::Index* idx = walkIndex();
    if (!idx) return state.SkipWithError("building the index failed");
    std::uint64_t bytes = 0;
    for (auto _ : state) {
        auto img = snapshot::build(*idx, 1, {.tags = kTags});
        if (!img) return state.SkipWithError("build failed");
        bytes = img->length;
    }
    perRecord(state, bytes, idx->lastId());
}
BENCHMARK(BM_SerializeAfterWalk)->Unit(benchmark::kMillisecond)->MinTime(2);

// A compaction over a snapshot base with a few thousand pending changes:
// every base list is decoded and written again.
void BM_SerializeSteady(benchmark::State& state) {
    const ix::Index* walk = walkIndex();
    if (!walk) return state.SkipWithError("building the index failed");
    auto img = snapshot::build(*walk, 1, {.tags = kTags});
    if (!img) return state.SkipWithError("build failed");
    auto view = snapshot::parse(img->span());
    if (!view) return state.SkipWithError("parse failed");
    ix::Index idx(*view);
    for (std::uint32_t i = 0; i < 5000; ++i) {
        const std::uint32_t parent = 1 + (i * 7919u) % (idx.lastId() / 2);
        const auto name = "pending-change-" + std::to_string(i) + ".txt";
        const auto id = idx.addRecordFull(parent, name, ix::Kind::file, 0, i, i, i, 0);
        idx.clearScratch();
        if (!id || !idx.emitOwnKeys(name).ok() || !idx.flushScratch(*id).ok())
            return state.SkipWithError("adding failed");
        if (i % 5 == 0 && !idx.markDead(parent + 1).ok()) return state.SkipWithError("kill failed");
    }
    idx.refreshRecents();
    auto frozen = idx.freeze();
    if (!frozen) return state.SkipWithError("freeze failed");
    std::uint64_t bytes = 0;
    for (auto _ : state) {
        auto next = snapshot::build(**frozen, 2, {.tags = kTags});
        if (!next) return state.SkipWithError("build failed");
        bytes = next->length;
    }
    perRecord(state, bytes, idx.lastId());
}
BENCHMARK(BM_SerializeSteady)->Unit(benchmark::kMillisecond)->MinTime(2);

// The compaction's file write: stream through the 16 MiB sink, header last,
// fsync of file and folder, commit with backup.
void BM_WriteAndCommit(benchmark::State& state) {
    const ix::Index* idx = walkIndex();
    Folder folder;
    if (!idx || !folder.fd) return state.SkipWithError("setup failed");
    std::uint64_t bytes = 0;
    for (auto _ : state) {
        auto n = snapshot::writeTmp(folder.fd.get(), *idx, 1, {.tags = kTags});
        if (!n || !snapshot::commitTmp(folder.fd.get())) return state.SkipWithError("write failed");
        bytes = *n;
    }
    perRecord(state, bytes, idx->lastId());
}
BENCHMARK(BM_WriteAndCommit)->Unit(benchmark::kMillisecond)->MinTime(2);

void mapBench(benchmark::State& state, bool verify) {
    Folder& folder = written();
    if (folder.bytes == 0) return state.SkipWithError("writing the snapshot failed");
    std::uint32_t records = 0;
    for (auto _ : state) {
        auto mapped = snapshot::mapFile(folder.fd.get(), snapshot::kFileName, verify);
        if (!mapped) return state.SkipWithError("mapping failed");
        records = static_cast<std::uint32_t>(mapped->view.records.size() - 1);
    }
    perRecord(state, folder.bytes, records);
}

void BM_MapVerified(benchmark::State& state) {
    mapBench(state, true);
}
BENCHMARK(BM_MapVerified)->Unit(benchmark::kMillisecond)->MinTime(2);

void BM_MapUnverified(benchmark::State& state) {
    mapBench(state, false);
}
BENCHMARK(BM_MapUnverified)->Unit(benchmark::kMillisecond)->MinTime(1);

}  // namespace
