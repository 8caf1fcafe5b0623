/*
 * Checks the finders that name the dimension along which a smaller operand runs, then the scaled
 * sum and subtraction in their three forms: into an output tensor, in place, and as graph
 * operations that record an edge. Sum and subtraction share one table and one reference loop where
 * they behave alike, and have separate expectations where they differ, as with beta 0. Results are
 * mostly compared by bits, so that signed zeros and NaNs count; the BLAS path is held to a
 * tolerance instead.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "OpTestUtil.h"
#include "PlovikTensor.h"

using namespace vek;
using namespace optest;

namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();

/* the five finders are one algorithm under five names */
int (*const kFinders[])(const XTensor&, const XTensor&) = {
    GetSumDimIndex, GetSubDimIndex, GetMultiplyDimIndex, GetDivDimIndex, GetSumIndex,
};

struct FinderCase {
    // The larger operand, whose dimensions are numbered in the answer.
    std::vector<int> a;
    std::vector<int> b;
    // -1 stands for no single matching dimension.
    int expected;
};

} // namespace

// The answers follow from lining b up with the last dimensions of a and looking for equal sizes:
// exactly one hit gives its dimension, none or several give -1. For {2, 3, 4} and {3, 1}, the 3
// meets dimension 1 and the 1 meets the 4, so the answer is 1.
TEST(DimFinder, NamesTheOneDimensionAlongWhichBRuns)
{
    // clang-format off
    const FinderCase cases[] = {
        {{3, 4}, {4}, 1},       {{3, 4}, {1, 4}, 1},       {{3, 4}, {3, 1}, 0},
        {{3, 4}, {3, 4}, -1},   /* same shape */
        {{3, 4}, {3, 3}, 0},    /* one hit, at dimension 0; the 3 against 4 is ignored */
        {{4, 4, 4}, {4, 4}, -1}, /* two hits */
        {{4}, {2, 4}, -1},      /* b has more dimensions */
        {{3, 4}, {5}, -1},      /* no hit */
        {{2, 3, 4}, {3, 1}, 1}, {{2, 3, 4}, {2, 1, 1}, 0},
    };
    // clang-format on
    for (const FinderCase& c : cases) {
        XTensor* a = Make(c.a);
        XTensor* b = Make(c.b);
        for (auto finder : kFinders)
            EXPECT_EQ(c.expected, finder(*a, *b)) << "a order " << c.a.size() << ", b order " << c.b.size();
        DelTensor(a);
        DelTensor(b);
    }
}

TEST(DimFinder, AScalarOrAnUnshapedSecondOperandNamesNothing)
{
    XTensor* a = Make({3, 4});
    XTensor* scalar = NewTensor(0, NULL);
    // Default-constructed and given no sizes. It lives on the stack, so it is not passed to
    // DelTensor below.
    XTensor unshaped;
    EXPECT_EQ(-1, GetSumDimIndex(*a, *scalar));
    EXPECT_EQ(-1, GetSumDimIndex(*a, unshaped));
    DelTensor(a);
    DelTensor(scalar);
}

namespace {

/* the sum and the subtraction: c = a + sign * beta * b */
struct SumOrSub {
    const char* name;
    void (*op)(const XTensor*, const XTensor*, XTensor*, float);
    void (*me)(XTensor*, const XTensor*, float);
    // The tests use this as a switch between adding and subtracting the product.
    float sign;
};

const SumOrSub kSumAndSub[] = {
    {"sum", _Sum, _SumMe, 1.0F},
    {"sub", _Sub, _SubMe, -1.0F},
};

} // namespace

TEST(SumAndSub, BetaTimesBAgainstAReferenceLoop)
{
    // The pair of -0.0 is there for the bit comparison: with beta 1 the sum gives -0.0 and the
    // subtraction +0.0, which compare equal as floats.
    const std::vector<float> av = {1.5F, -2, 0.25F, 1e30F, -0.0F, 3};
    const std::vector<float> bv = {0.5F, 4, -0.125F, 1e30F, -0.0F, -7};
    for (const SumOrSub& f : kSumAndSub) {
        for (float beta : {1.0F, -1.0F, 0.3F, 2.5F}) {
            SCOPED_TRACE(std::string(f.name) + " beta " + std::to_string(beta));
            XTensor* a = Make({2, 3}, av);
            XTensor* b = Make({2, 3}, bv);
            XTensor* c = Make({2, 3});
            std::vector<float> expected(av.size());
            // With beta 2.5 the first element is 1.5 + 1.25 = 2.75 for the sum and 0.25 for the
            // subtraction.
            for (size_t i = 0; i < av.size(); i++)
                expected[i] = f.sign > 0 ? av[i] + bv[i] * beta : av[i] - bv[i] * beta;

            // The order of the calls matters: c is filled while both inputs are intact, b is
            // overwritten next, and a stays unchanged until the last call because the steps before
            // it still read it.
            f.op(a, b, c, beta);
            EXPECT_EQ(Bits(expected), BitValues(*c));
            /* the output may be either input */
            f.op(a, b, b, beta);
            EXPECT_EQ(Bits(expected), BitValues(*b));
            /* in place, with another tensor and with a itself */
            f.me(c, a, 1);
            // c already holds the first result, so the expected values continue from there and do
            // not start again from av.
            for (size_t i = 0; i < av.size(); i++)
                expected[i] = f.sign > 0 ? expected[i] + av[i] : expected[i] - av[i];
            EXPECT_EQ(Bits(expected), BitValues(*c));
            f.me(a, a, beta);
            // a is operand and target at once, so the reference reads the start values from av.
            for (size_t i = 0; i < av.size(); i++)
                expected[i] = f.sign > 0 ? av[i] + av[i] * beta : av[i] - av[i] * beta;
            EXPECT_EQ(Bits(expected), BitValues(*a));
            DelTensor(a);
            DelTensor(b);
            DelTensor(c);
        }
    }
}

/* beta 0: the sum copies a byte for byte whatever b holds, while the subtraction runs its
 * loop, so a NaN in b gives NaN; a NaN beta is not 0 for either */
TEST(SumAndSub, BetaZeroAgainstANaNB)
{
    const std::vector<float> av = {1, -0.0F, kNaN, 7};
    for (const SumOrSub& f : kSumAndSub) {
        SCOPED_TRACE(f.name);
        XTensor* a = Make({4}, av);
        XTensor* b = Make({4}, {kNaN, kNaN, kNaN, kNaN});
        XTensor* c = Make({4}, {9, 9, 9, 9});
        f.op(a, b, c, 0);
        if (f.sign > 0) {
            // Bits show that this is a copy: adding 0 to -0.0 would give +0.0, and a NaN would not
            // equal itself as a float.
            EXPECT_EQ(BitValues(*a), BitValues(*c));
        }
        else {
            // The product 0 * NaN is NaN, and subtracting it makes the whole result NaN.
            for (float x : Values(*c))
                EXPECT_TRUE(std::isnan(x));
        }
        f.op(a, b, c, kNaN);
        for (float x : Values(*c))
            EXPECT_TRUE(std::isnan(x));
        DelTensor(a);
        DelTensor(b);
        DelTensor(c);
    }
}

TEST(Sum, BetaZeroCopiesBeforeTheSparseTypeAndDeviceTests)
{
    XTensor* a = Make({4}, {1, 2, 3, 4});
    XTensor* sparse = MakeSparse({4}, 0.5F, {{1, 5}});
    XTensor* c = Make({4});
    // With another beta a sparse b is refused, so getting a copy of a here means that beta is
    // looked at first.
    _Sum(a, sparse, c, 0);
    EXPECT_EQ(Values(*a), Values(*c));

    /* in place with beta 0 leaves a as it is, also a sparse one */
    _SumMe(sparse, a, 0);
    EXPECT_EQ((std::vector<std::pair<int, float>>{{1, 5}}), SparseItems(*sparse));
    _SumMe(a, a, 0);
    EXPECT_EQ((std::vector<float>{1, 2, 3, 4}), Values(*a));
    DelTensor(a);
    DelTensor(sparse);
    DelTensor(c);
}

TEST(Sum, TensorsOnADeviceAreLeftAlone)
{
    XTensor* a = Make({3}, {1, 2, 3});
    XTensor* b = Make({3}, {1, 1, 1});
    XTensor* c = Make({3}, {7, 7, 7});
    // This changes the device tag alone; the values stay in host memory. One tagged operand is
    // enough for both kernels to return without touching c, which keeps its 7s.
    b->devID = 0;
    _Sum(a, b, c, 1);
    EXPECT_EQ((std::vector<float>{7, 7, 7}), Values(*c));
    _Sub(a, b, c, 1);
    EXPECT_EQ((std::vector<float>{7, 7, 7}), Values(*c));
    /* the beta-0 copy comes first */
    _Sum(a, b, c, 0);
    EXPECT_EQ((std::vector<float>{1, 2, 3}), Values(*c));
    // The host tag is restored before deletion, since b was allocated as a host tensor.
    b->devID = -1;
    DelTensor(a);
    DelTensor(b);
    DelTensor(c);
}

/* The BLAS routine may fuse the multiply and the add (the loop never does), so the
 * values agree to the last bit of a float, not byte for byte. */
TEST(Sum, InPlaceWithBLASGivesTheLoopsValuesToTheLastBit)
{
    const int n = 1000;
    std::vector<float> av(n), bv(n);
    for (int i = 0; i < n; i++) {
        // The values of a grow while those of b repeat every 17 elements between -1.1 and 4.82, so
        // the sums cover small and larger magnitudes and both signs.
        av[i] = 0.1F * i + 1e-3F;
        bv[i] = 0.37F * (i % 17) - 1.1F;
    }
    XTensor* a = Make({n}, av);
    XTensor* b = Make({n}, bv);
    XTensor* loop = Make({n}, av);
    _SumMe(loop, b, 0.3F);
    // useBLAS is shared by the whole program, so it is put back right after the one call that
    // needs it.
    const bool saved = useBLAS;
    useBLAS = true;
    _SumMe(a, b, 0.3F);
    useBLAS = saved;
    for (int i = 0; i < n; i++) {
        // The reference is computed in double, with beta still the float 0.3F that the kernels
        // receive, so rounding of the constant does not count as an error.
        const double expected = (double)av[i] + (double)bv[i] * 0.3F;
        EXPECT_NEAR(expected, Values(*loop)[i], 1e-6 * std::fabs(expected) + 1e-7) << i;
        // 1.2e-7 is about 2 to the power -23, the relative spacing of floats. The added 1e-7 keeps
        // the bound usable for results near zero.
        EXPECT_NEAR(Values(*loop)[i], Values(*a)[i], 1.2e-7 * std::fabs(Values(*loop)[i]) + 1e-7) << i;
    }
    DelTensor(a);
    DelTensor(b);
    DelTensor(loop);
}

TEST(Sum, GraphFormRecordsTheEdgeAndComputes)
{
    XTensor* a = Make({2, 2}, {1, 2, 3, 4});
    XTensor* b = Make({2, 2}, {10, 20, 30, 40});
    {
        // The inner block ends the life of both results before a is examined again.
        XTensor r = Sum(*a, *b, 2);
        EXPECT_EQ((std::vector<float>{21, 42, 63, 84}), Values(r));
        EXPECT_TRUE(XTensor::IsSameShaped(a, &r));
        ExpectEdge(r, M_SUM, {a, b}, 1);
        ExpectParamF(r, 0, 2);
        // The count is asserted first because the next line reads entry 0. It has to be tested
        // before the second sum adds further edges to a.
        ASSERT_EQ(1, a->outgo.tailNum);
        // The edge points at r itself and not at a temporary, so the result must have been built
        // in place or had its edges moved along.
        EXPECT_EQ(&r, a->outgo.tails[0]);

        // Both operands are the same tensor, and without a third argument the recorded beta is 1.
        XTensor twice = Sum(*a, *a);
        EXPECT_EQ((std::vector<float>{2, 4, 6, 8}), Values(twice));
        ExpectEdge(twice, M_SUM, {a, a}, 1);
        ExpectParamF(twice, 0, 1);
    }
    // Destroying the results has taken their edges off a, so no pointer to a dead tensor is left.
    EXPECT_EQ(0, a->outgo.tailNum);
    DelTensor(a);
    DelTensor(b);
}

TEST(Sub, GraphFormRecordsTheEdgeAndComputes)
{
    XTensor* a = Make({2, 2}, {1, 2, 3, 4});
    XTensor* b = Make({2, 2}, {10, 20, 30, 40});
    XTensor r = Sub(*a, *b, 0.5F);
    // The first element is 1 - 10 * 0.5 = -4.
    EXPECT_EQ((std::vector<float>{-4, -8, -12, -16}), Values(r));
    ExpectEdge(r, M_SUB, {a, b}, 1);
    ExpectParamF(r, 0, 0.5F);
    DelTensor(a);
    DelTensor(b);
}

/* _Sum and _Sub test the same things in the same order, with the same texts */
TEST(SumDeathTest, ChecksInOrder)
{
    struct Kernel {
        void (*run)(const XTensor*, const XTensor*, XTensor*, float);
        // The source file that the error text has to name, the one difference in the expected
        // messages.
        const char* file;
    };
    XTensor* a = Make({2, 3});
    XTensor* b = Make({2, 3});
    XTensor* shorter = Make({5});
    // Same sizes as a, so the element count test passes and the type test is the one that fails.
    XTensor* ints = NewTensor(2, a->dimSize, X_INT);
    // A float tensor of the right shape with no items: it passes the size and type tests and is
    // stopped for being sparse, with a different message as input than as output.
    XTensor* sparse = MakeSparse({2, 3}, 0.5F, {});
    for (const Kernel& k : {Kernel{_Sum, "Sum.cpp"}, Kernel{_Sub, "Sub.cpp"}}) {
        const std::string file = k.file;
        EXPECT_EXIT(k.run(a, NULL, a, 1), ::testing::ExitedWithCode(1),
                    CheckError("a && b && c", file, "Empty tensor input!"));
        EXPECT_EXIT(k.run(a, b, shorter, 1), ::testing::ExitedWithCode(1),
                    CheckError("a->unitNum == b->unitNum && a->unitNum == c->unitNum", file,
                               "Unmatched tensors in addition!"));
        EXPECT_EXIT(k.run(a, ints, b, 1), ::testing::ExitedWithCode(1),
                    CheckError("a->dataType == b->dataType && a->dataType == c->dataType", file,
                               "Unmatched tensors in addition!"));
        EXPECT_EXIT(k.run(a, sparse, b, 1), ::testing::ExitedWithCode(1), FailError(file, "TODO!"));
        EXPECT_EXIT(k.run(a, b, sparse, 1), ::testing::ExitedWithCode(1),
                    CheckError("!c->isSparse", file, "Illegal use of sparse tensor in addition!"));
        // All three types agree here, so the type comparison passes and the call fails later,
        // because integers have no implementation.
        EXPECT_EXIT(k.run(ints, ints, ints, 1), ::testing::ExitedWithCode(1), FailError(file, "TODO!"));
    }
    DelTensor(a);
    DelTensor(b);
    DelTensor(shorter);
    DelTensor(ints);
    DelTensor(sparse);
}
