#pragma once

#include <benchmark/benchmark.h>

namespace pinlet::bench {

// Runs the benchmarks the command line selects, as BENCHMARK_MAIN() does, for a main() that first
// makes what they need (a Qt application object).
inline int runBenchmarks(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace pinlet::bench
