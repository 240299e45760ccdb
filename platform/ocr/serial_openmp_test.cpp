#include "platform/ocr/serial_openmp.h"

#include <gtest/gtest.h>

#include <omp.h>

#include <algorithm>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

// The entries the compiler calls for a parallel region, a parallel region of
// sections, and a thread's next section and end of them.
extern "C" void GOMP_parallel(void (*fn)(void*), void* data, unsigned num_threads, unsigned flags);
extern "C" void GOMP_parallel_sections(void (*fn)(void*), void* data, unsigned num_threads,
                                       unsigned count, unsigned flags);
extern "C" unsigned GOMP_sections_next();
extern "C" void GOMP_sections_end_nowait();

namespace tarnix::platform::ocr {
namespace {

// What the threads of one region saw.
struct Region {
    std::mutex lock;
    int calls = 0;
    std::set<std::thread::id> threads;
    std::set<int> teamSizes;
    std::vector<unsigned> sections;  // in the order they were run
};

void enter(Region& region) {
    std::lock_guard guard(region.lock);
    ++region.calls;
    region.threads.insert(std::this_thread::get_id());
    region.teamSizes.insert(omp_get_num_threads());
}

void enterLoop(void* data) {
    enter(*static_cast<Region*>(data));
}

// As the compiler lays out `#pragma omp parallel sections`.
void enterSections(void* data) {
    auto& region = *static_cast<Region*>(data);
    enter(region);
    for (unsigned section = GOMP_sections_next(); section != 0; section = GOMP_sections_next()) {
        std::lock_guard guard(region.lock);
        region.sections.push_back(section);
    }
    GOMP_sections_end_nowait();
}

TEST(SerialOpenMp, ARegionOfOneThreadRunsInPlaceAndAnyOtherOnLibgompsTeam) {
    constexpr unsigned kSections = 4;
    const struct {
        const char* name;
        std::function<void()> setUp;
        unsigned threadsAsked;
        bool inPlace;
    } cases[] = {
        {"one thread asked", [] {}, 1, true},
        {"three asked, OpenMP's own settings", [] {}, 3, false},
        {"three asked on an engine's thread", keepOpenMpOnThisThread, 3, true},
        {"as many as set, one set", [] { omp_set_num_threads(1); }, 0, true},
    };
    for (const bool sections : {false, true})
        for (const auto& c : cases) {
            // Each on a thread of its own: OpenMP's settings are the thread's.
            std::thread([&] {
                c.setUp();
                const std::uint64_t before = openMpRegionsRunInPlace();
                Region region;
                if (sections)
                    GOMP_parallel_sections(enterSections, &region, c.threadsAsked, kSections, 0);
                else
                    GOMP_parallel(enterLoop, &region, c.threadsAsked, 0);
                const std::string name = std::string(c.name) + (sections ? ", sections" : "");
                EXPECT_EQ(openMpRegionsRunInPlace() - before, c.inPlace ? 1u : 0u) << name;
                if (c.inPlace) {
                    EXPECT_EQ(region.calls, 1) << name;
                    EXPECT_EQ(region.threads, std::set{std::this_thread::get_id()}) << name;
                    EXPECT_EQ(region.teamSizes, std::set{1}) << name;
                    // The sections in their order, on the one thread.
                    if (sections) {
                        EXPECT_EQ(region.sections, (std::vector<unsigned>{1, 2, 3, 4})) << name;
                    }
                } else {
                    // libgomp's team: each of its threads runs the function
                    // once, knows the team's size, and every section runs once.
                    EXPECT_EQ(region.teamSizes, std::set{region.calls}) << name;
                    EXPECT_EQ(int(region.threads.size()), region.calls) << name;
                    std::sort(region.sections.begin(), region.sections.end());
                    if (sections) {
                        EXPECT_EQ(region.sections, (std::vector<unsigned>{1, 2, 3, 4})) << name;
                    }
                }
            }).join();
        }
}

}  // namespace
}  // namespace tarnix::platform::ocr
