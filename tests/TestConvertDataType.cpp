/*
 * Converts small hand-written tensors between float and int and compares the result with listed
 * values, chosen around the edges of the int range and of float precision. The last two tests pin
 * what happens without a conversion: equal types leave the target as it was, and an unsupported
 * pair of types or a differing element count ends the process with exit code 1.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <vector>

#include "IndexTestUtil.h"
#include "OpTestUtil.h"
#include "tensor/core/getandset/ConvertDataType.h"

using namespace vek;
using namespace optest;
using namespace indextest;

TEST(ConvertDataType, FloatToIntTruncatesTowardZeroAndSaturates)
{
    const float inf = std::numeric_limits<float>::infinity();
    const std::vector<float> in = {2.7F,           -2.7F, 0.5F, -0.5F, -0.0F,         7.0F,
                                   2147483520.0F,  /* the largest float below 2^31 */
                                   2147483648.0F,  /* 2^31: one past INT_MAX */
                                   -2147483648.0F, /* INT_MIN itself */
                                   3e9F,           -3e9F, inf,  -inf,  std::nanf(""), -std::nanf("")};
    // Floats just below 2^31 are 128 apart, so 2147483520 is 2^31 - 128 and converts exactly.
    // Larger inputs and infinities stop at INT_MAX or INT_MIN, and a NaN of either sign gives 0.
    const std::vector<int> want = {2,       -2,      0,       0,       0,       7, 2147483520, INT_MAX,
                                   INT_MIN, INT_MAX, INT_MIN, INT_MAX, INT_MIN, 0, 0};
    XTensor* a = Make({(int)in.size()}, in);
    XTensor* b = MakeInts({(int)in.size()});
    _ConvertDataType(a, b);
    EXPECT_EQ(want, Ints(*b));
    DelTensor(a);
    DelTensor(b);
}

TEST(ConvertDataType, IntToFloatGivesTheNearestFloat)
{
    const std::vector<int> in = {1, -7, 0, 16777217, 16777219, INT_MAX, INT_MIN};
    /* 2^24 + 1 is a tie and goes to the even 2^24; 2^24 + 3 goes to 2^24 + 4 */
    const std::vector<float> want = {1, -7, 0, 16777216.0F, 16777220.0F, 2147483648.0F, -2147483648.0F};
    XTensor* a = MakeInts({7}, in);
    XTensor* b = Make({7});
    _ConvertDataType(a, b);
    EXPECT_EQ(Bits(want), BitValues(*b));
    DelTensor(a);
    DelTensor(b);
}

TEST(ConvertDataType, EqualTypesCopyNothing)
{
    XTensor* a = Make({2}, {1, 2});
    XTensor* b = Make({3}, {5, 6, 7});
    // The sizes differ on purpose: 2 against 3 elements stops a float to int conversion, so equal
    // types must return before the sizes are compared.
    _ConvertDataType(a, b);
    EXPECT_EQ((std::vector<float>{5, 6, 7}), Values(*b));
    DelTensor(a);
    DelTensor(b);
}

TEST(ConvertDataType, OtherPairsAndOtherSizesStop)
{
    XTensor* f = Make({2});
    XTensor* i = MakeInts({2});
    XTensor* i3 = MakeInts({3});
    int dims[1] = {2};
    XTensor* d = NewTensor(1, dims, X_DOUBLE);
    XTensor* h = NewTensor(1, dims, X_FLOAT16);
    const auto dies = ::testing::ExitedWithCode(1);
    // Source and target both hold 2 elements here, so the type pair is the only possible reason to
    // stop.
    EXPECT_EXIT(_ConvertDataType(f, d), dies,
                FailError("ConvertDataType.cpp", "Unsupported data types for conversion!"));
    EXPECT_EXIT(_ConvertDataType(f, h), dies, "Unsupported data types for conversion!");
    EXPECT_EXIT(_ConvertDataType(d, i), dies, "Unsupported data types for conversion!");
    EXPECT_EXIT(_ConvertDataType(f, i3), dies,
                CheckError("(output->unitNum == input->unitNum)", "ConvertDataType.cpp",
                           "Unmatched data item number!"));
    EXPECT_EXIT(_ConvertDataType(i3, f), dies, "Unmatched data item number!");
    for (XTensor* t : {f, i, i3, d, h})
        DelTensor(t);
}
