#include <benchmark/benchmark.h>

#include <unistd.h>

#include <memory>
#include <vector>

#include "tensor/XList.h"
#include "tensor/XPRunner.h"

namespace {

void EmptyJob(vek::XList* args)
{
    benchmark::DoNotOptimize(args);
}

} // namespace

/* n workers, and n empty jobs each with an argument list of its own */
struct EmptyRun {
    vek::XPRunner runner;
    vek::XList functions;
    vek::XList args;
    std::vector<std::unique_ptr<vek::XList>> argLists;

    explicit EmptyRun(int n)
    {
        runner.Init(n);
        for (int i = 0; i < n; i++) {
            argLists.emplace_back(new vek::XList(1));
            functions.Add(reinterpret_cast<void*>(EmptyJob));
            args.Add(argLists.back().get());
        }
    }

    void Run() { runner.Run(&functions, &args, 0); }
};

/* The overhead of one Run of n empty jobs on n workers, Run after Run (the workers are still
   looking for work when the next Run comes). Wall-clock time: the caller mostly waits. */
static void BM_RunEmptyJobs(benchmark::State& state)
{
    EmptyRun run(static_cast<int>(state.range(0)));
    for (auto _ : state)
        run.Run();
}
BENCHMARK(BM_RunEmptyJobs)->Arg(8)->UseRealTime()->Unit(benchmark::kMicrosecond)->Repetitions(10);

/* The same after a pause of 2 ms, long enough for every worker to be asleep. */
static void BM_RunEmptyJobsAfterSleep(benchmark::State& state)
{
    EmptyRun run(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        usleep(2000);
        state.ResumeTiming();
        run.Run();
    }
}
BENCHMARK(BM_RunEmptyJobsAfterSleep)->Arg(8)->UseRealTime()->Unit(benchmark::kMicrosecond)->Repetitions(10);

BENCHMARK_MAIN();
