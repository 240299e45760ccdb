// Tesseract's own OpenMP on the threads that run its engines: kept to the
// calling thread, and its parallel regions run there without a team (see
// serial_openmp.cpp for why libgomp's entry is replaced).
#pragma once

#include <cstdint>

namespace tarnix::platform::ocr {

// Limits the OpenMP regions started on this thread to this thread. Called
// before the thread makes its engine.
void keepOpenMpOnThisThread();

// How many OpenMP regions this thread has run in place, without libgomp's
// team.
std::uint64_t openMpRegionsRunInPlace();

}  // namespace tarnix::platform::ocr
