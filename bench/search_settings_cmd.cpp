// tarnix-bench search INDEX_DIR QUERIES_FILE --settings SETTINGS_JSON [--runs N] [--each]
//                     [--gap MS]
//
// The search as the program meets it at start: the engine is created from the
// program's own settings file (its enabled roots, exclusions, switches, read
// and turned into the engine's configuration by the program's code) over the
// index INDEX_DIR holds, writable, the way the program creates it. The
// searches start at once, so they run while the start-up reconcile and the
// compaction after it run. Every search is tagged with what the engine was
// doing when it began:
//   reconcile  the start-up walk or reconcile had not ended;
//   compact    it had ended and changes waited for (or were in) the
//              compaction that follows it;
//   settled    neither.
// Searches are --gap milliseconds apart (default 30, about a fast typist's
// keystrokes): back to back they would hold the engine's lock nearly all the
// time and starve the reconcile, which no user can do. Passes over the
// queries go on until --runs passes (default 5) have run
// settled, or ten minutes have passed. Figures are printed per phase and
// class; with --each, every search with its phase and time, in order.
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine_client/engine_config.h"
#include "query_file.h"
#include "search_cmd.h"
#include "settings/settings_json.h"
#include "settings/user_paths.h"
#include "tarnix.h"

namespace {

double monotonicMs() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

enum class Phase { reconcile, compact, settled };

const char* phaseName(Phase p) {
    switch (p) {
        case Phase::reconcile:
            return "reconcile";
        case Phase::compact:
            return "compact";
        case Phase::settled:
            return "settled";
    }
    return "?";
}

// The delta's count drops when a compaction freezes it, before the new
// snapshot is written and mapped: a compaction counts as running from the
// last time changes were seen waiting until the compaction count moves on.
class PhaseTracker {
  public:
    Phase next(const tarnix_status& st) {
        if (st.delta_ops != 0) {
            pending_ = true;
            compactsWhenSeen_ = st.compact_count;
        } else if (pending_ && st.compact_count > compactsWhenSeen_) {
            pending_ = false;
        }
        if (st.state == TARNIX_STATE_WALKING || st.state == TARNIX_STATE_REFRESHING)
            return Phase::reconcile;
        return pending_ ? Phase::compact : Phase::settled;
    }

  private:
    bool pending_ = false;
    std::uint64_t compactsWhenSeen_ = 0;
};

struct Done {
    bool called = false;
    std::uint32_t candidates = 0;
};

void onHits(void* ctx, tarnix_err err, const tarnix_hits* hits) {
    auto* d = static_cast<Done*>(ctx);
    d->called = true;
    d->candidates = err == 0 && hits ? hits->candidates : 0;
}

struct FreeEngine {
    void operator()(tarnix_engine* e) const { tarnix_engine_free(e); }
};

}  // namespace

int searchWithSettings(const std::string& dir, const std::vector<Query>& queries,
                       const std::string& settingsPath, int runs, bool each, int gapMs) {
    std::ifstream in(settingsPath, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "tarnix-bench: cannot read %s\n", settingsPath.c_str());
        return 2;
    }
    std::stringstream text;
    text << in.rdbuf();
    const auto decoded = tarnix::settings::decodeSettings(text.str());
    if (!decoded.settings) {
        std::fprintf(stderr, "tarnix-bench: %s: %s\n", settingsPath.c_str(), decoded.error.c_str());
        return 2;
    }
    const char* homeEnv = std::getenv("HOME");
    const std::string home = homeEnv ? homeEnv : "";
    std::vector<std::string> roots;
    for (const auto& r : decoded.settings->roots)
        if (r.enabled) roots.push_back(tarnix::settings::expandTilde(r.path, home));
    const auto config =
        tarnix::engine_client::engineConfig(*decoded.settings, roots, dir, home, false);

    std::unique_ptr<tarnix_engine, FreeEngine> engine;
    tarnix_err err = 0;
    const double t0 = monotonicMs();
    const bool handed =
        tarnix::engine_client::withNativeConfig(config, [&](const tarnix_config& c) {
            engine.reset(tarnix_engine_new(&c, nullptr, nullptr, &err));
        });
    if (!handed || !engine) {
        std::fprintf(stderr, "tarnix-bench: engine not created (code %d)\n", static_cast<int>(err));
        return 1;
    }
    std::printf("engine created from %s in %.0f ms (%zu root(s), %zu excluded names)\n",
                settingsPath.c_str(), monotonicMs() - t0, roots.size(), config.excludeNames.size());

    struct Sample {
        Phase phase;
        std::size_t query;
        double ms;
        std::uint32_t candidates;
    };
    std::vector<Sample> samples;
    // What the engine said as each phase began, printed at once with --each.
    struct Change {
        double atMs;
        Phase phase;
        std::string message;
    };
    std::vector<Change> changes;
    int settledPasses = 0;
    const double deadline = monotonicMs() + 600'000;
    PhaseTracker phases;
    std::uint64_t firstCompact = 0;
    bool seenCompact = false;
    while (settledPasses < runs && monotonicMs() < deadline) {
        bool wholePassSettled = true;
        for (std::size_t qi = 0; qi < queries.size(); ++qi) {
            tarnix_status st{};
            tarnix_engine_status(engine.get(), &st);
            if (!seenCompact) {
                firstCompact = st.compact_count;
                seenCompact = true;
            }
            const Phase phase = phases.next(st);
            if (phase != Phase::settled) wholePassSettled = false;
            if (changes.empty() || changes.back().phase != phase ||
                changes.back().message != st.message) {
                changes.push_back({monotonicMs() - t0, phase, st.message});
                if (each) {
                    std::printf("state %8.1f s %-9s delta %u  %s\n", changes.back().atMs / 1e3,
                                phaseName(phase), st.delta_ops, st.message);
                    std::fflush(stdout);
                }
            }
            Done d;
            const std::string& q = queries[qi].text;
            const double a = monotonicMs();
            tarnix_engine_search(engine.get(), qi + 1, q.data(), q.size(), onHits, &d);
            samples.push_back({phase, qi, monotonicMs() - a, d.candidates});
            if (gapMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(gapMs));
        }
        if (wholePassSettled) ++settledPasses;
    }
    tarnix_status st{};
    tarnix_engine_status(engine.get(), &st);
    std::printf("%s; compactions during the run: %llu; %.1f s\n", st.message,
                static_cast<unsigned long long>(st.compact_count - firstCompact),
                (monotonicMs() - t0) / 1e3);

    std::printf("%-10s %-12s %8s %9s %9s %9s\n", "phase", "class", "samples", "p50 ms", "p99 ms",
                "max ms");
    for (const Phase phase : {Phase::reconcile, Phase::compact, Phase::settled}) {
        std::map<std::string, std::vector<double>> byClass;
        std::vector<double> all;
        for (const Sample& s : samples) {
            if (s.phase != phase) continue;
            byClass[queries[s.query].cls].push_back(s.ms);
            all.push_back(s.ms);
        }
        if (all.empty()) continue;
        byClass["all"] = all;
        for (const auto& [cls, v] : byClass) {
            std::printf("%-10s %-12s %8zu %9.3f %9.3f %9.3f\n", phaseName(phase), cls.c_str(),
                        v.size(), quantile(v, 0.5), quantile(v, 0.99),
                        *std::max_element(v.begin(), v.end()));
        }
    }
    if (each) {
        for (const Sample& s : samples) {
            std::printf("each %-9s %9.3f ms %8u candidates  [%s] %s\n", phaseName(s.phase), s.ms,
                        s.candidates, queries[s.query].cls.c_str(), queries[s.query].text.c_str());
        }
    }
    return 0;
}
