#include <gtest/gtest.h>

#include <pthread.h>

#include <algorithm>
#include <array>
#include <vector>

#include "tensor/XList.h"
#include "tensor/XMem.h"
#include "tensor/XPRunner.h"
#include "tensor/XTensor.h"
#include "tensor/core/utilities/XMatrixSegment.h"

using namespace vek;

namespace {

typedef std::array<int, 4> Block; /* rowStart, colStart, rowEnd, colEnd */

std::vector<Block> Segment(int rows, int cols, int blockNum, bool inRows = false)
{
    std::vector<int> table(4 * blockNum);
    const int n = inRows ? SegmentTensor2DInRows(rows, cols, blockNum, table.data())
                         : SegmentTensor2D(rows, cols, blockNum, table.data());
    std::vector<Block> blocks;
    for (int i = 0; i < n; i++)
        blocks.push_back({table[4 * i], table[4 * i + 1], table[4 * i + 2], table[4 * i + 3]});
    return blocks;
}

} // namespace

TEST(SegmentTensor2D, WorkedValues)
{
    const struct {
        int rows, cols, blockNum;
        std::vector<Block> blocks;
    } cases[] = {
        {4, 4, 4, {{0, 0, 1, 1}, {0, 2, 1, 3}, {2, 0, 3, 1}, {2, 2, 3, 3}}},
        /* square: a strip of the bottom rows for the blocks the grid leaves over */
        {10, 10, 3, {{4, 0, 9, 4}, {4, 5, 9, 9}, {0, 0, 3, 9}}},
        /* wide: a strip of the rightmost columns */
        {2, 8, 3, {{0, 6, 1, 7}, {0, 0, 1, 2}, {0, 3, 1, 5}}},
        {6, 4, 2, {{0, 0, 2, 3}, {3, 0, 5, 3}}},
        /* a strip of no rows still gives its (empty) block */
        {1, 1, 3, {{1, 0, 0, 0}, {0, 0, 0, 0}}},
        /* narrower than the square side: whole-row bands */
        {100, 2, 4, {{0, 0, 24, 1}, {25, 0, 49, 1}, {50, 0, 74, 1}, {75, 0, 99, 1}}},
        {7, 5, 1, {{0, 0, 6, 4}}},
        {0, 5, 3, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.blocks, Segment(c.rows, c.cols, c.blockNum))
            << c.rows << " x " << c.cols << " in " << c.blockNum;
}

TEST(SegmentTensor2D, AllShapesUpTo120By120AreCutIntoDisjointBlocksThatCoverTheMatrix)
{
    const int guard = 8; /* table slots past the blockNum-th block must never be written */
    std::vector<int> table;
    for (int rows = 1; rows <= 120; rows++) {
        for (int cols = 1; cols <= 120; cols++) {
            for (int blockNum = 1; blockNum <= 32; blockNum++) {
                table.assign(4 * (blockNum + guard), -7);
                const int n = SegmentTensor2D(rows, cols, blockNum, table.data());
                const auto where = [&] {
                    return ::testing::Message() << rows << " x " << cols << " in " << blockNum;
                };
                ASSERT_GE(n, 1) << where();
                ASSERT_LE(n, blockNum) << where();
                for (int k = 4 * blockNum; k < (int)table.size(); k++)
                    ASSERT_EQ(-7, table[k]) << where();

                /* inside the matrix, pairwise disjoint, and areas adding up to the whole */
                long long area = 0;
                for (int i = 0; i < n; i++) {
                    const int* a = &table[4 * i];
                    if (a[0] > a[2] || a[1] > a[3])
                        continue;
                    ASSERT_TRUE(a[0] >= 0 && a[1] >= 0 && a[2] < rows && a[3] < cols) << where();
                    area += (long long)(a[2] - a[0] + 1) * (a[3] - a[1] + 1);
                    for (int j = 0; j < i; j++) {
                        const int* b = &table[4 * j];
                        const bool apart = b[0] > b[2] || b[1] > b[3] || a[2] < b[0] || b[2] < a[0] ||
                                           a[3] < b[1] || b[3] < a[1];
                        ASSERT_TRUE(apart) << where() << ": blocks " << j << " and " << i << " overlap";
                    }
                }
                ASSERT_EQ((long long)rows * cols, area) << where();
            }
        }
    }
}

TEST(SegmentTensor2D, SizesBeyondTheIntRangeOfTheArea)
{
    /* 100000 x 100000 elements overflow an int product */
    const std::vector<Block> blocks = Segment(100000, 100000, 4);
    ASSERT_EQ(4u, blocks.size());
    EXPECT_EQ((Block{0, 0, 49999, 49999}), blocks[0]);
    EXPECT_EQ((Block{50000, 50000, 99999, 99999}), blocks[3]);
}

TEST(SegmentTensor2DInRows, BandsOfWholeRows)
{
    EXPECT_EQ((std::vector<Block>{{0, 0, 2, 2}, {3, 0, 5, 2}, {6, 0, 8, 2}, {9, 0, 9, 2}}),
              Segment(10, 3, 4, true));
    EXPECT_EQ((std::vector<Block>{{0, 0, 2, 4}}), Segment(3, 5, 4, true)); /* fewer rows than bands */
    EXPECT_EQ((std::vector<Block>{{0, 0, 1, 6}, {2, 0, 3, 6}}), Segment(4, 7, 2, true));
}

TEST(SegmentTensor2D, BadSizesStop)
{
    int table[8];
    const char* msg = "^\\[ERROR\\] calling '\\(rowNum >= 0 && colNum >= 0 && blockNum > 0\\)' "
                      "\\(XMatrixSegment\\.cpp line [0-9]+\\): Illegal matrix or block size!\n$";
    EXPECT_EXIT(SegmentTensor2D(4, 4, 0, table), ::testing::ExitedWithCode(1), msg);
    EXPECT_EXIT(SegmentTensor2D(-1, 4, 2, table), ::testing::ExitedWithCode(1), msg);
    EXPECT_EXIT(SegmentTensor2DInRows(4, 4, 0, table), ::testing::ExitedWithCode(1), msg);
    XPRunner runner;
    runner.Init(2);
    EXPECT_EXIT(RunParallel2D(&runner, table, 1 << 30, -100000, 100, 0), ::testing::ExitedWithCode(1), msg);
}

namespace {

/* what the jobs of one RunParallel2D call saw */
struct Seen {
    pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
    std::vector<Block> blocks;
    int onCaller = 0;
    pthread_t caller = pthread_self();
};

/* job: adds one to each cell of its block in a grid; arguments after the block: the grid,
   its column count and the record of what the jobs saw */
void MarkBlock(XList* args)
{
    ASSERT_EQ(7, args->count);
    const Block b = {*static_cast<int*>(args->GetItem(0)), *static_cast<int*>(args->GetItem(1)),
                     *static_cast<int*>(args->GetItem(2)), *static_cast<int*>(args->GetItem(3))};
    int* grid = static_cast<int*>(args->GetItem(4));
    const int cols = *static_cast<int*>(args->GetItem(5));
    Seen* seen = static_cast<Seen*>(args->GetItem(6));

    for (int r = b[0]; r <= b[2]; r++)
        for (int c = b[1]; c <= b[3]; c++)
            grid[r * cols + c] += 1;

    pthread_mutex_lock(&seen->mutex);
    seen->blocks.push_back(b);
    seen->onCaller += pthread_equal(seen->caller, pthread_self()) ? 1 : 0;
    pthread_mutex_unlock(&seen->mutex);
}

/* runs MarkBlock over rows x cols; every cell must be marked exactly once */
Seen RunMarks(XPRunner* runner, int opNum, int rows, int cols)
{
    std::vector<int> grid((size_t)rows * cols, 0);
    Seen seen;
    RunParallel2D(runner, reinterpret_cast<void*>(MarkBlock), opNum, rows, cols, 3, (void*)grid.data(),
                  (void*)&cols, (void*)&seen);
    for (size_t i = 0; i < grid.size(); i++)
        EXPECT_EQ(1, grid[i]) << "cell " << i;
    return seen;
}

} // namespace

TEST(RunParallel2D, WithoutARunnerOneJobRunsInlineOverTheWholeOutput)
{
    const Seen seen = RunMarks(nullptr, 1 << 30, 30, 40);
    EXPECT_EQ((std::vector<Block>{{0, 0, 29, 39}}), seen.blocks);
    EXPECT_EQ(1, seen.onCaller);
}

TEST(RunParallel2D, ARunnerRunsOneJobPerBlockOnItsWorkers)
{
    XPRunner runner;
    runner.Init(4);

    /* 200 x 300 = 60000 elements: min(4, 60000 / 4096) = 4 jobs */
    Seen seen = RunMarks(&runner, 4 * 4096, 200, 300);
    std::sort(seen.blocks.begin(), seen.blocks.end());
    std::vector<Block> want = Segment(200, 300, 4);
    std::sort(want.begin(), want.end());
    EXPECT_EQ(want, seen.blocks);
    EXPECT_EQ(4u, seen.blocks.size());
    EXPECT_EQ(0, seen.onCaller);

    /* 100 x 100 in 2 jobs */
    seen = RunMarks(&runner, 1 << 20, 100, 100);
    EXPECT_EQ(2u, seen.blocks.size());
    EXPECT_EQ(0, seen.onCaller);
}

TEST(RunParallel2D, SmallWorkOrNoWorkersRunsInline)
{
    XPRunner runner;
    runner.Init(4);
    XPRunner bare; /* never initialised: no workers */
    XPRunner none;
    none.Init(0);

    const struct {
        XPRunner* runner;
        int opNum, rows, cols;
    } cases[] = {
        {&runner, 1 << 20, 10, 10},        /* output smaller than one job: no job from the runner */
        {&runner, 4 * 4096 - 1, 200, 300}, /* work below the runner's threshold */
        {&bare, 1 << 20, 200, 300},
        {&none, 1 << 20, 200, 300},
    };
    for (const auto& c : cases) {
        const Seen seen = RunMarks(c.runner, c.opNum, c.rows, c.cols);
        EXPECT_EQ((std::vector<Block>{{0, 0, c.rows - 1, c.cols - 1}}), seen.blocks);
        EXPECT_EQ(1, seen.onCaller);
    }
}

TEST(RunParallel2D, AnEmptyOutputRunsNothing)
{
    XPRunner runner;
    runner.Init(2);
    EXPECT_TRUE(RunMarks(&runner, 1 << 20, 0, 10).blocks.empty());
    EXPECT_TRUE(RunMarks(nullptr, 1 << 20, 10, 0).blocks.empty());
}

/* without accelerators the flushes leave the tensors, the list and the pool as they are */
TEST(RunParallel2D, FlushesLeaveTensorsListsAndPoolsAlone)
{
    XTensor* t = NewTensor2D(2, 2);
    const float values[4] = {1, -2, 3.5F, 4};
    t->SetData(values, 4);
    void* data = t->data;
    XMem pool(-1, MEM_POOL_INDEXED, 1 << 12, 1, 0);
    XList list(2);
    list.Add(t);

    GPUToCPUFlush(t);
    CPUToGPUFlush(&list, 0, &pool);
    GPUToCPUFlush(nullptr);
    CPUToGPUFlush(nullptr, 0, nullptr);

    EXPECT_EQ(data, t->data);
    EXPECT_TRUE(t->CheckData(values, 4));
    EXPECT_EQ(-1, t->devID);
    EXPECT_EQ(nullptr, t->mem);
    ASSERT_EQ(1, list.count);
    EXPECT_EQ(t, list.GetItem(0));
    EXPECT_EQ(nullptr, pool.blocks[0].mem); /* the pool never made its block */
    DelTensor(t);
}
