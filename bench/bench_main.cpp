// The benchmarks' entry: Google Benchmark's own flags, plus --reference,
// which times every operation on its plain reference code instead of its
// fast path (compare the two under `taskset -c 0` for one core).
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "core/parallel.h"

int main(int argc, char** argv) {
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        if (i > 0 && std::strcmp(argv[i], "--reference") == 0)
            img::setExecutionPath(img::ExecutionPath::Reference);
        else
            args.push_back(argv[i]);
    }
    int count = static_cast<int>(args.size());
    args.push_back(nullptr);
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
