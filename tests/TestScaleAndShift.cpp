/*
 * Checks that scaling and shifting computes x * scale + shift with the same results whether it
 * writes to a second tensor, works in place or returns a new one. Dense, BLAS and sparse inputs
 * are covered, and returned tensors are also checked for the operation, input and parameters they
 * record. Tensors go through a TensorScope, and refused calls run as death tests, so their exit
 * leaves the test process running.
 */
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "OpTestUtil.h"
#include "PlovikTensor.h"

using namespace vek;
using namespace optest;

using Items = std::vector<std::pair<int, float>>;

TEST(ScaleAndShift, DenseInEveryForm)
{
    const std::vector<float> in = {0, 1, 2, 3, 4, 5, 6, 7};
    const std::vector<float> answer = {0.5F, 2.5F, 4.5F, 6.5F, 8.5F, 10.5F, 12.5F, 14.5F};
    support::TensorScope keep;
    XTensor* a = keep(Make({2, 4}, in));
    XTensor* b = keep(Make({2, 4}));
    XTensor* c = keep(Make({2, 4}, in));
    _ScaleAndShift(a, b, 2, 0.5F);
    EXPECT_EQ(answer, Values(*b));
    _ScaleAndShiftMe(c, 2, 0.5F);
    EXPECT_EQ(answer, Values(*c));
    {
        XTensor r = ScaleAndShift(*a, 2, 0.5F);
        EXPECT_EQ(answer, Values(r));
        // The edge names a as its one input and has two parameters: index 0 is the scale, index 1
        // the shift.
        ExpectEdge(r, M_SCALEANDSHIFT, {a}, 2);
        ExpectParamF(r, 0, 2);
        ExpectParamF(r, 1, 0.5F);

        /* a division by 3 is a scaling by 1/3 rounded to float */
        XTensor third = ScaleAndShift(*a, 1.0F / 3.0F, 0);
        ExpectParamF(third, 0, 1.0F / 3.0F);
        ExpectParamF(third, 1, 0);
        // The expected value is 7 times the already rounded third, compared by bits; 7 / 3 could
        // round differently.
        EXPECT_EQ(Bits(7.0F * (1.0F / 3.0F)), BitValues(third)[7]);
    }
}

/* (-0 is left out: the loop adds the shift 0 and gives +0, the scaling alone keeps -0) */
TEST(ScaleAndShift, ScalingInPlaceWithBLASGivesTheLoopsValues)
{
    const std::vector<float> in = {0.1F, -3, 2.5F, 1e-7F, 7, 9.75F, 0.0F};
    support::TensorScope keep;
    XTensor* loop = keep(Make({7}, in));
    XTensor* blas = keep(Make({7}, in));
    _ScaleAndShiftMe(loop, 0.3F, 0);
    // useBLAS is shared by the whole process, so the old setting is put back for the tests that
    // follow.
    const bool saved = useBLAS;
    useBLAS = true;
    _ScaleAndShiftMe(blas, 0.3F, 0);
    useBLAS = saved;
    EXPECT_EQ(BitValues(*loop), BitValues(*blas));
}

TEST(ScaleAndShift, SparseChangesOnlyTheStoredValues)
{
    support::TensorScope keep;
    XTensor* a = keep(MakeSparse({2, 5}, 0.5F, {{3, 1.5F}, {7, -2}}));
    // The stored values become 1.5 * 2 + 1 = 4 and -2 * 2 + 1 = -3. The shift does not reach the
    // positions that are not stored, which would otherwise all turn into 1.
    _ScaleAndShiftMe(a, 2, 1);
    EXPECT_EQ((Items{{3, 4}, {7, -3}}), SparseItems(*a));

    /* into another tensor: b starts from a's item count and keys */
    XTensor* b = keep(MakeSparse({2, 5}, 0.5F, {{0, 9}}));
    // The item {0, 9} that b held must be gone afterwards; 4 and -3 are halved to 2 and -1.5.
    _ScaleAndShift(a, b, 0.5F, 0);
    EXPECT_EQ((Items{{3, 2}, {7, -1.5F}}), SparseItems(*b));
    EXPECT_EQ(2, b->nonZeroNum);
    {
        // By now a holds 4 and -3, not the values it was made with.
        XTensor r = ScaleAndShift(*a, -1, 0);
        EXPECT_TRUE(r.isSparse);
        EXPECT_EQ((Items{{3, -4}, {7, 3}}), SparseItems(r));
        ExpectEdge(r, M_SCALEANDSHIFT, {a}, 2);
    }
}

TEST(ScaleAndShiftDeathTest, TypeThenShape)
{
    support::TensorScope keep;
    XTensor* a = keep(Make({2, 3}));
    XTensor* shorter = keep(Make({5}));
    XTensor* ints = keep(NewTensor(2, a->dimSize, X_INT));
    XTensor* sparse = keep(MakeSparse({2, 3}, 0.5F, {}));
    // The same tensor on both sides rules out a shape mismatch, so only the type can stop this
    // call.
    EXPECT_EXIT(_ScaleAndShift(ints, ints, 2, 0), ::testing::ExitedWithCode(1),
                CheckError("(a->dataType == DEFAULT_DTYPE)", "ScaleAndShift.cpp",
                           "The tensor is not in the default data type!"));
    EXPECT_EXIT(_ScaleAndShift(a, shorter, 2, 0), ::testing::ExitedWithCode(1),
                CheckError("(XTensor::IsSameShaped(a, b))", "ScaleAndShift.cpp",
                           "Input tensors should have the same type!"));
    /* a dense fill of a sparse tensor */
    EXPECT_EXIT(_ScaleAndShift(a, sparse, 2, 0), ::testing::ExitedWithCode(1),
                "Input tensors should have the same type!");
}
