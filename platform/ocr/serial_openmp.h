// Tesseract's own OpenMP on the threads that run its engines: kept to the
// calling thread, and on the recognition pool's threads its parallel
// regions run there without libgomp's team of one (serial_openmp.cpp says
// why libgomp's entries are replaced, and how narrowly).
#pragma once

#include <cstdint>
#include <string_view>

namespace tarnix::platform::ocr {

// Limits the OpenMP regions started on this thread to this thread. Called
// before the thread makes its engine.
void keepOpenMpOnThisThread();

// While one lives, the OpenMP regions of Tesseract's own code that this
// thread starts, and that libgomp would run on a team of one, run in place:
// on this thread, without the team. Every other region (another library's,
// the program's own, any region on a thread holding none) runs on libgomp
// exactly as without it. The recognition pool's threads hold one while they
// run jobs.
class TesseractRegionsInPlace {
  public:
    TesseractRegionsInPlace();
    ~TesseractRegionsInPlace();
    TesseractRegionsInPlace(const TesseractRegionsInPlace&) = delete;
    TesseractRegionsInPlace& operator=(const TesseractRegionsInPlace&) = delete;

    // Whether any region runs in place: not when the environment's
    // TARNIX_OPENMP_IN_PLACE is "0" as the program starts or after
    // `setEnabled(false)`, and not when the Tesseract library loaded asks
    // OpenMP for more than the entries replaced and its thread's number and
    // team's size (the only answers running in place gives as a team of
    // one would).
    static bool active();
    // The switch, for benchmarks that compare both ways in one process.
    // Any thread; regions already running finish as they started.
    static void setEnabled(bool enabled);
};

// Whether a library importing `names` (its dynamic string table: names each
// ended by a NUL) asks OpenMP nothing but what running in place answers as
// libgomp's team of one would.
bool openMpImportsAnsweredInPlace(std::string_view names);

// How many OpenMP regions this thread has run in place.
std::uint64_t openMpRegionsRunInPlace();

}  // namespace tarnix::platform::ocr
