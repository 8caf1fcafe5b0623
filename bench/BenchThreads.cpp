#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "PlovikTensor.h"

namespace {

void EmptyJob(vek::XList* args)
{
    benchmark::DoNotOptimize(args);
}

} // namespace

/* The overhead of one Run: hand n empty jobs to n workers and wait for all of them.
   Wall-clock time, since the jobs run on the workers and the caller mostly waits. */
static void BM_RunEmptyJobs(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    vek::XPRunner runner;
    runner.Init(n);

    vek::XList functions(n);
    vek::XList args(n);
    std::vector<std::unique_ptr<vek::XList>> argLists;
    for (int i = 0; i < n; i++) {
        argLists.emplace_back(new vek::XList(1));
        functions.Add(reinterpret_cast<void*>(EmptyJob));
        args.Add(argLists.back().get());
    }

    for (auto _ : state)
        runner.Run(&functions, &args, 0);
}
BENCHMARK(BM_RunEmptyJobs)->Arg(8)->UseRealTime()->Unit(benchmark::kMicrosecond)->Repetitions(10);

BENCHMARK_MAIN();
