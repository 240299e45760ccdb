// Cost of one formatted engine log line, with and without a callback.
#include <benchmark/benchmark.h>

#include "core/log.h"

namespace tlog = tarnix::tlog;

namespace {

void sink(void*, std::int32_t, const char* msg) {
    benchmark::DoNotOptimize(msg);
}

void BM_LogLine(benchmark::State& state) {
    tlog::setCallback(state.range(0) ? &sink : nullptr, nullptr);
    for (auto _ : state) {
        tlog::info("compact: gen ", 42u, " wrote ", tlog::Path{"/home/user/Documents/report.pdf"});
    }
    tlog::setCallback(nullptr, nullptr);
}
BENCHMARK(BM_LogLine)->Arg(0)->Arg(1);

}  // namespace
