/*
 * Divides a 2 x 4 tensor by a smaller one whose elements are spread along dimension n. Both cases
 * go through CheckDivDim, which runs the output-taking, in-place and returning forms against one
 * answer. The divisors are 1 and -1, so the results can be compared exactly.
 */
#include "TDivDim.h"

#include "../tensor/core/arithmetic/DivDim.h"
#include "TCase.h"
#include "TGroup.h"

namespace vek {

namespace {

/* a = 0 .. 7 as 2 x 4, c zeroed, alpha 0 */
bool CheckDivDim(const Shape& bShape, const float* b, int n, const float* answer)
{
    const float a[8] = {0, 1, 2, 3, 4, 5, 6, 7};
    return CheckBinaryForms({2, 4}, a, bShape, b, answer, true, EXACTLY,
                            {[n](const XTensor* x, const XTensor* y, XTensor* z) { _DivDim(x, y, z, n, 0); },
                             [n](XTensor* x, const XTensor* y) { _DivDim(x, y, n, 0); },
                             [n](const XTensor& x, const XTensor& y) { return DivDim(x, y, n, 0); }});
}

} // namespace

bool TestDivDim1()
{
    const float b[2] = {1, -1};
    // With n = 0 each row has one divisor: row 0 is kept and row 1 changes sign.
    const float answer[8] = {0, 1, 2, 3, -4, -5, -6, -7};
    return CheckDivDim({2}, b, 0, answer);
}

/* b's four elements, given as 2 x 2, run along a's dimension 1 */
bool TestDivDim2()
{
    const float b[4] = {1, -1, -1, 1};
    // Each column has one divisor, so columns 1 and 2 change sign in both rows.
    const float answer[8] = {0, -1, -2, 3, 4, -5, -6, 7};
    return CheckDivDim({2, 2}, b, 1, answer);
}

bool TestDivDim()
{
    return RunTestGroup("[TEST DIVDIM] tensor division c(i) = a/b + \\alpha * c by broadcasting\n",
                        {{1, TestDivDim1}, {2, TestDivDim2}});
}

} // namespace vek
