/* The host blocks behind XMemAlloc: rounding, reuse of freed large blocks within their
 * bounds, zeroed tensors on reused memory, use from several threads, and the error line of
 * a request the system cannot meet. */
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "PlovikTensor.h"
#include "tensor/XMemHost.h"
#include "support/Process.h"

using namespace vek;

#if defined(__SANITIZE_ADDRESS__)
#define HOST_KEEPS_NOTHING 1
/* let impossible allocations fail with NULL, as they do without the sanitizer */
extern "C" const char* __asan_default_options()
{
    return "allocator_may_return_null=1";
}
#else
#define HOST_KEEPS_NOTHING 0
#endif
#if defined(__SANITIZE_THREAD__)
extern "C" const char* __tsan_default_options()
{
    return "allocator_may_return_null=1";
}
#endif

namespace {

const size_t KB = 1024;

TEST(HostBlocks, LargeRequestsRoundUpToAnEighthOfTheirPowerOfTwo)
{
    const struct {
        size_t size, bytes;
    } cases[] = {
        {64 * KB, 64 * KB},                        /* a power of two stays */
        {64 * KB + 1, 72 * KB},                    /* steps of 8 KB from 64 KB */
        {200000, 13 * 16 * KB},                    /* steps of 16 KB from 128 KB */
        {(1 << 20) + 1, (1 << 20) + (1 << 17)},    /* steps of 128 KB from 1 MB */
        {size_t{3} << 30, size_t{3} << 30},        /* 12 steps of 256 MB */
        {(size_t{15} << 28) + 1, size_t{1} << 32}, /* the last step reaches the next power */
        {SIZE_MAX - 5, SIZE_MAX - 5},              /* no room to round: the size itself */
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.bytes, LargeBlockBytes(c.size)) << c.size;
}

TEST(HostBlocks, FreedLargeBlocksServeTheRequestsTheyFit)
{
    {
        XHostBlocks host(4, 1 << 20);
        void* small = host.Alloc(1000);
        EXPECT_EQ(0U, reinterpret_cast<std::uintptr_t>(small) % 64);
        host.Free(small);
        EXPECT_EQ(0, host.KeptBlocks()); /* small blocks go back at once */
    }
    const struct {
        const char* what;
        size_t size;
        bool reused;
    } cases[] = {
        {"the same size", 200000, true},
        {"a size of the same class", 212992, true},
        {"a smaller size of half the block", 106496, true},
        {"a size of less than half the block", 98304, false},
        {"a larger size", 212993, false},
    };
    for (const auto& c : cases) {
        XHostBlocks host(4, 1 << 20);
        void* big = host.Alloc(200000); /* 212992 bytes */
        EXPECT_EQ(0U, reinterpret_cast<std::uintptr_t>(big) % 4096);
        std::memset(big, 0x5A, 200000);
        host.Free(big);
        EXPECT_EQ(1, host.KeptBlocks());
        EXPECT_EQ(212992U, host.KeptBytes());
        void* p = host.Alloc(c.size);
        EXPECT_EQ(c.reused, p == big) << c.what;
        EXPECT_EQ(c.reused ? 0 : 1, host.KeptBlocks()) << c.what;
        std::memset(p, 0x33, c.size); /* all of it is there */
        host.Free(p);
    }
}

TEST(HostBlocks, WhatIsKeptStaysWithinItsBounds)
{
    /* at most two blocks: the longest-kept goes first */
    XHostBlocks two(2, 1 << 30);
    void* a = two.Alloc(100 * KB);
    void* b = two.Alloc(100 * KB);
    void* c = two.Alloc(100 * KB);
    two.Free(a);
    two.Free(b);
    two.Free(c);
    EXPECT_EQ(2, two.KeptBlocks());
    void* first = two.Alloc(100 * KB);
    void* second = two.Alloc(100 * KB);
    EXPECT_TRUE((first == b && second == c) || (first == c && second == b));
    EXPECT_EQ(0, two.KeptBlocks());
    two.Free(first);
    two.Free(second);

    /* a bound of 150 KB, which grows to what was out at once: two blocks of 104 KB out
     * together are both kept, and keeping one of 320 KB, the most out since, gives both
     * back */
    XHostBlocks bytes(8, 150 * KB);
    void* p = bytes.Alloc(100 * KB);
    void* q = bytes.Alloc(100 * KB);
    bytes.Free(p);
    bytes.Free(q);
    EXPECT_EQ(2, bytes.KeptBlocks());
    EXPECT_EQ(2 * LargeBlockBytes(100 * KB), bytes.KeptBytes());
    void* r = bytes.Alloc(300 * KB);
    EXPECT_EQ(2, bytes.KeptBlocks()); /* neither fits */
    bytes.Free(r);
    EXPECT_EQ(1, bytes.KeptBlocks());
    EXPECT_EQ(LargeBlockBytes(300 * KB), bytes.KeptBytes());
    void* again = bytes.Alloc(300 * KB);
    EXPECT_EQ(r, again);
    bytes.Free(again);

    /* a pool that keeps nothing gives every block back */
    XHostBlocks none(0, 1 << 30);
    none.Free(none.Alloc(1 << 20));
    EXPECT_EQ(0, none.KeptBlocks());
    EXPECT_EQ(0U, none.KeptBytes());
}

TEST(HostBlocks, TensorsOfResizeAreZeroOnReusedMemory)
{
    const int num = 100000; /* 400,000 bytes: a large block */
    void* old = nullptr;
    {
        XTensor junk;
        junk.Resize(1, &num);
        std::memset(junk.data, 0x7F, (size_t)num * sizeof(float));
        old = junk.data;
    }
    XTensor t;
    t.Resize(1, &num);
    if (!HOST_KEEPS_NOTHING) {
        EXPECT_EQ(old, t.data); /* the freed block came back */
    }
    const float* d = static_cast<const float*>(t.data);
    int nonZero = 0;
    for (int i = 0; i < num; i++)
        nonZero += d[i] != 0.0F;
    EXPECT_EQ(0, nonZero);
}

TEST(HostBlocks, ThreadsNeverShareABlock)
{
    /* each thread fills its blocks with its own byte and finds them unchanged before it
     * frees them: a block handed out twice at once would show the other thread's byte */
    XHostBlocks host(8, 8 << 20);
    std::vector<std::thread> threads;
    std::vector<int> faults(4, 0);
    for (int k = 0; k < 4; k++) {
        threads.emplace_back([&host, &faults, k] {
            unsigned draw = 12345U + (unsigned)k;
            for (int i = 0; i < 300; i++) {
                draw = draw * 1103515245U + 12345U;
                const size_t size = 64 * KB + (draw >> 8) % (512 * KB);
                unsigned char* p = static_cast<unsigned char*>(host.Alloc(size));
                std::memset(p, 'a' + k, size);
                std::this_thread::yield();
                for (size_t b = 0; b < size; b += 4096)
                    faults[k] += p[b] != 'a' + k;
                faults[k] += p[size - 1] != 'a' + k;
                host.Free(p);
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
    for (int k = 0; k < 4; k++)
        EXPECT_EQ(0, faults[k]) << "thread " << k;
    EXPECT_LE(host.KeptBlocks(), 8);
    EXPECT_LE(host.KeptBytes(), size_t{8} << 20);
}

/* ---- what the system cannot give ----------------------------------------------------- */

/* the error line of a host request of size bytes that fails (after any warning of a sanitizer) */
std::string HostLine(size_t size)
{
    return "\\[ERROR\\] \\(XMemHost\\.cpp line [0-9]+\\): Out of memory on the host! \\(" +
           std::to_string(size) + " bytes asked for\\)\n$";
}

using support::LimitAddressSpace;

TEST(HostBlocks, ExhaustionStopsWithTheSizeAskedFor)
{
    const size_t absurd = SIZE_MAX / 2;
    EXPECT_EXIT(XMemAlloc(-1, absurd), ::testing::ExitedWithCode(1), HostLine(absurd));
    EXPECT_EXIT(XMemAlloc(-1, SIZE_MAX - 5), ::testing::ExitedWithCode(1), HostLine(SIZE_MAX - 5));
}

/* within a limit of 512 MB: blocks of 100 MB, kept and not, then two of 300 MB */
void LargeBlocksPastTheLimit()
{
    LimitAddressSpace(size_t{512} << 20);
    for (int i = 0; i < 4; i++)
        XMemFree(-1, XMemAlloc(-1, size_t{100} << 20));
    XMemAlloc(-1, size_t{300} << 20);
    XMemAlloc(-1, size_t{300} << 20);
}

/* within a limit of 64 MB: small blocks without end */
void SmallBlocksPastTheLimit()
{
    LimitAddressSpace(size_t{64} << 20);
    for (int i = 0; i < 1000000; i++)
        XMemAlloc(-1, 1000);
}

/* within a limit of 1 GB: a tensor of 1.5 GB of floats */
void TensorPastTheLimit()
{
    LimitAddressSpace(size_t{1} << 30);
    const int dims[2] = {1 << 27, 3};
    NewTensor(2, dims);
}

/* within a limit of 256 MB: a pool block of 1 GB */
void PoolBlockPastTheLimit()
{
    LimitAddressSpace(size_t{256} << 20);
    XMem pool(-1, MEM_POOL_LINEAR, size_t{1} << 30, 2, 0);
    pool.Alloc(100);
}

/* within a limit of 256 MB: a pool's scratch buffer of 1 GB */
void PoolBufferPastTheLimit()
{
    LimitAddressSpace(size_t{256} << 20);
    XMem pool(-1, MEM_POOL_LINEAR, 1000, 2, size_t{1} << 30);
}

std::string PoolLine(const char* condition, size_t size)
{
    return std::string("^\\[ERROR\\] calling '\\(") + condition +
           " != NULL\\)' \\(XMem\\.cpp line [0-9]+\\): Out of memory in the memory pool! \\(" +
           std::to_string(size) + " bytes asked for\\)\n$";
}

TEST(HostBlocks, ExhaustionUnderALimitStopsWithTheSizeAskedFor)
{
    if (support::UNDER_A_SANITIZER)
        GTEST_SKIP() << "the sanitizers reserve address space beyond any such limit";
    const struct {
        const char* what;
        void (*run)();
        std::string line;
    } cases[] = {
        {"large blocks", LargeBlocksPastTheLimit, HostLine(size_t{300} << 20)},
        {"small blocks", SmallBlocksPastTheLimit, HostLine(1000)},
        {"a tensor", TensorPastTheLimit, HostLine(size_t{3} << 29)},
        {"a pool block", PoolBlockPastTheLimit, PoolLine("mem", (size_t{1} << 30) + 2)},
        {"a pool buffer", PoolBufferPastTheLimit, PoolLine("buf", size_t{1} << 30)},
    };
    for (const auto& c : cases)
        EXPECT_EXIT(c.run(), ::testing::ExitedWithCode(1), c.line) << c.what;
}

} // namespace
