#include "platform/ocr/serial_openmp.h"

#include <dlfcn.h>
#include <omp.h>

#include <utility>

namespace tarnix::platform::ocr {

namespace {

thread_local std::uint64_t regionsInPlace = 0;

// The sections of the region this thread runs in place: the next to hand
// out and how many there are. None outside such a region, and inside any
// region nested in it (sections may not be nested directly in sections).
struct SectionsInPlace {
    unsigned next = 1;
    unsigned count = 0;
};
thread_local SectionsInPlace* sectionsInPlace = nullptr;

// Whether libgomp would give a region asked for `specified` threads (0: as
// many as the thread's setting says) a team of one, by its own rules: one
// asked for, the region nested deeper than the active levels allowed, or a
// setting of one thread.
bool openMpRunsAlone(unsigned specified) {
    if (specified == 1) return true;
    const int level = omp_get_active_level();
    const int allowed = omp_get_max_active_levels();
    if ((level >= 1 && allowed <= 1) || level >= allowed) return true;
    return specified == 0 && omp_get_max_threads() == 1;
}

// libgomp's own definition of `name`, which the program's hides.
template <typename Entry>
Entry libgompEntry(const char* name, const char* version) {
    return reinterpret_cast<Entry>(::dlvsym(RTLD_NEXT, name, version));
}

// Runs `region` with `sections` as this thread's sections in place.
template <typename Region>
void withSections(SectionsInPlace* sections, Region&& region) {
    SectionsInPlace* const outer = std::exchange(sectionsInPlace, sections);
    std::forward<Region>(region)();
    sectionsInPlace = outer;
}

}  // namespace

void keepOpenMpOnThisThread() {
    omp_set_max_active_levels(0);
    omp_set_num_threads(1);
    omp_set_dynamic(0);
}

std::uint64_t openMpRegionsRunInPlace() {
    return regionsInPlace;
}

// Tesseract's LSTM enters an OpenMP parallel region (of sections, or a
// parallel loop) at every step of every line it reads. Our engines run one
// to a thread with OpenMP kept to that thread (`keepOpenMpOnThisThread`),
// and still libgomp makes a team of one for each region: it allocates and
// sets it up, and ends it with a futex wake no thread waits for. That is 3
// to 4 % of the processor time of a screenshot's reading plus about 1 % in
// the kernel, and none of libgomp's settings (OMP_WAIT_POLICY,
// GOMP_SPINCOUNT, OMP_THREAD_LIMIT, OMP_MAX_ACTIVE_LEVELS) takes it away.
// So the program defines the entries the compiler calls for these regions,
// which the dynamic linker binds ahead of libgomp's. A region libgomp would
// run on one thread runs as libgomp runs it then: its function is called
// once on the calling thread, where it reads thread 0 of 1, and a region of
// sections hands that one thread its sections in order. Every other region
// goes to libgomp, and so does every other construct.
extern "C" void GOMP_parallel(void (*fn)(void*), void* data, unsigned num_threads, unsigned flags) {
    using Entry = void (*)(void (*)(void*), void*, unsigned, unsigned);
    static const auto libgomp = libgompEntry<Entry>("GOMP_parallel", "GOMP_4.0");
    withSections(nullptr, [&] {
        if (openMpRunsAlone(num_threads) || libgomp == nullptr) {
            ++regionsInPlace;
            fn(data);
        } else {
            libgomp(fn, data, num_threads, flags);
        }
    });
}

extern "C" void GOMP_parallel_sections(void (*fn)(void*), void* data, unsigned num_threads,
                                       unsigned count, unsigned flags) {
    using Entry = void (*)(void (*)(void*), void*, unsigned, unsigned, unsigned);
    static const auto libgomp = libgompEntry<Entry>("GOMP_parallel_sections", "GOMP_4.0");
    if (openMpRunsAlone(num_threads) || libgomp == nullptr) {
        SectionsInPlace sections{1, count};
        withSections(&sections, [&] {
            ++regionsInPlace;
            fn(data);
        });
    } else {
        withSections(nullptr, [&] { libgomp(fn, data, num_threads, count, flags); });
    }
}

// The next section for this thread: 1 to the count, then 0.
extern "C" unsigned GOMP_sections_next() {
    using Entry = unsigned (*)();
    static const auto libgomp = libgompEntry<Entry>("GOMP_sections_next", "GOMP_1.0");
    if (SectionsInPlace* sections = sectionsInPlace) {
        if (sections->next > sections->count) return 0;
        return sections->next++;
    }
    return libgomp();
}

// A team of one has no one to wait for at the end of its sections.
extern "C" void GOMP_sections_end_nowait() {
    using Entry = void (*)();
    static const auto libgomp = libgompEntry<Entry>("GOMP_sections_end_nowait", "GOMP_1.0");
    if (sectionsInPlace != nullptr) return;
    libgomp();
}

}  // namespace tarnix::platform::ocr
