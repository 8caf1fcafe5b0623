/*
 * Checks gathering, the copying of chosen rows or slices of a tensor into another, by comparing it
 * with plain loops or with results worked out by hand. The tests go from the direct calls, with an
 * index tensor or an int array, to the form that returns a tensor with its graph edges, and also
 * call the index range check and the raw row copy directly. Comparisons are exact because a gather
 * moves elements and does no arithmetic on them. A rejected call runs inside EXPECT_EXIT, in a
 * child process, so the parent's tensors stay usable afterwards and each test still has to release
 * them with DelTensor.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <random>
#include <vector>

#include "IndexTestUtil.h"
#include "OpTestUtil.h"
#include "PlovikTensor.h"
#include "tensor/core/utilities/IndexRange.h"

using namespace vek;
using namespace optest;
using namespace indextest;

// Builds the expected output with a scalar loop that treats the source as a matrix whose row
// length is its last dimension, whatever its order. For shape (2, 3, 4) there are 6 rows of 4, so
// index 5 picks elements 20 to 23, which hold 21 to 24.
TEST(Gather, PicksRowsByATensorIndexAgainstAReference)
{
    // A source shape and the rows to pick from it; the output always has index.size() rows, so
    // repeated indices may make it larger than the source.
    struct RowCase {
        std::vector<int> shape;
        std::vector<int> index;
    };
    const RowCase cases[] = {
        {{3, 2}, {2, 0, 2}},       /* ((1, 2), (3, 4), (5, 6)) gives rows 2, 0, 2 */
        {{4, 3}, {3, 3, 3, 0, 1}}, /* more rows out than in */
        {{2, 3, 4}, {5, 0, 2, 5}}, /* rows of the last size across the first dimension */
        {{6}, {0, 0}},             /* order 1: the one row */
        /* rows of 148 and 4400 bytes: the vector path with a tail, and rows past the prefetched part */
        {{5, 37}, {4, 0, 4, 2, 1, 3, 3, 0, 2, 4, 1, 1, 0, 2, 4, 3, 2, 0, 1, 4, 2, 3, 0, 0, 1, 4, 2}},
        {{3, 1100}, {2, 0, 2, 1, 1}},
    };
    for (const RowCase& c : cases) {
        std::vector<float> values;
        size_t num = 1;
        for (int size : c.shape)
            num *= size;
        // Each element gets a different value, so a row taken from the wrong place cannot compare
        // equal by chance.
        for (size_t i = 0; i < num; i++)
            values.push_back((float)i + 1);
        const int rowLength = c.shape.back();
        std::vector<float> expected;
        for (int r : c.index) {
            for (int e = 0; e < rowLength; e++)
                expected.push_back(values[(size_t)r * rowLength + e]);
        }
        XTensor* s = Make(c.shape, values);
        XTensor* t = Make({(int)c.index.size(), rowLength});
        XTensor* index = MakeInts({(int)c.index.size()}, c.index);
        _Gather(s, t, index);
        EXPECT_EQ(expected, Values(*t)) << "order " << c.shape.size();
        DelTensor(s);
        DelTensor(t);
        DelTensor(index);
    }
}

// The value 2147483647 has no exact float representation, so a copy that converted through float
// would change it. Index (1, 1) picks the middle row twice.
TEST(Gather, MovesElementsOfOtherTypesAsBytes)
{
    XTensor* s = MakeInts({3, 2}, {1, -2, 2147483647, 4, -5, 6});
    XTensor* t = MakeInts({2, 2});
    XTensor* index = MakeInts({2}, {1, 1});
    _Gather(s, t, index);
    EXPECT_EQ((std::vector<int>{2147483647, 4, 2147483647, 4}), Ints(*t));
    DelTensor(s);
    DelTensor(t);
    DelTensor(index);
}

// Every rejected call differs from a valid one in one argument, so the message expected belongs to
// that argument's check. The valid shapes are a 3 x 2 source, three indices and a 3 x 2 output.
TEST(Gather, EveryIndexAndTheOutputSizeAreChecked)
{
    XTensor* s = Make({3, 2});
    XTensor* t = Make({3, 2});
    XTensor* ints = MakeInts({3, 2});
    XTensor* small = Make({2, 2});
    XTensor* floatIndex = Make({3});
    const auto dies = ::testing::ExitedWithCode(1);
    // With 3 rows the valid indices are 0 to 2, so 3 and -1 are the nearest values outside. The
    // bad one sits between two good ones, so testing just the first or last index would not find
    // it.
    for (int bad : {3, -1}) {
        XTensor* index = MakeInts({3}, {0, bad, 1});
        EXPECT_EXIT(
            _Gather(s, t, index), dies,
            CheckError("IndicesInRange(ip, num, 0, GetRowNum(s))", "Gather.cpp", "Index is out of scope!"));
        DelTensor(index);
    }
    XTensor* index = MakeInts({3}, {0, 1, 2});
    // Three indices times a row length of 2 need 6 elements, and the 2 x 2 output has 4.
    EXPECT_EXIT(_Gather(s, small, index), dies,
                CheckError("((long long)num * rowLength == t->unitNum)", "Gather.cpp", "Unmatched tensors!"));
    EXPECT_EXIT(_Gather(NULL, t, index), dies, "Invalid tensors!");
    EXPECT_EXIT(_Gather(s, t, NULL), dies, "Invalid index tensors!");
    EXPECT_EXIT(_Gather(s, t, floatIndex), dies, "The index tensor must be in X_INT!");
    // The check expected below fails just when data is NULL while unitNum is not 0; the negative
    // size gives a header in that state. An index with no data and no elements would pass this
    // check.
    const int headerSize[1] = {-3};
    XTensor* noData = NewTensor(1, headerSize, X_INT);
    EXPECT_EXIT(
        _Gather(s, t, noData), dies,
        CheckError("(index->data != NULL || index->unitNum == 0)", "Gather.cpp", "Invalid index tensors!"));
    DelTensor(noData);
    int dims[2] = {3, 2};
    // The element count matches the source here, 6 on both sides, so what stops the call is the
    // element size, 8 bytes against 4.
    XTensor* doubles = NewTensor(2, dims, X_DOUBLE);
    EXPECT_EXIT(_Gather(s, doubles, index), dies,
                CheckError("(s->unitSize == t->unitSize)", "Gather.cpp", "Unmatched tensors!"));
    /* int and float rows are the same size: they move as bytes */
    _Gather(s, ints, index);
    for (XTensor* x : {s, t, ints, small, floatIndex, index, doubles})
        DelTensor(x);
}

/* The range check of the gather and of the other indexed operations, against a plain loop: bounds at
   and past the ends of the int range, an empty range, and one stray index placed at each edge of the
   check's blocks of 256 and at the end of runs that are and are not whole blocks. */
TEST(Gather, IndexRangeCheckAgreesWithAPlainLoop)
{
    // The range is half open, [low, high), and is compared in long long because some bounds lie
    // outside int. An empty list passes for any range, even an empty or reversed one such as [7,
    // 3).
    const auto plain = [](const std::vector<int>& v, long long low, long long high) {
        for (int x : v) {
            if (x < low || x >= high)
                return false;
        }
        return true;
    };
    const long long bounds[][2] = {{0, 1000},
                                   {-5, 5},
                                   {0, 0},
                                   {7, 3},
                                   {(long long)INT_MIN - 10, (long long)INT_MAX + 10},
                                   {INT_MIN, INT_MAX},
                                   {(long long)INT_MAX + 1, (long long)INT_MAX + 5},
                                   {(long long)INT_MIN - 5, INT_MIN}};
    // -1 and 1000 lie just outside [0, 1000), and -6 and 5 just outside [-5, 5). INT_MAX is
    // outside [INT_MIN, INT_MAX) because the upper bound is excluded, but inside the range that
    // reaches past both ends.
    const int strays[] = {-1, 1000, 5, -6, INT_MIN, INT_MAX};
    for (int num : {0, 1, 255, 256, 257, 600, 1024}) {
        for (int at : {0, 1, 254, 255, 256, 257, 511, 512, num - 1}) {
            for (int stray : strays) {
                std::vector<int> v(num > 0 ? num : 0);
                // The filler values 0 to 4 lie inside both [0, 1000) and [-5, 5), so for those
                // ranges the stray alone decides the answer.
                for (int i = 0; i < num; i++)
                    v[i] = i % 5;
                // Positions past the end, and num - 1 when num is 0, place no stray; those rounds
                // test a run made of filler alone.
                if (at >= 0 && at < num)
                    v[at] = stray;
                for (const auto& b : bounds) {
                    EXPECT_EQ(plain(v, b[0], b[1]), IndicesInRange(v.data(), num, b[0], b[1]))
                        << num << " indices, " << stray << " at " << at << ", [" << b[0] << ", " << b[1]
                        << ")";
                }
            }
        }
    }
}

// The output has the source's shape except along dim, where its size is the number of indices.
// Each output position is mapped back to its source by replacing the coordinate along dim: with
// dim 1 and index (3, 3, 0), output (1, 2, 1) reads source (1, 0, 1).
TEST(Gather, PicksSlicesAlongEachDimensionByAnArrayAgainstAReference)
{
    const std::vector<int> shape = {3, 4, 2};
    std::vector<float> values(24);
    for (int i = 0; i < 24; i++)
        values[i] = (float)i - 5.5F;
    struct SliceCase {
        int dim;
        std::vector<int> index;
    };
    const SliceCase cases[] = {
        {0, {2, 0, 2, 1}},
        {1, {3, 3, 0}},
        {1, {1}},
        {2, {1, 0, 1}},
    };
    for (const SliceCase& c : cases) {
        std::vector<int> outShape = shape;
        outShape[c.dim] = (int)c.index.size();
        std::vector<float> expected;
        // The values are appended as positions are visited, so the visiting order has to be the
        // storage order of the output for the comparison below to hold.
        ForEachPosition(outShape, [&](const std::vector<int>& p) {
            std::vector<int> q = p;
            q[c.dim] = c.index[p[c.dim]];
            expected.push_back(values[Offset(shape, q)]);
        });
        XTensor* s = Make(shape, values);
        XTensor* t = Make(outShape);
        // The cases are const, so a copy provides a writable int pointer for the call.
        std::vector<int> index = c.index;
        _Gather(s, t, c.dim, index.data(), (int)index.size());
        EXPECT_EQ(expected, Values(*t)) << "dim " << c.dim;
        DelTensor(s);
        DelTensor(t);
    }
}

// Picking columns 2 and 0 of the rows (1, 2, 3) and (4, 5, 6) gives (3, 1) and (6, 4). The
// rejected calls then use an index one past the last column, a negative index, an index count of 1
// for an output with 2 columns, and dimension 2 of a matrix, whose dimensions are 0 and 1.
TEST(Gather, ArrayFormChecksIndicesAndTheOutputSize)
{
    XTensor* s = Make({2, 3}, {1, 2, 3, 4, 5, 6});
    XTensor* t = Make({2, 2});
    int columns[2] = {2, 0};
    _Gather(s, t, 1, columns, 2);
    EXPECT_EQ((std::vector<float>{3, 1, 6, 4}), Values(*t));

    const auto dies = ::testing::ExitedWithCode(1);
    int outside[2] = {0, 3};
    int negative[2] = {-1, 0};
    EXPECT_EXIT(_Gather(s, t, 1, outside, 2), dies, "Index is out of scope!");
    EXPECT_EXIT(_Gather(s, t, 1, negative, 2), dies, "Index is out of scope!");
    EXPECT_EXIT(_Gather(s, t, 1, columns, 1), dies,
                CheckError("(t->dimSize[dim] == indexSize)", "Gather.cpp", "Unmatched dimensions"));
    EXPECT_EXIT(_Gather(s, t, 2, columns, 2), dies, "A too larget dimension specified!");
    DelTensor(s);
    DelTensor(t);
}

// Row r of the table holds 3r, 3r + 1 and 3r + 2, so the picked rows can be read off the values. A
// one-dimensional index gives a single gather edge; a 2 x 2 index gathers a 4 x 3 matrix first and
// reshapes it to 2 x 2 x 3, which leaves two edges to follow.
TEST(Gather, GraphFormRecordsGatherAndReshapesForAnIndexOfHigherOrder)
{
    std::vector<float> table(12);
    for (int i = 0; i < 12; i++)
        table[i] = (float)i;
    XTensor* s = Make({4, 3}, table);

    XTensor* line = MakeInts({3}, {3, 0, 3});
    XTensor rows = Gather(*s, *line);
    ASSERT_EQ(2, rows.order);
    EXPECT_EQ(3, rows.dimSize[0]);
    EXPECT_EQ(3, rows.dimSize[1]);
    EXPECT_EQ((std::vector<float>{9, 10, 11, 0, 1, 2, 9, 10, 11}), Values(rows));
    ExpectEdge(rows, M_GATHER, {s, line}, 0);

    XTensor* grid = MakeInts({2, 2}, {1, 2, 2, 0});
    XTensor shaped;
    {
        XTensor result = Gather(*s, *grid);
        ASSERT_EQ(3, result.order);
        EXPECT_EQ(2, result.dimSize[0]);
        EXPECT_EQ(2, result.dimSize[1]);
        EXPECT_EQ(3, result.dimSize[2]);
        EXPECT_EQ((std::vector<float>{3, 4, 5, 6, 7, 8, 6, 7, 8, 0, 1, 2}), Values(result));
        EXPECT_FALSE(result.isTemporary);
        EXPECT_EQ(S_RESHAPE, result.income.typeID);
        ASSERT_EQ(1, result.income.tailNum);
        /* the gathered matrix stays in the graph, temporary, with the gather's edge */
        const XTensor* g = result.income.tails[0];
        EXPECT_TRUE(g->isTemporary);
        EXPECT_EQ(4, g->dimSize[0]);
        EXPECT_EQ(3, g->dimSize[1]);
        EXPECT_EQ(M_GATHER, g->income.typeID);
        ASSERT_EQ(2, g->income.tailNum);
        EXPECT_EQ(s, g->income.tails[0]);
        EXPECT_EQ(grid, g->income.tails[1]);
        XLink::CheckNetwork(&result);
        // The result is assigned to a tensor that outlives this block, so the network check after
        // the block sees the graph once result itself has been destroyed.
        shaped = result;
    }
    XLink::CheckNetwork(&shaped);

    XTensor* cube = Make({2, 2, 3});
    EXPECT_EXIT(Gather(*cube, *line), ::testing::ExitedWithCode(1),
                CheckError("(s.order == 2)", "Gather.cpp", "The order of the input tensor must be 2!"));
    for (XTensor* t : {s, line, grid, cube})
        DelTensor(t);
}

/* The row copy against the plain loop, byte for byte, on random bytes: row lengths around the cache line
   and the prefetched part, index counts on both sides of the rows asked for ahead, repeated and scattered
   indices, rows at odd addresses; the byte past the output stays untouched, and an output overlapping
   the source takes the plain loop's result. */
TEST(Gather, GatherRowsEqualsThePlainLoop)
{
    if (!GatherHasAVX2())
        GTEST_SKIP() << "this processor has no AVX2: the gather runs the plain path only";
    // The fixed seed makes the bytes and indices the same on each run, so a reported mismatch can
    // be reproduced.
    std::mt19937 rng(5);
    for (size_t rowBytes : {1, 4, 63, 64, 65, 100, 256, 1024, 2048, 4100}) {
        for (int num : {0, 1, 3, 40, 300}) {
            const int rows = 17;
            std::vector<unsigned char> table(rowBytes * rows + 1);
            for (unsigned char& b : table)
                b = (unsigned char)rng();
            std::vector<int> index(num);
            for (int& i : index)
                i = (int)(rng() % rows);
            // One extra byte lies on each side of the output, which starts at offset 1. Both
            // vectors begin as 0xA5 throughout, so comparing them whole also catches a write just
            // before or after the rows; with num 0 just these two bytes remain.
            const size_t out = rowBytes * num + 2;
            std::vector<unsigned char> want(out, 0xA5), got(out, 0xA5);
            const char* s = reinterpret_cast<const char*>(table.data()) + 1;
            GatherRowsReference(s, reinterpret_cast<char*>(want.data()) + 1, index.data(), num, rowBytes);
            GatherRows(s, rowBytes * rows, reinterpret_cast<char*>(got.data()) + 1, index.data(), num,
                       rowBytes);
            ASSERT_EQ(want, got) << "row bytes " << rowBytes << " num " << num;
        }
    }
    /* the output starts one row into the source: each row copied lands on a later row read */
    const size_t rowBytes = 96;
    std::vector<unsigned char> want(rowBytes * 8);
    for (unsigned char& b : want)
        b = (unsigned char)rng();
    // This copy has to be taken before the reference runs, because both calls overwrite their own
    // source buffer.
    std::vector<unsigned char> got = want;
    // Output row i is buffer row i + 1, so rows 1 to 5 end up holding the old rows 2, 3, 0, 4 and
    // 6. The order matters: row 2 has to be copied to row 1 before the next step overwrites it
    // with row 3.
    const int index[5] = {2, 3, 0, 4, 6};
    GatherRowsReference(reinterpret_cast<const char*>(want.data()),
                        reinterpret_cast<char*>(want.data()) + rowBytes, index, 5, rowBytes);
    GatherRows(reinterpret_cast<const char*>(got.data()), rowBytes * 8,
               reinterpret_cast<char*>(got.data()) + rowBytes, index, 5, rowBytes);
    // The whole buffer is compared, so rows 0, 6 and 7, which lie outside the output, must also be
    // unchanged.
    EXPECT_EQ(want, got);
}
