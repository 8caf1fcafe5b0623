/*
 * Runs the spread operations, which write or add slices of a collection tensor into a source
 * tensor in place, and compares the result with plain loops or hand-worked values. A reference is
 * computed before the call under test, because that call changes the source the reference starts
 * from. Accumulating results are mostly compared as bit patterns, so a different order of
 * additions shows up. The rejected inputs run as exit tests in a child process, which leaves the
 * tensors of the parent usable for the next case. Tensors are released either by a TensorScope or
 * by a DelTensor loop at the end of the test.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "IndexTestUtil.h"
#include "OpTestUtil.h"
#include "selftest/TSpread.h"
#include "tensor/core/movement/Spread.h"

using namespace vek;
using namespace optest;
using namespace indextest;

namespace {

/* a float tensor of the shape holding base, base + 1, ... in row-major order */
XTensor* MakeCounting(const std::vector<int>& shape, float base)
{
    XTensor* t = Make(shape);
    float* p = static_cast<float*>(t->data);
    // Neighbouring values differ by 1, so a slice that lands in the wrong place changes the
    // result.
    for (int i = 0; i < t->unitNum; i++)
        p[i] = base + (float)i;
    return t;
}

// The shape is taken by value, so the caller's copy stays as it is: (3, 4, 2) with dim 1 and size
// 2 gives (3, 2, 2).
std::vector<int> WithSize(std::vector<int> shape, int dim, int size)
{
    shape[dim] = size;
    return shape;
}

/* the slices of a spread along one dimension: collection slice collIndex[i] goes to
 * (or is added into) source slice srcIndex[i] + k for k < copyNum, in index order */
struct SliceCase {
    // Counted from the outermost dimension, 0 being the first entry of the shape.
    int dim;
    // First source slice of each run. Entries may repeat, and then the order of the runs decides
    // what an overwriting spread leaves.
    std::vector<int> srcIndex;
    // First collection slice of each run. It needs as many entries as srcIndex, since both are
    // read with the same i.
    std::vector<int> collIndex;
    int copyNum;
};

/* the naive meaning of the slice spreads, element by element */
std::vector<float> SpreadReference(const XTensor& source, const XTensor& collection, const SliceCase& c,
                                   bool add)
{
    std::vector<int> sShape(source.dimSize, source.dimSize + source.order);
    std::vector<int> cShape(collection.dimSize, collection.dimSize + collection.order);
    // A copy of the source as it is now, so this has to run before the spread under test.
    std::vector<float> ref = Values(source);
    const std::vector<float> coll = Values(collection);
    for (size_t i = 0; i < c.srcIndex.size(); i++) {
        for (int k = 0; k < c.copyNum; k++) {
            // Walks the whole collection for each slice and skips positions outside it. That is
            // slow but needs no stride arithmetic, which keeps the reference independent of how
            // the kernels step through memory.
            ForEachPosition(cShape, [&](const std::vector<int>& p) {
                if (p[c.dim] != c.collIndex[i] + k)
                    return;
                std::vector<int> q = p;
                // Only the coordinate along dim changes. With dim 1, srcIndex 3, collIndex 1 and k
                // 0, collection position (2, 1, 0) goes to source position (2, 3, 0).
                q[c.dim] = c.srcIndex[i] + k;
                float& target = ref[Offset(sShape, q)];
                const float value = coll[Offset(cShape, p)];
                // Reads the target as earlier runs left it, so repeated targets accumulate when
                // adding and keep the last value when overwriting.
                target = add ? target + value : value;
            });
        }
    }
    return ref;
}

const std::vector<int> kShape = {3, 4, 2};

} // namespace

TEST(Spread, OverwritesSlicesAlongEachDimensionLastWriteStays)
{
    const SliceCase cases[] = {
        {0, {2, 0, 2}, {0, 1, 2}, 1}, /* source slice 2 twice: collection slice 2 stays */
        {1, {3, 1, 3, 0}, {1, 0, 2, 3}, 1},
        {2, {1, 1}, {1, 0}, 1}, /* the same target twice, slices taken out of order */
        {1, {0, 2}, {1, 1}, 1}, /* one collection slice written to two places */
    };
    for (const SliceCase& c : cases) {
        support::TensorScope keep;
        XTensor* source = keep(MakeCounting(kShape, 100));
        // One collection slice per index entry. The collection holds halves (0.5, 1.5, ...) and
        // the source whole numbers from 100, so a copied element cannot be mistaken for an
        // untouched one.
        XTensor* collection = keep(MakeCounting(WithSize(kShape, c.dim, (int)c.srcIndex.size()), 0.5F));
        const std::vector<float> expected = SpreadReference(*source, *collection, c, false);
        // The case is const and its data() would give const int pointers; these copies provide
        // plain int pointers for the call.
        std::vector<int> src = c.srcIndex;
        std::vector<int> coll = c.collIndex;
        _Spread(source, collection, c.dim, src.data(), (int)src.size(), coll.data());
        EXPECT_EQ(expected, Values(*source)) << "dim " << c.dim;
    }
}

TEST(Spread, ForCopyIndexedAddsRunsOfSlicesAgainstAReference)
{
    const SliceCase cases[] = {
        {0, {0, 2}, {0, 1}, 1},
        {1, {1, 1}, {0, 2}, 2}, /* the same run twice: both added */
        {1, {0, 2}, {0, 1}, 2}, /* overlapping collection runs (slices 0-1 and 1-2) */
        {2, {0, 0, 1}, {2, 1, 0}, 1},
    };
    for (const SliceCase& c : cases) {
        // The collection's size along dim has to be the index count times copyNum: 2 entries with
        // copyNum 2 need 4 slices, even if overlapping runs read only 3 of them.
        const int slices = (int)c.srcIndex.size() * c.copyNum;
        support::TensorScope keep;
        // Eighths and quarters of this size are exact in binary, so these sums carry no rounding
        // and a mismatch means a wrong slice, not a wrong order.
        XTensor* s = keep(MakeCounting(kShape, -7.25F));
        XTensor* collection = keep(MakeCounting(WithSize(kShape, c.dim, slices), 0.125F));
        XTensor* srcIndex = keep(MakeInts({(int)c.srcIndex.size()}, c.srcIndex));
        XTensor* collIndex = keep(MakeInts({(int)c.collIndex.size()}, c.collIndex));
        const std::vector<float> expected = SpreadReference(*s, *collection, c, true);
        _SpreadForCopyIndexed(s, collection, c.dim, srcIndex, collIndex, c.copyNum);
        EXPECT_EQ(Bits(expected), BitValues(*s)) << "dim " << c.dim << ", copyNum " << c.copyNum;
    }
}

TEST(Spread, ForGatherAddsRowsRepeatedlyInIndexOrder)
{
    /* 0.1 + 1e8 + -1e8 depends on the order of the additions: index order is the one. Rows of 2
       floats take the plain loop, rows of 37 the vector path with a tail where the processor has it. */
    for (int rowLength : {2, 37}) {
        support::TensorScope keep;
        std::vector<float> start(3 * rowLength), coll(4 * rowLength);
        for (int e = 0; e < rowLength; e++) {
            start[e] = 0.1F;
            start[rowLength + e] = 3.0F;
            start[2 * rowLength + e] = (float)e;
            // In row 0, 0.1 + 1e8 rounds to 1e8, then -1e8 gives 0, and the last addition leaves
            // 0.5 for e = 0. Adding the two large values to each other first would keep the 0.1
            // and end near 0.6.
            const float adds[4] = {1e8F, -1e8F, 7.0F + (float)e, 0.5F / (float)(e + 1)};
            for (int i = 0; i < 4; i++)
                coll[i * rowLength + e] = adds[i];
        }
        XTensor* source = keep(Make({3, rowLength}, start));
        XTensor* collection = keep(Make({4, rowLength}, coll));
        XTensor* index = keep(MakeInts({4}, {0, 0, 2, 0}));
        std::vector<float> expected = start;
        const int idx[4] = {0, 0, 2, 0};
        // Collection row i goes to source row idx[i], one row after the other: rows 0, 1 and 3 all
        // land in source row 0, and row 2 in source row 2.
        for (int i = 0; i < 4; i++) {
            for (int e = 0; e < rowLength; e++)
                expected[idx[i] * rowLength + e] += coll[i * rowLength + e];
        }
        _SpreadForGather(source, collection, index);
        EXPECT_EQ(Bits(expected), BitValues(*source)) << "row length " << rowLength;
        EXPECT_EQ(3.0F, Values(*source)[rowLength]); /* row 1 is not named: unchanged */
    }
}

/* The vector path of the adding step against the plain loop, bit for bit, on random patterns (NaNs,
   infinities, subnormals and -0 among them) and lengths around the vector steps, at offsets that leave
   the vectors unaligned; the float past the run stays untouched, and runs that overlap take the plain
   loop's result. */
TEST(Spread, AddFloatsEqualsThePlainLoop)
{
    if (!SpreadHasAVX2())
        GTEST_SKIP() << "this processor has no AVX2: the spread runs the plain path only";
    // A fixed seed repeats the same patterns in every run, so a failure can be reproduced.
    std::mt19937 rng(11);
    // The generator is captured by reference, so successive calls continue one sequence instead of
    // returning the same numbers.
    const auto random = [&rng](size_t n) {
        std::vector<float> v(n);
        for (float& x : v)
            x = support::FromBits((uint32_t)rng());
        return v;
    };
    for (int num : {0, 1, 15, 16, 17, 31, 32, 33, 100, 1025}) {
        for (int offset : {0, 1, 3}) {
            // Four extra floats cover the largest offset, 3, plus one float past the run. For num
            // 16 at offset 3 the run is 3 to 18 and element 19 must keep its value.
            const std::vector<float> start = random((size_t)num + 4);
            const std::vector<float> add = random((size_t)num + 4);
            std::vector<float> want = start, got = start;
            // The input starts at float 1 while the target starts at 0, 1 or 3, so the two
            // pointers are not always equally aligned.
            AddFloatsReference(want.data() + offset, add.data() + 1, num);
            AddFloats(got.data() + offset, add.data() + 1, num);
            // Compares whole vectors, including the floats before and after the run. Bits are
            // needed because a NaN is not equal to itself as a float.
            ASSERT_EQ(Bits(want), Bits(got)) << "num " << num << " offset " << offset;
        }
    }
    for (int shift : {1, 5, 8, 17}) {
        std::vector<float> want = random(200);
        std::vector<float> got = want;
        // The target starts shift floats after the input, so the plain loop reads back sums it has
        // already written; with shift 1 it builds a running sum. Loading more than shift floats at
        // once would pick up old values instead. The furthest element touched is 17 + 149 = 166,
        // inside the 200.
        AddFloatsReference(want.data() + shift, want.data(), 150);
        AddFloats(got.data() + shift, got.data(), 150);
        ASSERT_EQ(Bits(want), Bits(got)) << "overlap by " << shift;
    }
}

TEST(Spread, BothAccumulatingFormsAgreeOnRowsOfAMatrix)
{
    /* rows 0 and 2 gain collection rows 0 and 1; row 1 is untouched */
    const std::vector<float> start = {0, 0, 2, 2, 1, 3, 2, 2, 4};
    const std::vector<float> answer = {0, -1, 4, 2, 1, 3, 3, 4, 4};
    // Both forms add in place, so each needs its own copy of the start values.
    XTensor* s1 = Make({3, 3}, start);
    XTensor* s2 = Make({3, 3}, start);
    XTensor* collection = Make({2, 3}, {0, -1, 2, 1, 2, 0});
    XTensor* srcIndex = MakeInts({2}, {0, 2});
    // Collection rows 0 and 1 in order with copyNum 1 are what the gather form takes implicitly,
    // entry i of its index reading collection row i. Other values here would make the two forms
    // differ.
    XTensor* collIndex = MakeInts({2}, {0, 1});
    _SpreadForCopyIndexed(s1, collection, 0, srcIndex, collIndex, 1);
    _SpreadForGather(s2, collection, srcIndex);
    EXPECT_EQ(answer, Values(*s1));
    EXPECT_EQ(answer, Values(*s2));
    for (XTensor* t : {s1, s2, collection, srcIndex, collIndex})
        DelTensor(t);
}

TEST(Spread, AssignmentKernelsWalkStridedBlocks)
{
    float source[6] = {1, 2, 3, 4, 5, 6};
    float copied[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    // The 4 is the step between runs in the target and the 3 the step in the source, so source
    // elements 2 and 5 are skipped and the target's gaps keep their zeros.
    _Assignment(copied, source, 2, 4, 3, 2); /* two runs of 2: source 0, 3 -> target 0, 4 */
    EXPECT_EQ((std::vector<float>{1, 2, 0, 0, 4, 5, 0, 0}), std::vector<float>(copied, copied + 8));
    float added[8] = {10, 10, 10, 10, 10, 10, 10, 10};
    _AssignmentForGather(added, source, 2, 4, 3, 2);
    // The second call adds to the first one's result: 10 + 1 + 1 = 12 and 10 + 5 + 5 = 20.
    _AssignmentForGather(added, source, 2, 4, 3, 2);
    EXPECT_EQ((std::vector<float>{12, 14, 10, 10, 18, 20, 10, 10}), std::vector<float>(added, added + 8));
}

TEST(Spread, EveryIndexIsCheckedBeforeAnythingIsWritten)
{
    XTensor* source = Make({3, 2});
    XTensor* collection = Make({2, 2});
    const std::string scope = "Index is out of scope!";

    // The source has 3 slices, so 3 is the first index past the end. It follows a valid entry, so
    // looking at the first index alone would not find it.
    int srcOut[2] = {0, 3};
    int srcNeg[2] = {-1, 0};
    int collOk[2] = {0, 1};
    int collOut[2] = {1, 2};
    EXPECT_EXIT(_Spread(source, collection, 0, srcOut, 2, collOk), ::testing::ExitedWithCode(1), scope);
    EXPECT_EXIT(_Spread(source, collection, 0, srcNeg, 2, collOk), ::testing::ExitedWithCode(1), scope);
    // The source indices 0 and 1 are valid here, which leaves the collection index 2 of a 2-slice
    // collection as the cause.
    EXPECT_EXIT(_Spread(source, collection, 0, collOk, 2, collOut), ::testing::ExitedWithCode(1), scope);

    XTensor* rows = MakeInts({2}, {2, 3});
    EXPECT_EXIT(_SpreadForGather(source, collection, rows), ::testing::ExitedWithCode(1),
                CheckError("IndicesInRange(ip, num, 0, GetRowNum(source))", "Spread.cpp", scope));
    XTensor* negRows = MakeInts({2}, {0, -1});
    EXPECT_EXIT(_SpreadForGather(source, collection, negRows), ::testing::ExitedWithCode(1), scope);

    /* copyNum 2 from slice 1 of a 3-slice source reaches slice 2: fine; from slice 2 it does not */
    XTensor* s = Make({2, 3});
    XTensor* c = Make({2, 2});
    XTensor* one = MakeInts({1}, {1});
    XTensor* two = MakeInts({1}, {2});
    XTensor* zero = MakeInts({1}, {0});
    // Runs in this process and has to return: source slices 1 and 2 and collection slices 0 and 1
    // are the last ones that exist.
    _SpreadForCopyIndexed(s, c, 1, one, zero, 2);
    EXPECT_EXIT(_SpreadForCopyIndexed(s, c, 1, two, zero, 2), ::testing::ExitedWithCode(1), scope);
    // Here the collection run is too long: slices 1 and 2 of a collection that has only 0 and 1.
    EXPECT_EXIT(_SpreadForCopyIndexed(s, c, 1, zero, one, 2), ::testing::ExitedWithCode(1), scope);
    for (XTensor* t : {source, collection, rows, negRows, s, c, one, two, zero})
        DelTensor(t);
}

TEST(Spread, ShapesTypesAndIndexTensorsAreChecked)
{
    XTensor* source = Make({3, 2});
    XTensor* wrongColl = Make({2, 3});
    // Holds as many elements as a valid (2, 2) collection, so only the order of the tensor tells
    // them apart.
    XTensor* coll3 = Make({2, 2, 1});
    XTensor* ints = MakeInts({3, 2});
    XTensor* collection = Make({2, 2});
    // Valid for both the source and the collection, so each failure below comes from the other
    // arguments.
    int idx[2] = {0, 1};
    // Accepts only a normal exit with status 1; a child killed by a signal fails the test. The
    // expected text is searched for as a pattern in the child's stderr, so a part of the message
    // is enough.
    const auto dies = ::testing::ExitedWithCode(1);

    EXPECT_EXIT(_Spread(ints, collection, 0, idx, 2, idx), dies, FailError("Spread.cpp", "TODO!"));
    EXPECT_EXIT(_Spread(source, collection, 2, idx, 2, idx), dies, "Illegal dimension!");
    EXPECT_EXIT(_Spread(source, wrongColl, 0, idx, 2, idx), dies, "Illegal dimension!");
    EXPECT_EXIT(_Spread(source, coll3, 0, idx, 2, idx), dies, "Illegal dimension!");
    EXPECT_EXIT(_Spread(source, collection, 0, NULL, 2, idx), dies, "NULL index!");

    XTensor* floatIndex = Make({2});
    XTensor* index = MakeInts({2}, {0, 1});
    XTensor* longIndex = MakeInts({3}, {0, 1, 2});
    EXPECT_EXIT(_SpreadForGather(source, collection, floatIndex), dies, "The index tensor must be in X_INT!");
    EXPECT_EXIT(_SpreadForGather(source, collection, longIndex), dies, "Illegal dimension!");
    EXPECT_EXIT(_SpreadForGather(source, wrongColl, index), dies, "Illegal dimension!");
    EXPECT_EXIT(_SpreadForGather(source, collection, NULL), dies, "Invalid index tensors!");
    // The negative size produces a tensor without data whose unitNum is not 0, the combination the
    // index checks refuse.
    const int headerSize[1] = {-2};
    support::TensorScope keep;
    XTensor* noData = keep(NewTensor(1, headerSize, X_INT));
    EXPECT_EXIT(
        _SpreadForGather(source, collection, noData), dies,
        CheckError("(index->data != NULL || index->unitNum == 0)", "Spread.cpp", "Invalid index tensors!"));
    EXPECT_EXIT(_SpreadForCopyIndexed(source, collection, 0, noData, index, 1), dies,
                CheckError("(srcIndex->data != NULL || srcIndex->unitNum == 0)", "Spread.cpp",
                           "Invalid index tensors!"));
    EXPECT_EXIT(_SpreadForCopyIndexed(source, collection, 0, index, noData, 1), dies,
                CheckError("(collIndex->data != NULL || collIndex->unitNum == 0)", "Spread.cpp",
                           "Invalid index tensors!"));
    /* order 1: rows of the source's whole length cannot come out of a shorter collection */
    XTensor* line = Make({5});
    XTensor* shortColl = Make({2});
    EXPECT_EXIT(_SpreadForGather(line, shortColl, index), dies, "Illegal dimension!");

    // Has no entries, so it passes the check that refuses noData and is stopped by the later "NULL
    // index!" check.
    XTensor* empty = MakeInts({0});
    EXPECT_EXIT(_SpreadForCopyIndexed(source, collection, 0, empty, empty, 1), dies, "NULL index!");
    EXPECT_EXIT(_SpreadForCopyIndexed(source, collection, 0, index, NULL, 1), dies, "Invalid index tensors!");
    EXPECT_EXIT(_SpreadForCopyIndexed(source, collection, 2, index, index, 1), dies,
                "A too larget dimension specified!");
    EXPECT_EXIT(_SpreadForCopyIndexed(source, collection, 0, index, longIndex, 1), dies,
                "Unmatched index tensors!");
    // Two entries with copyNum 2 ask for 4 collection slices, but the collection has 2.
    EXPECT_EXIT(_SpreadForCopyIndexed(source, collection, 0, index, index, 2), dies, "Unmatched dimensions");
    EXPECT_EXIT(_SpreadForCopyIndexed(source, coll3, 0, index, index, 1), dies, "Unmatched dimensions");
    EXPECT_EXIT(_SpreadForCopyIndexed(ints, collection, 0, index, index, 1), dies, "TODO!");
    EXPECT_EXIT(_SpreadForCopyIndexed(source, collection, 0, floatIndex, floatIndex, 1), dies,
                "The index tensor must be in X_INT!");
    for (XTensor* t :
         {source, wrongColl, coll3, ints, collection, floatIndex, index, longIndex, line, shortColl, empty})
        DelTensor(t);
}

/* the suite does not run this group; called, it passes with its own lines, and its
 * uncalled case 2 passes too */
TEST(Spread, SelfTestGroupPassesWithItsLines)
{
    ::testing::internal::CaptureStdout();
    // The call has to stand between the start and the end of the capture, because its printed
    // lines are compared as one exact string below.
    const bool passed = TestSpread();
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE(passed);
    EXPECT_EQ("[TEST Spread] spread a collection tensor to source tensor \n"
              ">> case 1 passed!\n>> All Passed!\n\n",
              out);
    EXPECT_TRUE(TestSpread2());
}
