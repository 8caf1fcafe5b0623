#include "TSumDim.h"

#include <vector>

#include "../tensor/core/arithmetic/SumDim.h"
#include "TCase.h"
#include "TGroup.h"

namespace vek {

namespace {

/* the three forms along dimension n with beta 1 */
BinaryForms SumDimForms(int n)
{
    return {[n](const XTensor* x, const XTensor* y, XTensor* z) { _SumDim(x, y, z, n, 1.0F); },
            [n](XTensor* x, const XTensor* y) { _SumDim(x, y, n, 1.0F); },
            [n](const XTensor& x, const XTensor& y) { return SumDim(x, y, n, 1.0F); }};
}

/* a = 0 .. 7 as 2 x 4, c zeroed */
bool CheckSumDim(const Shape& bShape, const float* b, int n, const float* answer)
{
    const float a[8] = {0, 1, 2, 3, 4, 5, 6, 7};
    return CheckBinaryForms({2, 4}, a, bShape, b, answer, true, EXACTLY, SumDimForms(n));
}

/* a of zeros and b of ones along dimension 1 give all ones; c is left unfilled */
bool CheckOnes(const Shape& aShape)
{
    const int num = UnitCount(aShape);
    const std::vector<float> zeros(num, 0.0F);
    const std::vector<float> ones(num, 1.0F);
    return CheckBinaryForms(aShape, zeros.data(), {aShape[1]}, ones.data(), ones.data(), false, EXACTLY,
                            SumDimForms(1));
}

} // namespace

bool TestSumDim1()
{
    const float b[2] = {1, -1};
    const float answer[8] = {1, 2, 3, 4, 3, 4, 5, 6};
    return CheckSumDim({2}, b, 0, answer);
}

/* b's four elements, given as 2 x 2, run along a's dimension 1 */
bool TestSumDim2()
{
    const float b[4] = {1, -1, -1, 1};
    const float answer[8] = {1, 0, 1, 4, 5, 4, 5, 8};
    return CheckSumDim({2, 2}, b, 1, answer);
}

bool TestSumDim3()
{
    return CheckOnes({20, 40, 4000});
}

/* about 1 GB of tensors */
bool TestSumDim4()
{
    return CheckOnes({1000000, 50});
}

bool TestSumDim()
{
    return RunTestGroup("[TEST SUMDIM] tensor summation c = a + b * beta by broadcasting\n",
                        {{1, TestSumDim1}, {2, TestSumDim2}, {3, TestSumDim3}});
}

} // namespace vek
