// tarnix-app-bench: the main program's engine client, measured.
//
//   tarnix-app-bench search ROOT --app-support DIR QUERIES_FILE [--runs N]
//       Keystroke to published records: for every query of the file, the
//       wall time from EngineClient::search (query id, engine search, record
//       building) through the hop back to the event loop and the enrichment
//       to the hitsChanged signal. One warm-up pass, then --runs passes
//       (default 5); p50, p99 and maximum per class and over all, and of
//       the engine's own search time (the rest is the client's share).
//   tarnix-app-bench start ROOT --app-support DIR
//       Start to first status poll: from the program's start (process
//       creation, read from /proc) and from main() to the first status the
//       client publishes from the engine, the way the program starts
//       (application object, settings store, engine client).
//
// DIR should hold the snapshot an earlier `tarnix-bench walk ROOT
// --app-support DIR` left, so that the engine starts from it; its settings
// are the defaults with ROOT as the one enabled folder.
#include <time.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEventLoop>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "engine_client/engine_client.h"
#include "engine_client/stored_roots.h"
#include "query_file.h"
#include "settings/settings_store.h"
#include "settings/user_paths.h"

namespace {

using tarnix::engine_client::EngineClient;
using tarnix::engine_client::TarnixIndexState;
using Clock = std::chrono::steady_clock;

const Clock::time_point gMainEntered = Clock::now();

double ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// Milliseconds since the process was created (field 22 of /proc/self/stat).
double msSinceProcessStart() {
    std::ifstream f("/proc/self/stat");
    std::string stat((std::istreambuf_iterator<char>(f)), {});
    std::istringstream rest(stat.substr(stat.rfind(')') + 2));
    std::string field;
    for (int i = 3; i <= 22 && rest >> field; ++i) {
    }
    const double startTicks = std::stod(field);
    timespec up{};
    ::clock_gettime(CLOCK_BOOTTIME, &up);
    const double nowS = static_cast<double>(up.tv_sec) + static_cast<double>(up.tv_nsec) / 1e9;
    return (nowS - startTicks / static_cast<double>(::sysconf(_SC_CLK_TCK))) * 1000.0;
}

struct Setup {
    tarnix::settings::UserPaths paths;
    std::unique_ptr<tarnix::settings::SettingsStore> store;
    tarnix::engine_client::StoredRoots roots;
    std::unique_ptr<EngineClient> client;

    Setup(const std::string& root, const std::string& appSupport) {
        paths = tarnix::settings::UserPaths::current();
        paths.appSupportDir = appSupport;
        store = std::make_unique<tarnix::settings::SettingsStore>(
            paths.appSupportDir + "/bench-settings.json", paths, [](std::string_view) {});
        store->update([&](tarnix::settings::Settings& s) {
            s.roots = {{"bench", root, true, false, std::nullopt}};
            s.indexHiddenFiles = true;
        });
        EngineClient::Options o;
        o.store = store.get();
        o.followSaves = true;
        o.roots = &roots;
        o.appSupport = appSupport;
        o.home = paths.home;
        client = std::make_unique<EngineClient>(std::move(o));
    }
};

int startCommand(const std::string& root, const std::string& appSupport) {
    int argc = 1;
    char arg0[] = "tarnix-app-bench";
    char* argv[] = {arg0, nullptr};
    QCoreApplication app(argc, argv);
    // The client polls once inside its creation, as soon as the engine
    // exists: that poll is the first status the program publishes.
    Setup s(root, appSupport);
    const Clock::time_point firstPoll = Clock::now();
    const double sinceProcess = msSinceProcessStart();
    if (s.client->status().message.rfind("Index contains ", 0) != 0) {
        std::fprintf(stderr, "no status from the engine: %s\n", s.client->status().message.c_str());
        return 1;
    }
    std::printf(
        "main() to first status poll: %.1f ms\nprocess start to first status poll: %.1f ms\n"
        "files: %u, mapping: %.1f ms\n",
        ms(firstPoll - gMainEntered), sinceProcess, s.client->status().fileCount,
        static_cast<double>(s.client->status().launchMmapNs) / 1e6);
    return 0;
}

int searchCommand(const std::string& root, const std::string& appSupport, const char* queriesFile,
                  int runs) {
    std::vector<Query> queries;
    if (!readQueries(queriesFile, queries) || queries.empty()) {
        std::fprintf(stderr, "no queries in %s\n", queriesFile);
        return 2;
    }
    int argc = 1;
    char arg0[] = "tarnix-app-bench";
    char* argv[] = {arg0, nullptr};
    QCoreApplication app(argc, argv);
    Setup s(root, appSupport);
    // Wait for the start-up reconcile, so that the searches meet a quiet engine.
    while (s.client->status().state != TarnixIndexState::ready) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    }
    std::printf("%s\n", s.client->status().message.c_str());
    bool published = false;
    QObject::connect(s.client.get(), &EngineClient::hitsChanged, [&] { published = true; });
    std::map<std::string, std::vector<double>> byClass;
    std::vector<double> all;
    std::vector<double> engineOnly;  // the engine's own time of the same searches
    for (int run = 0; run <= runs; ++run) {
        for (const Query& q : queries) {
            published = false;
            const auto t0 = Clock::now();
            s.client->search(q.text);
            while (!published) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            const double t = ms(Clock::now() - t0);
            if (run == 0) continue;  // warm-up
            byClass[q.cls].push_back(t);
            all.push_back(t);
            engineOnly.push_back(static_cast<double>(s.client->lastSearchStats().elapsedNs) / 1e6);
        }
    }
    std::printf("%-12s %8s %9s %9s %9s\n", "class", "samples", "p50 ms", "p99 ms", "max ms");
    for (const auto& [cls, v] : byClass) {
        std::printf("%-12s %8zu %9.3f %9.3f %9.3f\n", cls.c_str(), v.size(), quantile(v, 0.5),
                    quantile(v, 0.99), *std::max_element(v.begin(), v.end()));
    }
    std::printf("%-12s %8zu %9.3f %9.3f %9.3f\n", "all", all.size(), quantile(all, 0.5),
                quantile(all, 0.99), *std::max_element(all.begin(), all.end()));
    std::printf("%-12s %8zu %9.3f %9.3f %9.3f\n", "engine only", engineOnly.size(),
                quantile(engineOnly, 0.5), quantile(engineOnly, 0.99),
                *std::max_element(engineOnly.begin(), engineOnly.end()));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    auto usage = [] {
        std::fprintf(
            stderr,
            "usage: tarnix-app-bench start ROOT --app-support DIR\n"
            "       tarnix-app-bench search ROOT --app-support DIR QUERIES_FILE [--runs N]\n");
        return 2;
    };
    if (argc < 5 || std::strcmp(argv[3], "--app-support") != 0) return usage();
    const std::string cmd = argv[1];
    if (cmd == "start") return startCommand(argv[2], argv[4]);
    if (cmd == "search" && argc >= 6) {
        int runs = 5;
        if (argc >= 8 && std::strcmp(argv[6], "--runs") == 0)
            runs = std::max(1, std::atoi(argv[7]));
        return searchCommand(argv[2], argv[4], argv[5], runs);
    }
    return usage();
}
