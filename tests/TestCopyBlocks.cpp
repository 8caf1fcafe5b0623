/*
 * Checks the block and row copies against plain loops written out in the tests, over random sizes
 * drawn from fixed seeds. The block copies take sizes in bytes and move blocks by index lists,
 * while the grid copies rearrange blocks inside each grid and need a memory pool for scratch
 * space. Expected results are built first or by a separate naive function, so no copy is checked
 * against itself. The remaining tests reach the checks that end the process: devices other than
 * the CPU, a missing pool, unmatched shapes and illegal block counts.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "support/Tensors.h"
#include "tensor/XMem.h"
#include "tensor/core/math/Unary.h"
#include "tensor/core/movement/CopyBlocks.h"
#include "tensor/core/movement/CopyBlocksInGrid.h"
#include "tensor/core/movement/CopyBlocksOnSite.h"
#include "tensor/core/movement/CopyData2D.h"
#include "tensor/core/movement/CopyInGrid.h"

using namespace vek;

namespace {

/* bytes 0, 1, 2, ... (wrapping) */
std::vector<unsigned char> Ramp(size_t n)
{
    // Element i is i * 7 + 1 modulo 256, so the sequence runs 1, 8, 15 and so on. As 7 is odd, no
    // value recurs within 256 elements, which makes a misplaced block visible.
    std::vector<unsigned char> v(n);
    for (size_t i = 0; i < n; i++)
        v[i] = (unsigned char)(i * 7 + 1);
    return v;
}

/* a permutation of 0 .. n - 1 */
std::vector<int> Permutation(int n, std::mt19937& rng)
{
    // Used as a target list, a permutation writes each block exactly once, so the result does not
    // depend on the order in which blocks are copied.
    std::vector<int> p(n);
    for (int i = 0; i < n; i++)
        p[i] = i;
    std::shuffle(p.begin(), p.end(), rng);
    return p;
}

} // namespace

TEST(CopyBlocks, OnSiteMovesWordsAndPairsOfWords)
{
    int source[6] = {10, 11, 12, 13, 14, 15};
    int target[6] = {0, 0, 0, 0, 0, 0};
    int blocks[3] = {2, 0, 1};

    // The block size is in bytes, so 4 moves single ints: block i of the source lands in slot
    // blocks[i], which puts 10 in slot 2, 11 in slot 0 and 12 in slot 1.
    _CopyBlocksOnSite(source, 4, 3, target, blocks, -1);
    EXPECT_EQ(target[2], 10);
    EXPECT_EQ(target[0], 11);
    EXPECT_EQ(target[1], 12);

    // With 8 bytes a block is a pair of ints: (10, 11) goes to slot 2, (12, 13) to slot 0 and (14,
    // 15) to slot 1. All six ints of the target are overwritten, so nothing from the first call
    // remains.
    _CopyBlocksOnSite(source, 8, 3, target, blocks, -1);
    const int pairs[6] = {12, 13, 14, 15, 10, 11};
    EXPECT_EQ(std::memcmp(target, pairs, sizeof(pairs)), 0);
}

/* random block sizes (4 bytes among them) and index lists against a byte loop */
TEST(CopyBlocks, AllFormsMatchAByteLoop)
{
    std::mt19937 rng(11);
    const int blockSizes[] = {1, 3, 4, 8, 12, 100};
    for (int blockSize : blockSizes) {
        const int blockNum = 1 + (int)(rng() % 40);
        const std::vector<unsigned char> source = Ramp((size_t)blockSize * blockNum);
        const std::vector<int> sourceBlocks = Permutation(blockNum, rng);
        const std::vector<int> targetBlocks = Permutation(blockNum, rng);

        std::vector<unsigned char> expectListed(source.size(), 0), expectOnSite(source.size(), 0);
        for (int i = 0; i < blockNum; i++) {
            for (int k = 0; k < blockSize; k++) {
                // The listed form picks its source block from sourceBlocks, while the other two
                // forms read source block i itself; all of them scatter to targetBlocks[i].
                expectListed[(size_t)targetBlocks[i] * blockSize + k] =
                    source[(size_t)sourceBlocks[i] * blockSize + k];
                expectOnSite[(size_t)targetBlocks[i] * blockSize + k] = source[(size_t)i * blockSize + k];
            }
        }

        std::vector<unsigned char> listed(source.size(), 0), consecutive(source.size(), 0),
            onSite(source.size(), 0);
        std::vector<unsigned char> src = source;
        std::vector<int> sb = sourceBlocks, tb = targetBlocks;
        // The two _CopyBlocks overloads differ only in the source index list. NULL passes no pool
        // and -1 selects the CPU.
        _CopyBlocks(src.data(), blockSize, sb.data(), blockNum, listed.data(), tb.data(), NULL, -1);
        _CopyBlocks(src.data(), blockSize, blockNum, consecutive.data(), tb.data(), NULL, -1);
        _CopyBlocksOnSite(src.data(), blockSize, blockNum, onSite.data(), tb.data(), -1);
        EXPECT_EQ(listed, expectListed) << "block size " << blockSize;
        EXPECT_EQ(consecutive, expectOnSite) << "block size " << blockSize;
        EXPECT_EQ(onSite, expectOnSite) << "block size " << blockSize;
    }
}

TEST(CopyBlocks, DevicesOtherThanTheCPUStop)
{
    char s[8] = {0}, t[8] = {0};
    int blocks[1] = {0};
    XMem devicePool;
    devicePool.devID = 0;
    const char* message = "Plesae specify USE_CUDA and recompile the code!";
    EXPECT_EXIT(_CopyBlocks(s, 4, blocks, 1, t, blocks, NULL, 0), ::testing::ExitedWithCode(1),
                "'\\(devID < 0\\)' \\(CopyBlocks.cpp line [0-9]+\\): Plesae");
    // The device argument is the CPU here, so it is the pool's device 0 that stops the call.
    EXPECT_EXIT(_CopyBlocks(s, 4, blocks, 1, t, blocks, &devicePool, -1), ::testing::ExitedWithCode(1),
                message);
    EXPECT_EXIT(_CopyBlocks(s, 4, 1, t, blocks, NULL, 2), ::testing::ExitedWithCode(1),
                "CopyBlocks.cpp line [0-9]+\\): Plesae");
    EXPECT_EXIT(_CopyBlocksOnSite(s, 4, 1, t, blocks, 1), ::testing::ExitedWithCode(1),
                "CopyBlocksOnSite.cpp line [0-9]+\\): Plesae");
    // The device id was only set by hand, so it is put back before the pool is destroyed.
    devicePool.devID = -1;
}

/* ---- grid copies ---------------------------------------------------------------- */

class GridCopy : public ::testing::Test {
  protected:
    // GoogleTest builds a new fixture for each test, so the scratch use checked through bufUsed
    // starts afresh every time.
    XMem pool{-1, MEM_POOL_LINEAR, 1 << 16, 1, 1 << 16};
};

/* target block j of every grid = source block index[g * blockNum + j], zeros out of range */
std::vector<int> NaiveGrid(const std::vector<int>& s, int blockSize, int blockNum, int gridNum,
                           const std::vector<int>& index)
{
    std::vector<int> t(s.size(), 0);
    for (int g = 0; g < gridNum; g++) {
        for (int j = 0; j < blockNum; j++) {
            // An index counts blocks within its own grid. With 3 blocks per grid, entry 2 at g =
            // 1, j = 0 copies source block 5 to target block 3.
            const int v = index[(size_t)g * blockNum + j];
            for (int k = 0; k < blockSize; k++) {
                const size_t to = ((size_t)g * blockNum + j) * blockSize + k;
                t[to] = v >= 0 && v < blockNum ? s[((size_t)g * blockNum + v) * blockSize + k] : 0;
            }
        }
    }
    return t;
}

TEST_F(GridCopy, PermutesGathersAndZeroesOutOfRangeEntries)
{
    std::mt19937 rng(3);
    for (int round = 0; round < 20; round++) {
        const int blockSize = 1 + (int)(rng() % 5);
        const int blockNum = 1 + (int)(rng() % 6);
        const int gridNum = 1 + (int)(rng() % 4);
        std::vector<int> s((size_t)blockSize * blockNum * gridNum);
        // Values start at 1, so a copied element can never pass for one that was zeroed.
        for (size_t i = 0; i < s.size(); i++)
            s[i] = (int)i + 1;
        std::vector<int> index((size_t)blockNum * gridNum);
        // The remainder lies in 0 to blockNum + 1, and taking 1 away gives -1 to blockNum. Entries
        // may repeat, so one source block can be gathered several times.
        for (int& v : index)
            v = (int)(rng() % (blockNum + 2)) - 1; /* -1 and blockNum are out of range */

        /* the target starts with bytes that must not survive */
        std::vector<int> t(s.size(), 0x5a5a5a5a);
        // blockSize counts ints here, not bytes as in _CopyBlocks; the 4 after the index list is
        // the size of one item.
        _CopyBlocksInGrid(s.data(), blockSize, blockNum, gridNum, t.data(), index.data(), 4, false, &pool);
        EXPECT_EQ(t, NaiveGrid(s, blockSize, blockNum, gridNum, index)) << "round " << round;

        /* in place: every grid is gathered before it is written back */
        std::vector<int> inPlace = s;
        // Copying block by block would fail in place: with indices 1, 0 the first copy overwrites
        // block 0 before the second one reads it.
        _CopyBlocksInGrid(inPlace.data(), blockSize, blockNum, gridNum, inPlace.data(), index.data(), 4,
                          false, &pool);
        EXPECT_EQ(inPlace, NaiveGrid(s, blockSize, blockNum, gridNum, index)) << "round " << round;
        /* the scratch piece went back: at most the alignment padding before it stays */
        EXPECT_LT(pool.bufUsed, 256U);
    }
}

TEST_F(GridCopy, TensorFormUsesSlicesOfTheBlockDimension)
{
    /* 2 x 6 x 2 floats, blocks are the slices of dimension 1 (2 floats), grids of 3 blocks */
    const int dims[3] = {2, 6, 2};
    support::TensorScope keep;
    XTensor* s = keep(NewTensor(3, dims, X_FLOAT, 1.0F, -1, &pool));
    XTensor* t = keep(NewTensor(3, dims, X_FLOAT, 1.0F, -1, &pool));
    std::vector<int> values(24);
    for (int i = 0; i < 24; i++)
        values[i] = i;
    // The ints are stored as raw bytes in float tensors. The copy only moves bits, so they can be
    // read back unchanged as ints.
    std::memcpy(s->data, values.data(), sizeof(int) * 24);
    // Dimension 1 holds 6 slices, hence two grids of 3 for each of the 2 outer entries: 4 grids
    // and 12 indices. The first grid, 2, 0, 1, turns the pairs (0, 1), (2, 3), (4, 5) into (4, 5),
    // (0, 1), (2, 3).
    std::vector<int> index = {2, 0, 1, 1, 1, 0, 0, 2, 2, 2, 1, 0};

    _CopyInGrid(s, t, index.data(), 1, 3);
    std::vector<int> got(24);
    std::memcpy(got.data(), t->data, sizeof(int) * 24);
    EXPECT_EQ(got, NaiveGrid(values, 2, 3, 4, index));
}

TEST_F(GridCopy, Failures)
{
    int s[4] = {0}, t[4] = {0}, index[2] = {0, 1};
    XMem devicePool;
    devicePool.devID = 0;
    EXPECT_EXIT(_CopyBlocksInGrid(s, 1, 2, 1, t, index, 2, false, &pool), ::testing::ExitedWithCode(1),
                "CopyBlocksInGrid.cpp line [0-9]+\\): TODO!");
    EXPECT_EXIT(_CopyBlocksInGrid(s, 1, 2, 1, t, index, 4, false, NULL), ::testing::ExitedWithCode(1),
                "'\\(myMem != NULL\\)' \\(CopyBlocksInGrid.cpp line [0-9]+\\): TODO!");
    EXPECT_EXIT(_CopyBlocksInGrid(s, 1, 2, 1, t, index, 4, false, &devicePool), ::testing::ExitedWithCode(1),
                "Plesae specify USE_CUDA and recompile the code!");
    devicePool.devID = -1;

    // Both shapes hold 8 elements, so the mismatch reported below comes from the shape and not
    // from the element count.
    const int dims[2] = {2, 4};
    const int other[2] = {4, 2};
    support::TensorScope keep;
    XTensor* a = keep(NewTensor(2, dims, X_FLOAT, 1.0F, -1, &pool));
    XTensor* b = keep(NewTensor(2, other, X_FLOAT, 1.0F, -1, &pool));
    XTensor* heap = keep(NewTensor(2, dims));
    int grid[8] = {0};
    EXPECT_EXIT(_CopyInGrid(a, b, grid, 1, 2), ::testing::ExitedWithCode(1),
                "CopyInGrid.cpp .*Unmatched tensors!");
    EXPECT_EXIT(_CopyInGrid(a, a, grid, 0, 3), ::testing::ExitedWithCode(1), "Illegal block number!");
    EXPECT_EXIT(_CopyInGrid(a, a, grid, 1, 0), ::testing::ExitedWithCode(1), "Illegal block number!");
    EXPECT_EXIT(_CopyInGrid(a, a, grid, 2, 1), ::testing::ExitedWithCode(1),
                "A too larget dimension specified!");
    EXPECT_EXIT(_CopyInGrid(heap, heap, grid, 1, 2), ::testing::ExitedWithCode(1), "TODO!");
}

TEST(CopyData2D, CopiesRowsOfEveryBufferPair)
{
    /* two buffers of 3 rows, 2 bytes of each row copied, pitches 4 and 3 */
    std::vector<unsigned char> s0 = Ramp(12), s1 = Ramp(24);
    std::vector<unsigned char> t0(9, 0), t1(9, 0);
    // The second source starts 12 bytes into a longer ramp, so the two buffers hold different
    // bytes and mixing up the pairs would show.
    void* sources[2] = {s0.data(), s1.data() + 12};
    void* targets[2] = {t0.data(), t1.data()};
    _CopyData2D(sources, 4, targets, 3, 2, 2, 3, NULL);
    for (int r = 0; r < 3; r++) {
        for (int k = 0; k < 3; k++) {
            // Source rows start at bytes 0, 4 and 8, target rows at 0, 3 and 6. The third byte of
            // each target row lies outside the copied width and must keep its initial zero.
            EXPECT_EQ(t0[r * 3 + k], k < 2 ? s0[r * 4 + k] : 0);
            EXPECT_EQ(t1[r * 3 + k], k < 2 ? s1[12 + r * 4 + k] : 0);
        }
    }
}
