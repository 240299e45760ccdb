// Watch registration: how long the inotify backend takes to watch a tree of
// 100,000 folders, as the engine registers them from its index at start
// (target: at most 2 s).
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/watch/inotify_backend.h"

namespace pw = tarnix::platform::watch;

namespace {

constexpr int kTop = 100;
constexpr int kPerTop = 999;  // 100 + 100 * 999 = 100,000 folders

// The tree is made once per run and removed when the program ends.
struct Tree {
    std::string root;
    std::vector<std::string> dirs;  // parents before children, as a walk finds them

    Tree() {
        char tmpl[] = "/tmp/tarnix-watch-bench-XXXXXX";
        if (!::mkdtemp(tmpl)) return;
        root = tmpl;
        dirs.reserve(kTop * (kPerTop + 1));
        for (int t = 0; t < kTop; ++t) {
            std::string top = root + "/d" + std::to_string(t);
            ::mkdir(top.c_str(), 0700);
            dirs.push_back(top);
            for (int c = 0; c < kPerTop; ++c) {
                std::string dir = top + "/e" + std::to_string(c);
                ::mkdir(dir.c_str(), 0700);
                dirs.push_back(dir);
            }
        }
    }
    ~Tree() {
        std::error_code ec;
        if (!root.empty()) std::filesystem::remove_all(root, ec);
    }
};

Tree& tree() {
    static Tree t;
    return t;
}

void BM_RegisterFolders(benchmark::State& state) {
    Tree& t = tree();
    if (t.root.empty()) {
        state.SkipWithError("cannot create the folder tree");
        return;
    }
    for (auto _ : state) {
        auto made = pw::makeInotifyBackend({});
        if (!made.ok()) {
            state.SkipWithError("no inotify instance");
            return;
        }
        auto& backend = *made.value();
        pw::StreamParams p;
        p.path = t.root;
        p.callback = [](pw::StreamId, std::span<const pw::Event>) {};
        auto id = backend.createStream(std::move(p));
        if (!id.ok() || !backend.startStream(id.value()).ok()) {
            state.SkipWithError("cannot start the stream");
            return;
        }
        for (const std::string& dir : t.dirs) {
            if (!backend.registerDirectory(dir).ok()) {
                state.SkipWithError("registration failed (fs.inotify.max_user_watches too low?)");
                return;
            }
        }
        state.PauseTiming();
        made.value().reset();  // releasing 100,000 watches is not what is measured
        state.ResumeTiming();
    }
    state.counters["folders"] = static_cast<double>(t.dirs.size());
}
BENCHMARK(BM_RegisterFolders)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
