/*
 * Subtracts a small b from a 2 x 4 tensor along a chosen dimension and compares the results
 * exactly with hand-worked values. Both cases go through one helper, which hands the
 * output-taking, in-place and returning forms to CheckBinaryForms.
 */
#include "TSubDim.h"

#include "../tensor/core/arithmetic/SubDim.h"
#include "TCase.h"
#include "TGroup.h"

namespace vek {

namespace {

/* a = 0 .. 7 as 2 x 4, c zeroed, beta 1 */
bool CheckSubDim(const Shape& bShape, const float* b, int n, const float* answer)
{
    const float a[8] = {0, 1, 2, 3, 4, 5, 6, 7};
    return CheckBinaryForms(
        {2, 4}, a, bShape, b, answer, true, EXACTLY,
        {[n](const XTensor* x, const XTensor* y, XTensor* z) { _SubDim(x, y, z, n, 1.0F); },
         [n](XTensor* x, const XTensor* y) { _SubDim(x, y, n, 1.0F); },
         [n](const XTensor& x, const XTensor& y) { return SubDim(x, y, n, 1.0F); }});
}

} // namespace

bool TestSubDim1()
{
    const float b[2] = {1, -1};
    const float answer[8] = {-1, 0, 1, 2, 5, 6, 7, 8};
    return CheckSubDim({2}, b, 0, answer);
}

bool TestSubDim2()
{
    // The four values of b run along dimension 1, so row 0 becomes 0 - 1, 1 + 1, 2 + 1, 3 - 1.
    const float b[4] = {1, -1, -1, 1};
    const float answer[8] = {-1, 2, 3, 2, 3, 6, 7, 6};
    return CheckSubDim({2, 2}, b, 1, answer);
}

bool TestSubDim()
{
    return RunTestGroup("[TEST SUBDIM] tensor subtraction c = a - b * beta by broadcasting\n",
                        {{1, TestSubDim1}, {2, TestSubDim2}});
}

} // namespace vek
