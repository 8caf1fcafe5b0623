/*
 * Adds a scaled b to a 2 x 4 tensor in the output-taking, in-place and returning forms and
 * compares them exactly with known results. The two cases differ only in beta and the expected
 * values.
 */
#include "TSum.h"

#include "../tensor/core/arithmetic/Sum.h"
#include "TCase.h"
#include "TGroup.h"

namespace vek {

namespace {

/* a = 0 .. 7 and b = 1, -1, -3, ..., -13, both 2 x 4, in the three forms with one beta */
bool CheckSum(float beta, const float* answer)
{
    const float a[8] = {0, 1, 2, 3, 4, 5, 6, 7};
    const float b[8] = {1, -1, -3, -5, -7, -9, -11, -13};
    return CheckBinaryForms({2, 4}, a, {2, 4}, b, answer, true, EXACTLY,
                            {[beta](const XTensor* x, const XTensor* y, XTensor* z) { _Sum(x, y, z, beta); },
                             [beta](XTensor* x, const XTensor* y) { _SumMe(x, y, beta); },
                             [beta](const XTensor& x, const XTensor& y) { return Sum(x, y, beta); }});
}

} // namespace

bool TestSum1()
{
    const float answer[8] = {1, 0, -1, -2, -3, -4, -5, -6};
    return CheckSum(1.0F, answer);
}

bool TestSum2()
{
    // Element i of b is 1 - 2i, so half of it added to i leaves 0.5 everywhere. Halves are exact
    // in binary, which is why no tolerance is needed.
    const float answer[8] = {0.5F, 0.5F, 0.5F, 0.5F, 0.5F, 0.5F, 0.5F, 0.5F};
    return CheckSum(0.5F, answer);
}

bool TestSum()
{
    return RunTestGroup("[TEST SUM] tensor summation c = a + b * beta\n", {{1, TestSum1}, {2, TestSum2}});
}

} // namespace vek
