// The benchmark program: Google Benchmark's usual options, and the ratio table at the end.
#include "bench/ratio_table.h"

#include <benchmark/benchmark.h>

#include <iostream>

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    tactorium::bench::RatioTable table;
    benchmark::RunSpecifiedBenchmarks(&table);
    table.print(std::cout);
    benchmark::Shutdown();
    return 0;
}
