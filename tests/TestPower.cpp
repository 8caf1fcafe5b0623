#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "OpTestUtil.h"
#include "PlovikTensor.h"

using namespace vek;
using namespace optest;

namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();

/* the values of _Power(a, b, p), _PowerMe and Power, which must agree */
std::vector<float> PowerOf(const std::vector<float>& in, float p)
{
    const std::vector<int> shape = {(int)in.size()};
    support::TensorScope keep;
    XTensor* a = keep(Make(shape, in));
    XTensor* b = keep(Make(shape));
    XTensor* c = keep(Make(shape, in));
    _Power(a, b, p);
    _PowerMe(c, p);
    std::vector<float> out = Values(*b);
    EXPECT_EQ(BitValues(*b), BitValues(*c)) << "in place, p " << p;
    {
        XTensor r = Power(*a, p);
        EXPECT_EQ(BitValues(*b), BitValues(r)) << "graph form, p " << p;
        ExpectEdge(r, M_POWER, {a}, 1);
        ExpectParamF(r, 0, p);
    }
    return out;
}

} // namespace

TEST(Power, BranchesAtZeroAndOtherSpecialBases)
{
    const float minusZero = -0.0F;
    /* p = 0: one everywhere, also at 0 and NaN */
    EXPECT_EQ(std::vector<float>(4, 1.0F), PowerOf({0, kNaN, -3, 2}, 0));
    /* p = 0.5: single-precision square root */
    std::vector<float> root = PowerOf({0, 4, 2, -1}, 0.5F);
    EXPECT_EQ(Bits(0.0F), Bits(root[0]));
    EXPECT_EQ(2.0F, root[1]);
    EXPECT_EQ(Bits(std::sqrt(2.0F)), Bits(root[2]));
    EXPECT_TRUE(std::isnan(root[3]));
    /* p = 2: the float product */
    EXPECT_EQ(Bits({0, 9, 0.01F * 0.01F}), Bits(PowerOf({minusZero, -3, 0.01F}, 2)));
    /* p < 0: 1e20 at either zero, else pow in double */
    EXPECT_EQ(Bits({1e20F, 1e20F, 0.25F, -0.5F}), Bits(PowerOf({0, minusZero, 4, -2}, -1)));
    EXPECT_EQ(Bits(0.0625F), Bits(PowerOf({4}, -2)[0]));
}

TEST(Power, AGeneralExponentComputesInDouble)
{
    const std::vector<float> in = {4, 0.1F, 3, 0, 1.7F};
    std::vector<float> expected;
    for (float x : in)
        expected.push_back((float)std::pow((double)x, 1.5));
    EXPECT_EQ(Bits(expected), Bits(PowerOf(in, 1.5F)));
    EXPECT_EQ(8.0F, PowerOf({4}, 1.5F)[0]);
    /* a negative base with a non-integer exponent */
    EXPECT_TRUE(std::isnan(PowerOf({-4}, 1.5F)[0]));
    /* p = 1 leaves every element, 0 included */
    EXPECT_EQ((std::vector<float>{0, 1, 2, 3, 4, 5}), PowerOf({0, 1, 2, 3, 4, 5}, 1));
}

TEST(Power, MinusTwoEqualsPowInDoubleBitForBit)
{
    /* p = -2 divides instead of calling pow: its bytes must be those of pow in double,
     * over a sweep of bit patterns of both signs (normal, subnormal, near overflow) and the
     * special bases */
    const float inf = std::numeric_limits<float>::infinity();
    std::vector<float> in = {kNaN,
                             inf,
                             -inf,
                             std::numeric_limits<float>::max(),
                             std::numeric_limits<float>::denorm_min(),
                             1e-20F,
                             1e-19F,
                             3,
                             -3,
                             0.1F};
    for (uint32_t u = 1; u < 0x7f800000u; u += 9973) {
        in.push_back(FromBits(u));
        in.push_back(FromBits(u | 0x80000000u));
    }
    std::vector<float> expected;
    for (float x : in)
        expected.push_back(x == 0 ? 1e20F : (float)std::pow((double)x, -2.0));
    const std::vector<float> got = PowerOf(in, -2);
    EXPECT_TRUE(std::isnan(got[0]));
    EXPECT_EQ(Bits(std::vector<float>(expected.begin() + 1, expected.end())),
              Bits(std::vector<float>(got.begin() + 1, got.end())));
}

TEST(PowerDeathTest, TypeThenShapeThenSparse)
{
    support::TensorScope keep;
    XTensor* a = keep(Make({2, 3}));
    XTensor* shorter = keep(Make({5}));
    XTensor* ints = keep(NewTensor(2, a->dimSize, X_INT));
    XTensor* sparse = keep(MakeSparse({2, 3}, 0.5F, {}));
    EXPECT_EXIT(_Power(ints, a, 2), ::testing::ExitedWithCode(1),
                CheckError("(a->dataType == DEFAULT_DTYPE)", "Power.cpp", "TODO!"));
    /* an output of another size is refused before any element is written */
    EXPECT_EXIT(
        _Power(a, shorter, 0), ::testing::ExitedWithCode(1),
        CheckError("(XTensor::IsSameShaped(a, b))", "Power.cpp", "Input tensors should have the same type!"));
    EXPECT_EXIT(_Power(sparse, sparse, 0), ::testing::ExitedWithCode(1),
                CheckError("(!a->isSparse)", "Power.cpp", "TODO!"));
}
