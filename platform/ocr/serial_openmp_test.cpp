#include "platform/ocr/serial_openmp.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <libraw/libraw.h>
#include <omp.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <tuple>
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

constexpr unsigned kSections = 4;

// What the threads of one region saw, the questions asked on its thread 0.
struct Seen {
    std::mutex lock;
    int calls = 0;
    std::set<std::thread::id> threads;
    int teamSize = 0;
    int level = -1;
    int activeLevel = -1;
    int sizeOfLevel1 = -1;
    int ancestorAtLevel1 = -1;
    int nestedLevel = -1;  // in a region of one thread nested in this one
    int nestedSizeOfLevel2 = -1;
    std::vector<unsigned> sections;  // sorted
    int maxThreadsAfter = -1;        // the caller's setting once the region ended
};

// The answers two runs must share (the threads themselves differ).
auto answers(const Seen& s) {
    return std::tuple(s.calls, s.threads.size(), s.teamSize, s.level, s.activeLevel, s.sizeOfLevel1,
                      s.ancestorAtLevel1, s.nestedLevel, s.nestedSizeOfLevel2, s.sections,
                      s.maxThreadsAfter);
}

void nested(void* data) {
    auto& seen = *static_cast<Seen*>(data);
    seen.nestedLevel = omp_get_level();
    seen.nestedSizeOfLevel2 = omp_get_team_size(2);
}

void enter(Seen& seen) {
    {
        std::lock_guard guard(seen.lock);
        ++seen.calls;
        seen.threads.insert(std::this_thread::get_id());
    }
    if (omp_get_thread_num() != 0) return;
    seen.teamSize = omp_get_num_threads();
    seen.level = omp_get_level();
    seen.activeLevel = omp_get_active_level();
    seen.sizeOfLevel1 = omp_get_team_size(1);
    seen.ancestorAtLevel1 = omp_get_ancestor_thread_num(1);
    GOMP_parallel(nested, &seen, 1, 0);
    // A setting changed inside a region is the region's own.
    omp_set_num_threads(3);
}

void plainRegion(void* data) {
    enter(*static_cast<Seen*>(data));
}

// As the compiler lays out `#pragma omp parallel sections`.
void sectionsRegion(void* data) {
    auto& seen = *static_cast<Seen*>(data);
    enter(seen);
    for (unsigned section = GOMP_sections_next(); section != 0; section = GOMP_sections_next()) {
        std::lock_guard guard(seen.lock);
        seen.sections.push_back(section);
    }
    GOMP_sections_end_nowait();
}

using Parallel = void (*)(void (*)(void*), void*, unsigned, unsigned);
using ParallelSections = void (*)(void (*)(void*), void*, unsigned, unsigned, unsigned);

// Runs the region on a thread of its own set up by `setUp` (OpenMP's
// settings are the thread's), through the given entries.
void run(Seen& seen, const std::function<void()>& setUp, bool sections, unsigned threadsAsked,
         Parallel parallel, ParallelSections parallelSections, std::uint64_t& inPlace) {
    std::thread([&] {
        setUp();
        const std::uint64_t before = openMpRegionsRunInPlace();
        if (sections)
            parallelSections(sectionsRegion, &seen, threadsAsked, kSections, 0);
        else
            parallel(plainRegion, &seen, threadsAsked, 0);
        seen.maxThreadsAfter = omp_get_max_threads();
        inPlace = openMpRegionsRunInPlace() - before;
    }).join();
    std::sort(seen.sections.begin(), seen.sections.end());
}

// The program's entries are bound ahead of libgomp's for every library, but
// only Tesseract's regions may run in place: any other code's regions, on
// any thread (a recognition thread's too), run as libgomp runs them, which
// the same region called through libgomp's own entry shows: the levels, the
// team, a nested region, a setting changed inside.
TEST(SerialOpenMp, RegionsOfOtherCodeRunAsLibgompRunsThem) {
    const auto libgomp =
        reinterpret_cast<Parallel>(::dlvsym(RTLD_NEXT, "GOMP_parallel", "GOMP_4.0"));
    const auto libgompSections = reinterpret_cast<ParallelSections>(
        ::dlvsym(RTLD_NEXT, "GOMP_parallel_sections", "GOMP_4.0"));
    ASSERT_NE(libgomp, nullptr);
    ASSERT_NE(libgompSections, nullptr);
    const struct {
        const char* name;
        std::function<void()> setUp;
    } threads[] = {
        {"OpenMP's own settings", [] {}},
        {"an engine's thread", keepOpenMpOnThisThread},
        {"a recognition thread",
         [] {
             keepOpenMpOnThisThread();
             // Held for the rest of the thread, as the pool's threads do.
             thread_local TesseractRegionsInPlace held;
         }},
        {"a thread that only holds the mark", [] { thread_local TesseractRegionsInPlace held; }},
    };
    for (const bool sections : {false, true})
        for (const unsigned asked : {0u, 1u, 3u})
            for (const auto& t : threads) {
                const std::string name = std::string(t.name) + (sections ? ", sections" : "") +
                                         ", asked " + std::to_string(asked);
                Seen ours, theirs;
                std::uint64_t oursInPlace = 0, theirsInPlace = 0;
                run(ours, t.setUp, sections, asked, GOMP_parallel, GOMP_parallel_sections,
                    oursInPlace);
                run(theirs, t.setUp, sections, asked, libgomp, libgompSections, theirsInPlace);
                EXPECT_EQ(oursInPlace, 0u) << name;
                EXPECT_EQ(answers(ours), answers(theirs)) << name;
                // What libgomp answers, spelt out for the team of one.
                if (ours.calls == 1) {
                    EXPECT_EQ(std::tuple(ours.level, ours.sizeOfLevel1, ours.ancestorAtLevel1,
                                         ours.nestedLevel, ours.nestedSizeOfLevel2),
                              std::tuple(1, 1, 0, 2, 1))
                        << name;
                }
                if (sections) {
                    EXPECT_EQ(ours.sections, (std::vector<unsigned>{1, 2, 3, 4})) << name;
                }
            }
}

// A library that asks OpenMP more than what running in place answers as
// libgomp does keeps all its regions on libgomp.
TEST(SerialOpenMp, OnlyALibraryAskingWhatRunningInPlaceAnswersRunsInPlace) {
    using namespace std::string_literals;
    const std::string tesseract =
        "libgomp.so.1\0GOMP_parallel\0GOMP_parallel_sections\0GOMP_sections_next\0"
        "GOMP_sections_end_nowait\0omp_get_thread_num\0omp_get_num_threads\0GOMP_1.0\0"
        "GOMP_4.0\0OMP_1.0\0_ZN9tesseract3LSTM7ForwardEv\0pixRead\0"s;
    const struct {
        std::string names;
        bool inPlace;
    } cases[] = {
        {tesseract, true},
        {"", true},
        {tesseract + "omp_get_level\0"s, false},
        {tesseract + "omp_set_num_threads\0"s, false},
        {tesseract + "GOMP_barrier\0"s, false},
        {"GOMP_critical_start"s, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(openMpImportsAnsweredInPlace(c.names), c.inPlace) << c.names;
    EXPECT_TRUE(TesseractRegionsInPlace::active())
        << "the Tesseract library loaded asks OpenMP more than it used to: its regions run on "
           "libgomp";
}

// A small DNG of one IFD: `side` by `side` 16-bit Bayer samples (RGGB), an
// identity colour matrix and a neutral white.
std::vector<std::uint8_t> smallDng(int side) {
    std::vector<std::uint8_t> out;
    const auto put16 = [&](unsigned v) {
        out.push_back(std::uint8_t(v));
        out.push_back(std::uint8_t(v >> 8));
    };
    const auto put32 = [&](std::uint32_t v) {
        put16(v & 0xFFFF);
        put16(v >> 16);
    };
    struct Entry {
        unsigned tag, type;
        std::uint32_t count, value;
    };
    constexpr std::uint32_t kEntries = 16;
    constexpr std::uint32_t kExtra = 8 + 2 + kEntries * 12 + 4;
    const char model[] = "Tarnix Test";  // 12 bytes with its NUL
    const std::uint32_t matrix = kExtra + sizeof model;
    const std::uint32_t neutral = matrix + 9 * 8;
    const std::uint32_t samples = neutral + 3 * 8;
    const std::uint32_t bytes = std::uint32_t(side * side * 2);
    const Entry entries[kEntries] = {
        {254, 4, 1, 0},  // a main image
        {256, 4, 1, std::uint32_t(side)},
        {257, 4, 1, std::uint32_t(side)},
        {258, 3, 1, 16},     // bits a sample
        {259, 3, 1, 1},      // uncompressed
        {262, 3, 1, 32803},  // a colour filter array
        {273, 4, 1, samples},
        {277, 3, 1, 1},
        {278, 4, 1, std::uint32_t(side)},
        {279, 4, 1, bytes},
        {33421, 3, 2, 2 | (2u << 16)},  // the pattern's 2 by 2
        {33422, 1, 4, 0x02010100},      // red, green, green, blue
        {50706, 1, 4, 0x00000401},      // DNG 1.4
        {50708, 2, sizeof model, kExtra},
        {50721, 10, 9, matrix},  // the colour matrix
        {50728, 5, 3, neutral},  // white as shot
    };
    out.insert(out.end(), {'I', 'I', 42, 0});
    put32(8);
    put16(kEntries);
    for (const Entry& e : entries) {
        put16(e.tag);
        put16(e.type);
        put32(e.count);
        put32(e.value);
    }
    put32(0);
    out.insert(out.end(), model, model + sizeof model);
    for (int i = 0; i < 9; ++i) {
        put32(i % 4 == 0 ? 1 : 0);
        put32(1);
    }
    for (int i = 0; i < 3; ++i) {
        put32(1);
        put32(1);
    }
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) put16(unsigned((x * 37 + y * 91) % 1024) * 16);
    return out;
}

// libraw's processing enters an OpenMP region for this picture (a half-size
// decode, as the preview makes): on a recognition thread it runs on
// libgomp, not in place, and gives the picture it gives anywhere.
TEST(SerialOpenMp, ALibrawDecodeOnARecognitionThreadRunsOnLibgomp) {
    const std::vector<std::uint8_t> dng = smallDng(64);
    const auto decode = [&](bool recognitionThread) {
        std::vector<std::uint8_t> pixels;
        std::uint64_t inPlace = 0;
        std::thread([&] {
            if (recognitionThread) keepOpenMpOnThisThread();
            std::optional<TesseractRegionsInPlace> held;
            if (recognitionThread) held.emplace();
            const std::uint64_t before = openMpRegionsRunInPlace();
            libraw_data_t* raw = libraw_init(0);
            ASSERT_NE(raw, nullptr);
            raw->params.half_size = 1;
            EXPECT_EQ(libraw_open_buffer(raw, const_cast<std::uint8_t*>(dng.data()), dng.size()),
                      LIBRAW_SUCCESS);
            EXPECT_EQ(libraw_unpack(raw), LIBRAW_SUCCESS);
            EXPECT_EQ(libraw_dcraw_process(raw), LIBRAW_SUCCESS);
            int error = 0;
            libraw_processed_image_t* image = libraw_dcraw_make_mem_image(raw, &error);
            if (image != nullptr) {
                pixels.assign(image->data, image->data + image->data_size);
                libraw_dcraw_clear_mem(image);
            }
            libraw_close(raw);
            inPlace = openMpRegionsRunInPlace() - before;
        }).join();
        return std::pair(pixels, inPlace);
    };
    const auto [anywhere, none] = decode(false);
    const auto [onRecognition, inPlace] = decode(true);
    ASSERT_EQ(anywhere.size(), 32u * 32u * 3u);
    EXPECT_EQ(onRecognition, anywhere);
    EXPECT_EQ(inPlace, 0u);
}

}  // namespace
}  // namespace tarnix::platform::ocr
