// Name index: fold throughput, key emission, path building, and the memory a
// delta layer costs per record, over realistic names from the tree model.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "index/index.h"
#include "index/keys.h"
#include "index/unicode.h"
#include "tree_model.h"

namespace unicode = tarnix::unicode;

namespace {

namespace ix = tarnix::index;

// The root record carries this whole path as its name, with parent 0. Model paths are relative, so
// they are joined below it, as in "/home/user/src".
constexpr std::string_view kRoot = "/home/user";

// One tree of the model, with each entry's parent resolved to an entry number.
struct Model {
    // Both vectors are indexed by entry number and grow together, so parent[i] belongs to
    // entries[i].
    std::vector<treegen::Entry> entries;
    std::vector<std::int64_t> parent;  // entry number of the parent folder, -1 for the root
};

// Generates a tree once per entry count and keeps it for the life of the process. The fixed seed
// 42 gives the benchmarks sharing a count the same tree, and the unique_ptr keeps returned
// references valid when the map later grows.
const Model& model(std::uint64_t count) {
    static std::unordered_map<std::uint64_t, std::unique_ptr<Model>> cache;
    auto& slot = cache[count];
    if (slot) return *slot;
    slot = std::make_unique<Model>();
    std::unordered_map<std::string, std::int64_t> dirs;
    treegen::generate(count, 42, [&](const treegen::Entry& e) {
        const auto slash = e.path.rfind('/');
        std::int64_t parent = -1;
        // A folder has to be generated before anything inside it, since at() throws for a folder
        // not yet recorded. Later code relies on the same order: a parent's entry number is lower
        // than its children's.
        if (slash != std::string::npos) parent = dirs.at(e.path.substr(0, slash));
        // Taken before the push_back below, so the current size is the number this entry is about
        // to get.
        if (e.isDir) dirs[e.path] = static_cast<std::int64_t>(slot->entries.size());
        slot->parent.push_back(parent);
        slot->entries.push_back(e);
    });
    return *slot;
}

// The last component of the entry's path, as a view into e.path: it must not outlive the entry.
std::string_view nameOf(const treegen::Entry& e) {
    const auto slash = e.path.rfind('/');
    return slash == std::string::npos ? std::string_view(e.path)
                                      : std::string_view(e.path).substr(slash + 1);
}

bool isAscii(std::string_view s) {
    for (unsigned char c : s) {
        if (c >= 0x80) return false;
    }
    return true;
}

// Names of the model: 0 all, 1 ASCII only, 2 non-ASCII only.
std::vector<std::string> names(int which) {
    std::vector<std::string> out;
    for (const auto& e : model(200000).entries) {
        const std::string_view n = nameOf(e);
        // For 1 the left side is true and ASCII names pass; for 2 it is false, so a name passes
        // when isAscii is false too.
        if (which == 0 || (which == 1) == isAscii(n)) out.emplace_back(n);
    }
    return out;
}

void BM_Fold(benchmark::State& state) {
    const auto list = names(static_cast<int>(state.range(0)));
    std::size_t bytes = 0;
    // Input bytes of one pass over the list, so the reported throughput is measured on the names
    // before folding.
    for (const auto& n : list) bytes += n.size();
    std::array<char, ix::kNameFoldOutput> out;
    for (auto _ : state) {
        for (const auto& n : list) benchmark::DoNotOptimize(unicode::fold(n, out));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
    state.SetLabel(state.range(0) == 0   ? "mixed names"
                   : state.range(0) == 1 ? "ASCII names"
                                         : "non-ASCII names");
    state.counters["names"] = static_cast<double>(list.size());
}
BENCHMARK(BM_Fold)->Arg(0)->Arg(1)->Arg(2);

// Argument 1 sorts each name's keys and drops the repeats, as a walk does.
void BM_OwnKeys(benchmark::State& state) {
    const auto list = names(0);
    const bool sorted = state.range(0) == 1;
    ix::KeyScratch scratch;
    std::size_t keys = 0;
    for (auto _ : state) {
        for (const auto& n : list) {
            scratch.clear();
            if (!ix::appendOwnKeys(scratch, n).ok()) state.SkipWithError("out of memory");
            if (sorted) scratch.sortUnique();
            // Runs on over all iterations, which is why the average below divides by iterations
            // times names.
            keys += scratch.trigrams.size() + scratch.bigrams.size();
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(keys));
    state.SetLabel(sorted ? "sorted, without repeats" : "as appended");
    state.counters["keys/name"] =
        static_cast<double>(keys) / static_cast<double>(state.iterations() * list.size());
}
BENCHMARK(BM_OwnKeys)->Arg(0)->Arg(1);

// Bytes the allocator has handed out: uordblks covers chunks inside the arenas, hblkhd the blocks
// it mapped separately. Large vectors usually land in the second, so both are needed.
std::size_t heapInUse() {
    const struct mallinfo2 mi = mallinfo2();
    return mi.uordblks + mi.hblkhd;
}

// Builds an active layer the way the event applier adds records: record,
// own keys, ancestor keys, flush.
std::unique_ptr<ix::Index> buildIndex(const Model& m, std::vector<std::uint32_t>* ids = nullptr) {
    // With ids given, the caller gets the record id of every entry by entry number. Returns null
    // as soon as adding a record or its keys fails.
    auto idx = std::make_unique<ix::Index>();
    const auto root = idx->addRecordFull(0, kRoot, ix::Kind::directory, 0, 0, 0, 0, 0);
    std::vector<std::uint32_t> local;
    std::vector<std::uint32_t>& idOf = ids ? *ids : local;
    idOf.assign(m.entries.size(), 0);
    std::string parentPath;
    for (std::size_t i = 0; i < m.entries.size(); ++i) {
        const auto& e = m.entries[i];
        // Parents come before children in the model, so idOf already holds the parent's id here;
        // -1 selects the root record.
        const std::uint32_t parent =
            m.parent[i] < 0 ? *root : idOf[static_cast<std::size_t>(m.parent[i])];
        const std::string_view name = nameOf(e);
        parentPath.assign(kRoot);
        // For "src/a.c" the prefix is 7 - 3 - 1 = 3 characters, giving "/home/user/src". A
        // top-level entry has no slash, so the subtraction would wrap around and append the name
        // itself; the test keeps its parent path at the root.
        if (m.parent[i] >= 0) {
            parentPath += '/';
            parentPath += std::string_view(e.path).substr(0, e.path.size() - name.size() - 1);
        }
        const auto id =
            idx->addRecordFull(parent, name, e.isDir ? ix::Kind::directory : ix::Kind::file,
                               name.starts_with('.') ? ix::flag::hidden : 0, e.size,
                               1700000000000000000 + static_cast<std::int64_t>(i), i + 1,
                               ix::childPathHash(parentPath, name));
        if (!id) return nullptr;
        idOf[i] = *id;
        // Own and ancestor keys gather in the index's one scratch and are flushed together under
        // this record's id, so it has to start empty for each record.
        idx->clearScratch();
        if (!idx->emitOwnKeys(name).ok() || !idx->emitAncestorTokenKeys(parent).ok() ||
            !idx->flushScratch(*id).ok()) {
            return nullptr;
        }
    }
    idx->releaseScratch();
    return idx;
}

void BM_ActiveLayer(benchmark::State& state) {
    // Generated before the first heap reading, so the model's own memory stays out of the
    // per-record figure.
    const Model& m = model(static_cast<std::uint64_t>(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        const std::size_t before = heapInUse();
        state.ResumeTiming();
        auto idx = buildIndex(m);
        state.PauseTiming();
        if (!idx) {
            state.SkipWithError("building the index failed");
            break;
        }
        // Ids run up from 1, the root's record, so the last id doubles as the record count.
        const double records = static_cast<double>(idx->lastId());
        const auto& d = idx->delta();
        // Read while the index is still alive; the difference covers everything the build left
        // allocated.
        state.counters["heap B/rec"] = static_cast<double>(heapInUse() - before) / records;
        state.counters["records B/rec"] = static_cast<double>(d.records.memoryBytes()) / records;
        state.counters["names B/rec"] = static_cast<double>(d.names.capacity()) / records;
        state.counters["paths B/rec"] = static_cast<double>(d.paths.memoryBytes()) / records;
        state.counters["lists B/rec"] =
            static_cast<double>(d.postings.memoryBytes() + d.trigrams.memoryBytes() +
                                d.bigrams.memoryBytes()) /
            records;
        state.counters["postings/rec"] = static_cast<double>(idx->postingTotal()) / records;
        state.counters["trigram keys"] = static_cast<double>(d.trigrams.size());
        state.counters["records/s"] = benchmark::Counter(records, benchmark::Counter::kIsRate);
        // Freed while the timer is paused, so teardown does not count as build time.
        idx.reset();
        state.ResumeTiming();
    }
}
// A single iteration, so the one build's record count matches the elapsed time that the records/s
// rate divides by.
BENCHMARK(BM_ActiveLayer)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(1);

// The posting work of a full walk over the model, folder by folder as the
// walk's job thread applies batches: each folder's new ids appended to its
// ancestor keys' lists in one go, then every record's own keys but those.
// Arg 0: one call a posting; 1: Index::addNewPostings for the folder; 2:
// the ancestor keys alone.
struct WalkBatch {
    // The ids are consecutive: first 5 and count 3 stand for 5, 6 and 7.
    std::uint32_t first = 0, count = 0;  // the folder's new ids
    std::vector<std::uint32_t> tri;      // its ancestor keys
    std::vector<std::uint16_t> bi;
    std::vector<ix::Index::NewPosting> own;
};

// Prepares the postings of a walk ahead of timing, breadth first from the root, and caches them by
// entry count. Ids are handed out in visiting order, so they differ from entry numbers.
const std::vector<WalkBatch>& walkBatches(std::uint64_t count) {
    static std::unordered_map<std::uint64_t, std::vector<WalkBatch>> cache;
    auto& batches = cache[count];
    if (!batches.empty()) return batches;
    const Model& m = model(count);
    // Slot 0 lists the root's children and slot i + 1 those of entry i, hence the extra element;
    // parent -1 maps to 0.
    std::vector<std::vector<std::size_t>> children(m.entries.size() + 1);
    for (std::size_t i = 0; i < m.entries.size(); ++i) {
        children[static_cast<std::size_t>(m.parent[i] + 1)].push_back(i);
    }
    // Folders in the order a walk lists them, each with its ancestor keys.
    struct Folder {
        std::size_t slot;  // in children: entry number + 1, 0 for the root
        std::vector<std::uint32_t> tri;
        std::vector<std::uint16_t> bi;
    };
    std::vector<Folder> queue{{0, {}, {}}};
    std::uint32_t nextId = 2;  // 1 is the root's record
    ix::KeyScratch scratch;
    for (std::size_t q = 0; q < queue.size(); ++q) {
        // A copy, because the push_back further down can reallocate the queue and leave a
        // reference dangling.
        const Folder f = queue[q];
        WalkBatch b{nextId, static_cast<std::uint32_t>(children[f.slot].size()), f.tri, f.bi, {}};
        for (const std::size_t i : children[f.slot]) {
            const std::string_view name = nameOf(m.entries[i]);
            scratch.clear();
            (void)ix::appendOwnKeys(scratch, name);
            scratch.sortUnique();
            // Keys the folder already has are skipped, since its ancestor lists receive every
            // child id anyway. The binary search needs f.tri sorted, which sortUnique ensures
            // before a folder is queued; the root's list is empty.
            for (const std::uint32_t k : scratch.trigrams) {
                if (!std::binary_search(f.tri.begin(), f.tri.end(), k))
                    b.own.push_back({k, nextId});
            }
            for (const std::uint16_t k : scratch.bigrams) {
                // The kBigram bit marks the key's kind, letting trigram and bigram postings share
                // one vector.
                if (!std::binary_search(f.bi.begin(), f.bi.end(), k))
                    b.own.push_back({ix::Index::NewPosting::kBigram | k, nextId});
            }
            if (m.entries[i].isDir) {
                scratch.clear();
                (void)ix::appendTokenKeys(scratch, name);
                // A subfolder's children inherit its name's token keys plus everything it
                // inherited itself; sorting afterwards merges the overlaps.
                scratch.trigrams.insert(scratch.trigrams.end(), f.tri.begin(), f.tri.end());
                scratch.bigrams.insert(scratch.bigrams.end(), f.bi.begin(), f.bi.end());
                scratch.sortUnique();
                queue.push_back({i + 1, scratch.trigrams, scratch.bigrams});
            }
            // Advances once per child, so a folder's ids have no gaps and the next batch starts
            // right after them.
            ++nextId;
        }
        batches.push_back(std::move(b));
    }
    return batches;
}

void BM_WalkPostings(benchmark::State& state) {
    const std::vector<WalkBatch>& batches = walkBatches(static_cast<std::uint64_t>(state.range(0)));
    const bool together = state.range(1) == 1;
    const bool ancestorsOnly = state.range(1) == 2;
    std::vector<std::uint32_t> ids;
    std::size_t postings = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Each iteration fills a fresh index, built and destroyed with the timer paused, so only
        // the posting calls and the id list are timed.
        auto idx = std::make_unique<ix::Index>();
        state.ResumeTiming();
        for (const WalkBatch& b : batches) {
            ids.resize(b.count);
            for (std::uint32_t i = 0; i < b.count; ++i) ids[i] = b.first + i;
            for (const std::uint32_t k : b.tri) (void)idx->addTrigramPostings(k, ids);
            for (const std::uint16_t k : b.bi) (void)idx->addBigramPostings(k, ids);
            if (ancestorsOnly) continue;
            if (together) {
                (void)idx->addNewPostings(b.own);
                continue;
            }
            for (const auto& p : b.own) {
                // The tag picks the list, and the cast back to 16 bits recovers the bigram key
                // stored by walkBatches.
                if (p.key & ix::Index::NewPosting::kBigram) {
                    (void)idx->addBigramPosting(static_cast<std::uint16_t>(p.key), p.id);
                } else {
                    (void)idx->addTrigramPosting(p.key, p.id);
                }
            }
        }
        state.PauseTiming();
        // Must be read before the reset; it reports the last iteration's total, not a sum.
        postings = idx->postingTotal();
        idx.reset();
        state.ResumeTiming();
    }
    state.counters["postings"] = static_cast<double>(postings);
    state.SetLabel(ancestorsOnly ? "ancestor keys only"
                   : together    ? "in one loop"
                                 : "one at a time");
}
BENCHMARK(BM_WalkPostings)
    ->Args({200000, 0})
    ->Args({200000, 1})
    ->Args({1000000, 0})
    ->Args({1000000, 1})
    ->Args({1000000, 2})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// One index of a million records for the path benchmarks.
const ix::Index* sharedIndex() {
    // Built on the first call and then shared by both path benchmarks. A failed build stays null,
    // so each caller checks for it.
    static const std::unique_ptr<ix::Index> idx = buildIndex(model(1000000));
    return idx.get();
}

void BM_WritePath(benchmark::State& state) {
    const ix::Index* idx = sharedIndex();
    if (!idx) {
        state.SkipWithError("building the index failed");
        return;
    }
    std::array<char, ix::kPathMax> buf;
    std::uint64_t x = 12345;
    std::size_t bytes = 0;
    const std::uint32_t last = idx->lastId();
    for (auto _ : state) {
        // A linear congruential step, wrapping modulo 2^64. The fixed start repeats the same id
        // sequence on every run, and the shift below drops the low bits, which vary least
        // randomly.
        x = x * 6364136223846793005ULL + 1442695040888963407ULL;
        // The remainder is 0 to last - 1, so the ids span 1 to last, the root's record included.
        const auto id = static_cast<std::uint32_t>(1 + (x >> 33) % last);
        const auto p = idx->writePath(id, buf);
        bytes += p ? p->size() : 0;
        benchmark::DoNotOptimize(p);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
    state.counters["path bytes"] =
        static_cast<double>(bytes) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_WritePath);

void BM_LookupPath(benchmark::State& state) {
    const Model& m = model(1000000);
    const ix::Index* idx = sharedIndex();
    if (!idx) {
        state.SkipWithError("building the index failed");
        return;
    }
    std::vector<std::string> paths;
    // Every 97th entry spreads the sample over the whole tree; the strings are built here so that
    // the loop times lookups alone.
    for (std::size_t i = 0; i < m.entries.size(); i += 97) {
        paths.push_back(std::string(kRoot) + "/" + m.entries[i].path);
    }
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(idx->lookupPath(paths[i]));
        if (++i == paths.size()) i = 0;
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_LookupPath);

}  // namespace
