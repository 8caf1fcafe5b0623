/* The indexed memory pool against glibc malloc/free on the self-test's
 * allocation pattern: 1000 slots with fixed random sizes of 0 to 124 bytes,
 * a random slot toggled per step (about 500 pieces live), every piece written
 * once. Both replay the same sequence in the same run; the counters give the
 * time per operation of each, their ratio (malloc time / pool time, above 1
 * when the pool is faster), the pool's resident memory at the end and the
 * peak resident memory of the process. */
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

#include "tensor/XMem.h"

using namespace vek;

namespace {

struct Op {
    int slot;
    bool alloc;
    unsigned size;
};

const int kSlots = 1000;

/* the toggling sequence, closed by releasing whatever is still live */
std::vector<Op> MakeSequence(int steps)
{
    std::mt19937 rng(907);
    std::vector<unsigned> size(kSlots);
    for (unsigned& s : size)
        s = rng() % 32 * 4;
    std::vector<bool> live(kSlots, false);
    std::vector<Op> ops;
    for (int i = 0; i < steps; i++) {
        int j = static_cast<int>(rng() % kSlots);
        ops.push_back(Op{j, !live[j], size[j]});
        live[j] = !live[j];
    }
    for (int j = 0; j < kSlots; j++)
        if (live[j])
            ops.push_back(Op{j, false, size[j]});
    return ops;
}

const std::vector<Op>& Sequence()
{
    static const std::vector<Op> ops = MakeSequence(200000);
    return ops;
}

/* a line of /proc/self/status in kB ("VmRSS", "VmHWM"), or -1 */
double StatusKB(const char* key)
{
    std::FILE* f = std::fopen("/proc/self/status", "r");
    if (f == nullptr)
        return -1;
    char line[256];
    double kb = -1;
    size_t n = std::strlen(key);
    while (std::fgets(line, sizeof(line), f) != nullptr)
        if (std::strncmp(line, key, n) == 0 && line[n] == ':')
            kb = std::atof(line + n + 1);
    std::fclose(f);
    return kb;
}

/* resident kB of the pages under [p, p + bytes) */
double ResidentKB(const void* p, size_t bytes)
{
    if (p == nullptr || bytes == 0)
        return 0;
    const std::uintptr_t page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    std::uintptr_t begin = reinterpret_cast<std::uintptr_t>(p) / page * page;
    std::uintptr_t end = reinterpret_cast<std::uintptr_t>(p) + bytes;
    std::vector<unsigned char> in((end - begin + page - 1) / page);
    if (mincore(reinterpret_cast<void*>(begin), end - begin, in.data()) != 0)
        return -1;
    double pages = 0;
    for (unsigned char c : in)
        pages += c & 1;
    return pages * static_cast<double>(page) / 1024;
}

/* resident kB of the pool's blocks and node arrays */
double PoolResidentKB(const XMem& mem)
{
    double kb = 0;
    for (int i = 0; i < mem.blockNum; i++)
        kb += ResidentKB(mem.blocks[i].mem, mem.blocks[i].size);
    const size_t nodes = static_cast<size_t>(mem.nodeNum) * sizeof(MPieceNode);
    return kb + ResidentKB(mem.memIndex, nodes) + ResidentKB(mem.memIndex2, nodes);
}

double ReplayMalloc(const std::vector<Op>& ops, std::vector<void*>& slots)
{
    auto t0 = std::chrono::steady_clock::now();
    for (const Op& op : ops) {
        if (op.alloc) {
            void* p = std::malloc(op.size);
            std::memset(p, op.slot, op.size);
            slots[op.slot] = p;
        }
        else {
            std::free(slots[op.slot]);
        }
    }
    benchmark::ClobberMemory();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

double ReplayPool(XMem& mem, const std::vector<Op>& ops, std::vector<void*>& slots)
{
    auto t0 = std::chrono::steady_clock::now();
    for (const Op& op : ops) {
        if (op.alloc) {
            void* p = mem.AllocStandard(-1, op.size, false);
            std::memset(p, op.slot, op.size);
            slots[op.slot] = p;
        }
        else {
            mem.ReleaseStandard(-1, slots[op.slot], op.size);
        }
    }
    benchmark::ClobberMemory();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

/* Arguments: block size in bytes; index nodes (0: the index Initialize makes,
   1,000,000 nodes with a 256-byte minimum piece; else that many nodes with a
   32-byte minimum as in the self-test). */
void BM_IndexedPoolVsMalloc(benchmark::State& state)
{
    const std::vector<Op>& ops = Sequence();
    std::vector<void*> slots(kSlots, nullptr);

    XMem mem;
    mem.Initialize(-1, MEM_POOL_INDEXED, static_cast<std::uint64_t>(state.range(0)), 4096, 0);
    if (state.range(1) > 0)
        mem.SetIndex(state.range(1), 32, 20);

    double poolTime = 0, mallocTime = 0;
    for (auto _ : state) {
        mallocTime += ReplayMalloc(ops, slots);
        double t = ReplayPool(mem, ops, slots);
        poolTime += t;
        state.SetIterationTime(t);
    }

    const double n = static_cast<double>(ops.size()) * static_cast<double>(state.iterations());
    state.counters["pool_ns_per_op"] = poolTime / n * 1e9;
    state.counters["malloc_ns_per_op"] = mallocTime / n * 1e9;
    state.counters["ratio"] = mallocTime / poolTime;
    state.counters["pool_resident_kB"] = PoolResidentKB(mem);
    state.counters["peak_rss_kB"] = StatusKB("VmHWM");
    state.counters["blocks_used"] = mem.curBlockID + 1;
}
BENCHMARK(BM_IndexedPoolVsMalloc)
    ->ArgNames({"block", "nodes"})
    ->Args({1 << 20, 10000}) /* 1 MB blocks, the self-test's index */
    ->Args({1 << 16, 10000}) /* 64 KB blocks */
    ->Args({1024, 10000})    /* the self-test's last cycle */
    ->Args({1 << 20, 0})     /* the default index: every piece 256 bytes */
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

/* An indexed pool as the Transformer makes it, before any allocation: its
   176 MB of index arrays are zeroed pages that are never touched. */
void BM_FreshIndexedPoolMemory(benchmark::State& state)
{
    double resident = 0;
    for (auto _ : state) {
        XMem mem(-1, MEM_POOL_INDEXED, 256000000, 1024, 0);
        resident = PoolResidentKB(mem);
        benchmark::DoNotOptimize(mem.memIndex);
    }
    state.counters["pool_resident_kB"] = resident;
}
BENCHMARK(BM_FreshIndexedPoolMemory)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
