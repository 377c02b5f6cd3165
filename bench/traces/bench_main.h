// The main of the trace benchmarks: a Qt core application, a legend line, then the benchmarks.
#pragma once

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <cstdio>

namespace dud::bench {

inline int runBenchmarks(int argc, char** argv, const char* legend)
{
    QCoreApplication app(argc, argv);
    std::printf("%s\n", legend);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace dud::bench
