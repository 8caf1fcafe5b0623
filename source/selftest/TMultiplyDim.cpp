/*
 * Checks the product of a 2 x 4 tensor with a vector spread over it, once with a factor for each
 * row and once with a factor for each column, through one helper that runs three forms.
 */
#include "TMultiplyDim.h"

#include "../tensor/core/arithmetic/MultiplyDim.h"
#include "TCase.h"
#include "TGroup.h"

namespace vek {

namespace {

/* a = 0 .. 7 as 2 x 4, c zeroed, alpha 0 */
bool CheckMultiplyDim(const Shape& bShape, const float* b, int n, const float* answer)
{
    const float a[8] = {0, 1, 2, 3, 4, 5, 6, 7};
    return CheckBinaryForms(
        {2, 4}, a, bShape, b, answer, true, EXACTLY,
        {[n](const XTensor* x, const XTensor* y, XTensor* z) { _MultiplyDim(x, y, z, n, 0); },
         [n](XTensor* x, const XTensor* y) { _MultiplyDimMe(x, y, n, 0); },
         [n](const XTensor& x, const XTensor& y) { return MultiplyDim(x, y, n); }});
}

} // namespace

bool TestMultiplyDim1()
{
    const float b[2] = {1, -1};
    // With n = 0, b[0] = 1 keeps the first row and b[1] = -1 negates the second.
    const float answer[8] = {0, 1, 2, 3, -4, -5, -6, -7};
    return CheckMultiplyDim({2}, b, 0, answer);
}

bool TestMultiplyDim2()
{
    const float b[4] = {1, -1, 1, -1};
    // With n = 1 the four factors go to the columns, so both rows change sign in columns 1 and 3.
    const float answer[8] = {0, -1, 2, -3, 4, -5, 6, -7};
    return CheckMultiplyDim({4}, b, 1, answer);
}

bool TestMultiplyDim()
{
    return RunTestGroup("[TEST MULTIPLYDIM] tensor multiplication c = a * b + \\alpha * c by broadcasting\n",
                        {{1, TestMultiplyDim1}, {2, TestMultiplyDim2}});
}

} // namespace vek
