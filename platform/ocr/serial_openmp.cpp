#include "platform/ocr/serial_openmp.h"

#include <dlfcn.h>
#include <link.h>
#include <omp.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string_view>
#include <utility>

namespace tarnix::platform::ocr {

namespace {

// TesseractRegionsInPlace objects alive on this thread.
thread_local int holders = 0;
thread_local std::uint64_t regionsInPlace = 0;

// The sections of the region this thread runs in place: the next to hand
// out and how many there are. None outside such a region, and inside any
// region nested in it (sections may not be nested directly in sections).
struct SectionsInPlace {
    unsigned next = 1;
    unsigned count = 0;
};
thread_local SectionsInPlace* sectionsInPlace = nullptr;

std::atomic<bool> enabled{[] {
    const char* setting = std::getenv("TARNIX_OPENMP_IN_PLACE");
    return setting == nullptr || std::string_view(setting) != "0";
}()};

// Whether running in place answers `name`, one of the names a library
// imports, as libgomp's team of one would: the entries replaced here, the
// thread's number (0) and the team's size (1). Anything else OpenMP answers
// (the nesting level, a setting changed inside a region, a barrier, a lock)
// libgomp would answer as outside any region, so a library that asks it
// does not run in place. Names that are not OpenMP's are no question.
bool answeredInPlace(std::string_view name) {
    constexpr std::string_view kAnswered[] = {"GOMP_parallel",      "GOMP_parallel_sections",
                                              "GOMP_sections_next", "GOMP_sections_end_nowait",
                                              "omp_get_thread_num", "omp_get_num_threads"};
    if (std::find(std::begin(kAnswered), std::end(kAnswered), name) != std::end(kAnswered))
        return true;
    // The version names ("GOMP_4.0") stand among the names too.
    const bool version =
        name.starts_with("GOMP_") && name.size() > 5 && name[5] >= '0' && name[5] <= '9';
    return version || !(name.starts_with("omp_") || name.starts_with("GOMP_"));
}

// Where the Tesseract library's code lies, and whether its regions may run
// in place: found once in the loaded objects.
struct TesseractCode {
    std::uintptr_t begin = 0;
    std::uintptr_t end = 0;
    bool inPlace = false;

    bool holds(const void* code) const {
        const auto at = reinterpret_cast<std::uintptr_t>(code);
        return at >= begin && at < end;
    }
};

int findTesseract(dl_phdr_info* info, std::size_t, void* out) {
    const char* path = info->dlpi_name;
    const char* slash = path != nullptr ? std::strrchr(path, '/') : nullptr;
    const std::string_view file = slash != nullptr ? slash + 1 : "";
    if (!file.starts_with("libtesseract.so")) return 0;
    auto& code = *static_cast<TesseractCode*>(out);
    const ElfW(Dyn)* dynamic = nullptr;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& segment = info->dlpi_phdr[i];
        if (segment.p_type == PT_DYNAMIC)
            dynamic = reinterpret_cast<const ElfW(Dyn)*>(info->dlpi_addr + segment.p_vaddr);
        if (segment.p_type != PT_LOAD || (segment.p_flags & PF_X) == 0) continue;
        const std::uintptr_t from = info->dlpi_addr + segment.p_vaddr;
        const std::uintptr_t to = from + segment.p_memsz;
        code.begin = code.begin == 0 ? from : std::min(code.begin, from);
        code.end = std::max(code.end, to);
    }
    // The names the library imports stand in its dynamic string table.
    std::uintptr_t strings = 0;
    std::size_t size = 0;
    for (const ElfW(Dyn)* entry = dynamic; entry != nullptr && entry->d_tag != DT_NULL; ++entry) {
        if (entry->d_tag == DT_STRTAB) strings = entry->d_un.d_ptr;
        if (entry->d_tag == DT_STRSZ) size = entry->d_un.d_val;
    }
    // The loader has made the table's address absolute on most machines;
    // where it has not, it is an offset from the library's base.
    if (strings != 0 && strings < info->dlpi_addr) strings += info->dlpi_addr;
    if (strings == 0 || code.begin == code.end) return 1;
    code.inPlace = openMpImportsAnsweredInPlace(
        std::string_view(reinterpret_cast<const char*>(strings), size));
    return 1;
}

const TesseractCode& tesseractCode() {
    static const TesseractCode code = [] {
        TesseractCode found;
        ::dl_iterate_phdr(findTesseract, &found);
        return found;
    }();
    return code;
}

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

// Whether the region of `fn` runs in place on this thread.
bool runsInPlace(void (*fn)(void*), unsigned specified) {
    return holders > 0 && TesseractRegionsInPlace::active() &&
           tesseractCode().holds(reinterpret_cast<const void*>(fn)) && openMpRunsAlone(specified);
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

bool openMpImportsAnsweredInPlace(std::string_view names) {
    for (std::size_t at = 0; at < names.size();) {
        const std::size_t stop = std::min(names.find('\0', at), names.size());
        if (!answeredInPlace(names.substr(at, stop - at))) return false;
        at = stop + 1;
    }
    return true;
}

void keepOpenMpOnThisThread() {
    omp_set_max_active_levels(0);
    omp_set_num_threads(1);
    omp_set_dynamic(0);
}

TesseractRegionsInPlace::TesseractRegionsInPlace() {
    ++holders;
}

TesseractRegionsInPlace::~TesseractRegionsInPlace() {
    --holders;
}

bool TesseractRegionsInPlace::active() {
    return enabled.load(std::memory_order_relaxed) && tesseractCode().inPlace;
}

void TesseractRegionsInPlace::setEnabled(bool on) {
    enabled.store(on, std::memory_order_relaxed);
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
//
// So the program defines the entries the compiler calls for these regions
// (with libgomp's symbol versions, see openmp_entries.map), which the
// dynamic linker binds ahead of libgomp's for every library. They run a
// region in place only when all of these hold: the thread holds a
// TesseractRegionsInPlace (the recognition pool's threads), the region's
// code is Tesseract's, Tesseract's library asks OpenMP nothing that a region
// run in place answers otherwise than libgomp, and libgomp would run the
// region on a team of one. Its function is then called once on the calling
// thread, where it reads thread 0 of a team of 1, and a region of sections
// hands that thread its sections in order. Every other region, and every
// other construct, goes to libgomp's own entries.
extern "C" void GOMP_parallel(void (*fn)(void*), void* data, unsigned num_threads, unsigned flags) {
    using Entry = void (*)(void (*)(void*), void*, unsigned, unsigned);
    static const auto libgomp = libgompEntry<Entry>("GOMP_parallel", "GOMP_4.0");
    withSections(nullptr, [&] {
        if (runsInPlace(fn, num_threads) || libgomp == nullptr) {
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
    if (runsInPlace(fn, num_threads) || libgomp == nullptr) {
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
    return libgomp != nullptr ? libgomp() : 0;
}

// A team of one has no one to wait for at the end of its sections.
extern "C" void GOMP_sections_end_nowait() {
    using Entry = void (*)();
    static const auto libgomp = libgompEntry<Entry>("GOMP_sections_end_nowait", "GOMP_1.0");
    if (sectionsInPlace != nullptr || libgomp == nullptr) return;
    libgomp();
}

}  // namespace tarnix::platform::ocr
