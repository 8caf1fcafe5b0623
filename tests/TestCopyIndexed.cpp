/*
 * Tests the copy of selected slices along one dimension, where each pair of source and target
 * index moves a run of copyNum neighbouring slices. The same copy is reached with plain index
 * arrays or index tensors, and either into a given target or as a graph form that makes its own
 * result. Hand-worked answers fix the meaning, and random cases are then compared byte for byte
 * with a naive loop. The remaining tests look at what the edges record, how long their index
 * copies live, and which check stops each bad call.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "PlovikTensor.h"
#include "support/Tensors.h"

using namespace vek;

namespace {

/* the common 3 x 2 x 3 source of the hand-worked cases */
const float sourceValues[18] = {0, -1, 2, 2, 1, 3, 1, 2, 4, 3, 1, 2, -1, 3, 2, 1, -1, 0};

// The tensor is new and belongs to the caller, who hands it to a TensorScope or deletes it.
XTensor* NewIndex(const std::vector<int>& values)
{
    XTensor* t = NewTensor1D((int)values.size(), X_INT);
    t->SetData(values.data(), (int)values.size());
    return t;
}

// Comparing bytes rather than values matters for the random test: its data may form NaNs, which
// are unequal to themselves even after a perfect copy.
std::vector<unsigned char> Bytes(const XTensor& t)
{
    const unsigned char* p = static_cast<const unsigned char*>(t.data);
    return std::vector<unsigned char>(p, p + (size_t)t.unitNum * t.unitSize);
}

/* the copy written out as loops over the definition: for every outer block b, index i
 * and k < copyNum, slice srcIndex[i] + k of s goes to slice tgtIndex[i] + k of t */
void NaiveCopyIndexed(const XTensor& s, std::vector<unsigned char>& t, const int* tDims, int dim,
                      const std::vector<int>& srcIndex, const std::vector<int>& tgtIndex, int copyNum)
{
    // outer counts the blocks before dim and stride the elements in one slice behind it. For a 3 x
    // 2 x 3 source, dimension 1 gives 3 blocks and a stride of 3, dimension 2 gives 6 blocks and a
    // stride of 1.
    size_t outer = 1, stride = 1;
    for (int i = 0; i < dim; i++)
        outer *= (size_t)s.dimSize[i];
    for (int i = dim + 1; i < s.order; i++)
        stride *= (size_t)s.dimSize[i];
    const size_t unit = (size_t)s.unitSize;
    const unsigned char* sp = static_cast<const unsigned char*>(s.data);
    for (size_t b = 0; b < outer; b++) {
        for (size_t i = 0; i < srcIndex.size(); i++) {
            for (int k = 0; k < copyNum; k++) {
                // Source and target step from block to block by their own size along dim. With
                // sizes 3 and 2, source index 2 and target index 1, block 1 reads element 1 * 3 +
                // 2 = 5 and writes element 1 * 2 + 1 = 3.
                const size_t from = (b * s.dimSize[dim] + srcIndex[i] + k) * stride;
                const size_t to = (b * tDims[dim] + tgtIndex[i] + k) * stride;
                // Indices are handled in ascending order, so where target runs overlap the later
                // index wins, and the library has to agree with that.
                for (size_t e = 0; e < stride * unit; e++)
                    t[to * unit + e] = sp[from * unit + e];
            }
        }
    }
}

} // namespace

/* the two examples of a (2, 4) source along dimension 1 */
TEST(CopyIndexed, HandWorkedColumns)
{
    support::TensorScope keep;
    XTensor* s = keep(NewTensor2D(2, 4));
    const float values[8] = {0, 1, 2, 3, 4, 5, 6, 7};
    s->SetData(values, 8);
    XTensor* t = keep(NewTensor2D(2, 2));

    // Columns 0 and 2 of the rows 0, 1, 2, 3 and 4, 5, 6, 7 become 0, 2 and 4, 6.
    int src[2] = {0, 2}, tgt[2] = {0, 1};
    _CopyIndexed(s, t, 1, src, 2, tgt, 1);
    const float columns02[4] = {0, 2, 4, 6};
    EXPECT_TRUE(t->CheckData(columns02, 4));

    // A single index with a run of 2 takes columns 1 and 2 together, giving 1, 2 and 5, 6.
    int src1[1] = {1}, tgt0[1] = {0};
    _CopyIndexed(s, t, 1, src1, 1, tgt0, 2);
    const float columns12[4] = {1, 2, 5, 6};
    EXPECT_TRUE(t->CheckData(columns12, 4));
}

/* the hand-worked cases of the 3 x 2 x 3 source along dimension 2, in all four forms */
TEST(CopyIndexed, HandWorkedSlicesOfAThreeDimensionalSource)
{
    struct Case {
        std::vector<int> src, tgt;
        int copyNum;
        int targetLast;
        std::vector<float> answer;
    };
    // targetLast is the number of indices times copyNum. In the last case the runs start at 0 and
    // 1 and overlap in the source, so the first row 0, -1, 2 becomes 0, -1 followed by -1, 2. The
    // second case swaps the target positions and thereby the columns of the first.
    const Case cases[] = {
        {{0, 2}, {0, 1}, 1, 2, {0, 2, 2, 3, 1, 4, 3, 2, -1, 2, 1, 0}},
        {{0, 2}, {1, 0}, 1, 2, {2, 0, 3, 2, 4, 1, 2, 3, 2, -1, 0, 1}},
        {{0}, {0}, 2, 2, {0, -1, 2, 1, 1, 2, 3, 1, -1, 3, 1, -1}},
        {{0, 1}, {0, 2}, 2, 4, {0, -1, -1, 2, 2, 1, 1, 3, 1, 2, 2, 4, 3, 1, 1, 2, -1, 3, 3, 2, 1, -1, -1, 0}},
    };
    support::TensorScope keep;
    XTensor* s = keep(NewTensor3D(3, 2, 3));
    s->SetData(sourceValues, 18);
    for (const Case& c : cases) {
        const int n = (int)c.answer.size();
        // This inner scope hides the outer one, so the tensors of a case are released at the end
        // of its iteration while the source lives on.
        support::TensorScope keep;
        XTensor* t = keep(NewTensor3D(3, 2, c.targetLast));
        XTensor* t2 = keep(NewTensor3D(3, 2, c.targetLast));
        std::memset(t->data, 0, sizeof(float) * t->unitNum);
        std::memset(t2->data, 0, sizeof(float) * t2->unitNum);
        XTensor* srcIndex = keep(NewIndex(c.src));
        XTensor* tgtIndex = keep(NewIndex(c.tgt));
        std::vector<int> src = c.src, tgt = c.tgt;

        _CopyIndexed(s, t, 2, src.data(), (int)src.size(), tgt.data(), c.copyNum);
        _CopyIndexed(s, t2, 2, srcIndex, tgtIndex, c.copyNum);
        // Declared after the index tensors, the result is destroyed before them, although its edge
        // refers to them.
        XTensor byTensors;
        byTensors = CopyIndexed(*s, 2, *srcIndex, *tgtIndex, c.copyNum);
        XTensor byArrays;
        byArrays = CopyIndexed(*s, 2, src.data(), (int)src.size(), tgt.data(), c.copyNum);

        EXPECT_TRUE(t->CheckData(c.answer.data(), n));
        EXPECT_TRUE(t2->CheckData(c.answer.data(), n));
        EXPECT_TRUE(byTensors.CheckData(c.answer.data(), n));
        EXPECT_TRUE(byArrays.CheckData(c.answer.data(), n));
        EXPECT_EQ(byTensors.order, 3);
        EXPECT_EQ(byTensors.GetDim(2), c.targetLast);
    }
}

/* random shapes, dimensions, element types and indices (overlapping and repeated ones
 * among them) against the loops of the definition, byte for byte */
TEST(CopyIndexed, RandomCopiesMatchTheDefinition)
{
    std::mt19937 rng(2024);
    const TENSOR_DATA_TYPE types[] = {X_FLOAT, X_INT, X_INT8, X_FLOAT16, X_DOUBLE};
    for (int round = 0; round < 200; round++) {
        const TENSOR_DATA_TYPE type = types[round % 5];
        const int order = 1 + (int)(rng() % 5);
        const int dim = (int)(rng() % order);
        int dims[MAX_TENSOR_DIM_NUM];
        for (int i = 0; i < order; i++)
            dims[i] = 1 + (int)(rng() % 4);
        // The copied dimension is drawn again from 1 to 6, which leaves more room for runs and
        // index choices than the 1 to 4 of the others.
        dims[dim] = 1 + (int)(rng() % 6);
        const int copyNum = 1 + (int)(rng() % dims[dim]);
        const int indexSize = 1 + (int)(rng() % 4);
        int tDims[MAX_TENSOR_DIM_NUM];
        std::memcpy(tDims, dims, sizeof(dims));
        // The tensor form insists on exactly this target size, so both forms can run on the same
        // shapes.
        tDims[dim] = indexSize * copyNum;
        std::vector<int> src(indexSize), tgt(indexSize);
        for (int i = 0; i < indexSize; i++) {
            // The last legal start is the size minus copyNum: with 6 slices and runs of 4 the
            // starts are 0 to 2. The target below follows the same rule, and its runs may overlap
            // and leave other slices unwritten.
            src[i] = (int)(rng() % (dims[dim] - copyNum + 1));
            tgt[i] = (int)(rng() % (tDims[dim] - copyNum + 1));
        }

        support::TensorScope keep;
        XTensor* s = keep(NewTensor(order, dims, type));
        unsigned char* sp = static_cast<unsigned char*>(s->data);
        for (int i = 0; i < s->unitNum * s->unitSize; i++)
            sp[i] = (unsigned char)rng();
        XTensor* t = keep(NewTensor(order, tDims, type));
        XTensor* t2 = keep(NewTensor(order, tDims, type));
        // The filling makes untouched target slices visible. The expected bytes start from the
        // same filling, so writing outside the listed runs fails the comparison just as a missing
        // write does.
        std::memset(t->data, 0xa5, (size_t)t->unitNum * t->unitSize);
        std::memset(t2->data, 0xa5, (size_t)t2->unitNum * t2->unitSize);
        std::vector<unsigned char> expected(Bytes(*t));
        NaiveCopyIndexed(*s, expected, tDims, dim, src, tgt, copyNum);

        XTensor* srcIndex = keep(NewIndex(src));
        XTensor* tgtIndex = keep(NewIndex(tgt));
        _CopyIndexed(s, t, dim, src.data(), indexSize, tgt.data(), copyNum);
        _CopyIndexed(s, t2, dim, srcIndex, tgtIndex, copyNum);
        EXPECT_EQ(Bytes(*t), expected) << "round " << round;
        EXPECT_EQ(Bytes(*t2), expected) << "round " << round;
    }
}

TEST(CopyIndexed, GraphFormsRecordTheirEdges)
{
    support::TensorScope keep;
    XTensor* s = keep(NewTensor3D(3, 2, 3));
    s->SetData(sourceValues, 18);
    XTensor* srcIndex = keep(NewIndex({0, 2}));
    XTensor* tgtIndex = keep(NewIndex({1, 0}));

    XTensor byTensors;
    // In this form the indices are tensors and become tails behind the source, in that order; the
    // parameters are left with just the dimension and copyNum.
    byTensors = CopyIndexed(*s, 2, *srcIndex, *tgtIndex, 1);
    EXPECT_EQ(byTensors.income.typeID, M_COPYINDEXED);
    ASSERT_EQ(byTensors.income.tailNum, 3);
    EXPECT_EQ(byTensors.income.tails[0], s);
    EXPECT_EQ(byTensors.income.tails[1], srcIndex);
    EXPECT_EQ(byTensors.income.tails[2], tgtIndex);
    ASSERT_EQ(byTensors.income.paramNum, 2);
    EXPECT_EQ(byTensors.income.GetParamInt(0), 2);
    EXPECT_EQ(byTensors.income.GetParamInt(1), 1);
    EXPECT_FALSE(byTensors.isTemporary);

    XTensor byArrays;
    {
        /* the caller's arrays go away; the edge keeps its own copies */
        std::vector<int> src = {0, 1}, tgt = {0, 2};
        // Plain arrays cannot be tails, so the source is the one tail here and the arrays travel
        // as pointer parameters 1 and 3 among five.
        byArrays = CopyIndexed(*s, 2, src.data(), 2, tgt.data(), 2);
        // The caller's arrays are overwritten before they go away, so an edge that had kept
        // pointers to them could not show the old indices below.
        src.assign(2, -7);
        tgt.assign(2, -7);
    }
    // Two indices with runs of 2 give 4 slices.
    EXPECT_EQ(byArrays.GetDim(2), 4);
    ASSERT_EQ(byArrays.income.tailNum, 1);
    EXPECT_EQ(byArrays.income.tails[0], s);
    ASSERT_EQ(byArrays.income.paramNum, 5);
    EXPECT_EQ(byArrays.income.GetParamInt(0), 2);
    const int* srcCopy = static_cast<const int*>(byArrays.income.GetParamPointer(1));
    EXPECT_EQ(byArrays.income.GetParamInt(2), 2);
    const int* tgtCopy = static_cast<const int*>(byArrays.income.GetParamPointer(3));
    EXPECT_EQ(byArrays.income.GetParamInt(4), 2);
    EXPECT_EQ(srcCopy[0], 0);
    EXPECT_EQ(srcCopy[1], 1);
    EXPECT_EQ(tgtCopy[0], 0);
    EXPECT_EQ(tgtCopy[1], 2);

    /* a second result of the same edge shares the copies; each is freed once, with the
     * last edge that holds it (the sanitizer build checks both) */
    {
        // This copy goes away at the closing brace, and the arrays must outlive it because
        // byArrays still holds the edge.
        XTensor second(byArrays);
        EXPECT_EQ(second.income.GetParamPointer(1), srcCopy);
    }
    EXPECT_EQ(srcCopy[1], 1);
    // Assigning another result drops the last edge that held the index copies, so srcCopy and
    // tgtCopy must not be read from here on.
    byArrays = CopyValues(*s);
    EXPECT_EQ(byArrays.income.typeID, M_COPYVALUES);
}

/* every check, in its order: one row per failure */
TEST(CopyIndexed, Failures)
{
    XTensor* s = NewTensor3D(3, 2, 3);
    s->SetData(sourceValues, 18);
    XTensor* t = NewTensor3D(3, 2, 2);
    XTensor* small = NewTensor3D(2, 2, 2); /* one outer block less */
    // Has the shape of the source and differs from it in the element type alone.
    XTensor* wide = NewTensor3D(3, 2, 3, X_INT8);
    // Along dimension 1 a slice of the source has 3 elements and a slice of this tensor has 1.
    XTensor* flat = NewTensor2D(6, 2); /* other stride */
    XTensor* big = NewTensor1D(5);
    XTensor* src = NewIndex({0, 2});
    XTensor* tgt = NewIndex({0, 1});
    XTensor* one = NewIndex({0});
    XTensor* outside = NewIndex({0, 3});
    XTensor* negative = NewIndex({-1, 0});
    XTensor* floats = NewTensor1D(2);
    XTensor* none = NewTensor1D(0, X_INT);
    // far is a legal source list, but as a target list its 2 lies past the last slice of t, which
    // is 1.
    int a[2] = {0, 2}, b[2] = {0, 1}, far[2] = {0, 2}, low[2] = {-1, 0};
    const auto code = ::testing::ExitedWithCode(1);

    EXPECT_EXIT(_CopyIndexed(NULL, t, 2, a, 2, b, 1), code, "Invalid tensors!");
    EXPECT_EXIT(_CopyIndexed(s, t, 3, a, 2, b, 1), code, "A too larget dimension specified!");
    EXPECT_EXIT(_CopyIndexed(s, t, -1, a, 2, b, 1), code, "A too larget dimension specified!");
    EXPECT_EXIT(_CopyIndexed(s, wide, 2, a, 2, b, 1), code, "Unmatched tensors!");
    EXPECT_EXIT(_CopyIndexed(s, flat, 1, a, 2, b, 1), code, "Unmatched tensors!");
    EXPECT_EXIT(_CopyIndexed(s, small, 2, a, 2, b, 1), code,
                "'\\(blockNum == SizeProduct\\(t, 0, dim\\)\\)' \\(CopyIndexed.cpp line [0-9]+\\): "
                "Unmatched tensors!");
    EXPECT_EXIT(_CopyIndexed(s, t, 2, a, 2, far, 1), code, "CopyIndexed.cpp .*Index is out of scope!");
    EXPECT_EXIT(_CopyIndexed(s, t, 2, low, 2, b, 1), code, "Index is out of scope!");
    // Source start 2 plus a run of 2 reaches slice 4 of 3.
    EXPECT_EXIT(_CopyIndexed(s, t, 2, a, 2, b, 2), code, "Index is out of scope!");
    EXPECT_EXIT(_CopyIndexed(s, t, 2, a, -1, b, 1), code, "Index is out of scope!");

    EXPECT_EXIT(_CopyIndexed(s, t, 2, none, none, 1), code, "NULL index!");
    EXPECT_EXIT(_CopyIndexed(s, NULL, 2, src, tgt, 1), code, "Invalid tensors!");
    EXPECT_EXIT(_CopyIndexed(s, t, 2, src, NULL, 1), code, "Invalid index tensors!");
    EXPECT_EXIT(_CopyIndexed(s, t, 2, NULL, tgt, 1), code, "Invalid index tensors!");
    EXPECT_EXIT(_CopyIndexed(s, t, 3, src, tgt, 1), code, "A too larget dimension specified!");
    EXPECT_EXIT(_CopyIndexed(s, wide, 2, src, tgt, 1), code, "Unmatched tensors!");
    // Two source entries face one target entry.
    EXPECT_EXIT(_CopyIndexed(s, t, 2, src, one, 1), code, "Unmatched index tensors!");
    EXPECT_EXIT(_CopyIndexed(s, small, 2, src, tgt, 1), code, "Unmatched dimensions");
    // The tensor form compares sizes before it looks at the indices: 2 indices with runs of 2 need
    // 4 slices and t has 2. The array form above reports the same mistake as an index out of
    // scope.
    EXPECT_EXIT(_CopyIndexed(s, t, 2, src, tgt, 2), code, "Unmatched dimensions");
    EXPECT_EXIT(_CopyIndexed(s, big, 0, src, tgt, 1), code, "Unmatched dimensions");
    // Index tensors must hold ints; this one holds floats.
    EXPECT_EXIT(_CopyIndexed(s, t, 2, floats, tgt, 1), code, "Invalid index tensors!");
    EXPECT_EXIT(_CopyIndexed(s, t, 2, outside, tgt, 1), code, "Index is out of scope!");
    EXPECT_EXIT(_CopyIndexed(s, t, 2, src, outside, 1), code, "Index is out of scope!");
    EXPECT_EXIT(_CopyIndexed(s, t, 2, negative, tgt, 1), code, "Index is out of scope!");

    // The graph forms check the dimension themselves, with the arrays as with the tensors.
    EXPECT_EXIT(CopyIndexed(*s, 3, a, 2, b, 1), code, "A too larget dimension specified!");
    EXPECT_EXIT(CopyIndexed(*s, -1, *src, *tgt, 1), code, "A too larget dimension specified!");

    // EXPECT_EXIT runs its statement in a child process, so the failed calls leave these tensors
    // intact and they are deleted once here.
    for (XTensor* x : {none, floats, negative, outside, one, tgt, src, big, flat, wide, small, t, s})
        DelTensor(x);
}
