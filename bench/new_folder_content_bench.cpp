// new-folder-content-bench: how soon a folder added to the indexed roots is
// found by its words, as in the main program: the writer engine beside the
// real tarnix-helper (run beside this program) under the helper supervisor,
// the engine's status polled every second as the engine client polls it.
//
//   new-folder-content-bench [--files N]
//
// A first root is indexed and searchable by content; then a folder of N
// (default 1,000) small text files is added, the engine's roots and the
// supervisor's settings changed together as a settings save changes them.
// Printed: the time from the change to the first name hit, and to the first
// and the last content: hit.
#include <sys/stat.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine_client/stored_roots.h"
#include "supervisor/content_helper.h"
#include "tarnix.h"

namespace {

namespace fs = std::filesystem;

struct Engine {
    tarnix_engine* h = nullptr;
    std::string app;
    std::vector<std::string> rootPaths;

    tarnix_config config(std::vector<const char*>& roots) const {
        roots.clear();
        for (const std::string& r : rootPaths) roots.push_back(r.c_str());
        tarnix_config c{};
        c.app_support = app.c_str();
        c.roots = roots.data();
        c.roots_count = roots.size();
        c.persistent = 1;
        c.index_content = 1;
        c.helper_present = 1;
        c.max_results = 5000;
        return c;
    }
    bool start() {
        std::vector<const char*> roots;
        const tarnix_config c = config(roots);
        tarnix_err err = -1;
        h = tarnix_engine_new(&c, nullptr, nullptr, &err);
        return h != nullptr;
    }
    bool reload() {
        std::vector<const char*> roots;
        const tarnix_config c = config(roots);
        return tarnix_engine_reload_config(h, &c) == TARNIX_OK;
    }
    tarnix_status status() const {
        tarnix_status s{};
        tarnix_engine_status(h, &s);
        return s;
    }
    // The hits whose path lies under `under`.
    std::size_t count(const std::string& query, const std::string& under = {}) {
        struct Ctx {
            const std::string* under;
            std::size_t n = 0;
        } ctx{&under};
        const auto cb = [](void* c, tarnix_err err, const tarnix_hits* hits) {
            auto* x = static_cast<Ctx*>(c);
            // A content filter the engine could not use (its store not
            // open yet) finds nothing here, not every file.
            if (err != TARNIX_OK || hits->filter_error != 0) return;
            for (std::size_t i = 0; i < hits->count; ++i) {
                const std::string_view path(hits->strings + hits->hits[i].path_offset,
                                            hits->hits[i].path_len);
                if (path.starts_with(*x->under)) ++x->n;
            }
        };
        static std::uint64_t id = 0;
        (void)tarnix_engine_search(h, ++id, query.data(), query.size(), cb, &ctx);
        return ctx.n;
    }
    ~Engine() {
        if (h != nullptr) tarnix_engine_free(h);
    }
};

bool waitFor(const std::function<bool()>& cond, int ms) {
    QElapsedTimer t;
    t.start();
    while (!cond()) {
        if (t.elapsed() > ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    int files = 1000;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--files") == 0) files = std::atoi(argv[i + 1]);

    char pattern[] = "/tmp/new-folder-content-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) return 1;
    const fs::path base = fs::canonical(pattern);
    const std::string first = (base / "home/Projects").string();
    const std::string added = (base / "home/Added").string();
    fs::create_directories(first);
    fs::create_directories(base / "support");
    ::chmod((base / "support").c_str(), 0700);
    std::ofstream(first + "/notes.txt") << "wombat burrow\n";

    Engine engine;
    engine.app = (base / "support").string();
    engine.rootPaths = {first};
    if (!engine.start()) return std::fprintf(stderr, "engine did not start\n"), 1;
    if (!waitFor([&] { return engine.status().snapshot_generation > 0; }, 60'000))
        return std::fprintf(stderr, "no first snapshot\n"), 1;

    tarnix::engine_client::StoredRoots roots;
    tarnix::shell::ContentHelper::Options o;
    o.appSupport = engine.app;
    o.home = (base / "home").string();
    o.roots = &roots;
    o.log = [](std::string_view) {};
    tarnix::shell::ContentHelper helper(o);
    QTimer poll;  // the engine client's status poll
    QObject::connect(&poll, &QTimer::timeout, [&] {
        const tarnix_status s = engine.status();
        helper.update(s.snapshot_generation, s.last_event_ms);
    });
    poll.start(1000);
    tarnix::settings::Settings settings;
    settings.indexContent = true;
    settings.roots.push_back({"A", first, true, false, {}});
    helper.apply(settings);
    if (!waitFor([&] { return engine.count("content:wombat", first + "/") == 1; }, 120'000))
        return std::fprintf(stderr, "the first root's content was never found\n"), 1;

    if (engine.count("content:kumquat", added + "/") != 0)
        return std::fprintf(stderr, "kumquat is found before the folder exists\n"), 1;
    fs::create_directories(added);
    for (int i = 0; i < files; ++i)
        std::ofstream(added + "/note-" + std::to_string(i) + ".txt")
            << "kumquat ledger line " << i << "\n";
    QElapsedTimer since;
    since.start();
    engine.rootPaths.push_back(added);
    if (!engine.reload()) return std::fprintf(stderr, "reload failed\n"), 1;
    settings.roots.push_back({"B", added, true, false, {}});
    helper.apply(settings);

    qint64 names = -1, firstContent = -1, lastContent = -1;
    const std::size_t want = static_cast<std::size_t>(files);
    waitFor(
        [&] {
            if (names < 0 && engine.count("note", added + "/") > 0) names = since.elapsed();
            // Only while the content filter holds: a word in no file finds nothing.
            if (engine.count("content:zzqqnothere", added + "/") != 0) return false;
            // With a name word the content match is not cut to its first rows.
            const std::size_t n = engine.count("note content:kumquat", added + "/");
            if (firstContent < 0 && n > 0) firstContent = since.elapsed();
            if (lastContent < 0 && n >= want) lastContent = since.elapsed();
            return lastContent >= 0;
        },
        300'000);
    std::printf(
        "%d files added: first name hit %lld ms, first content: hit %lld ms, "
        "last content: hit %lld ms\n",
        files, static_cast<long long>(names), static_cast<long long>(firstContent),
        static_cast<long long>(lastContent));
    bool done = false;
    helper.beginShutdown([&] { done = true; });
    waitFor([&] { return done; }, 10'000);
    std::error_code ec;
    fs::remove_all(base, ec);
    return lastContent >= 0 ? 0 : 1;
}
