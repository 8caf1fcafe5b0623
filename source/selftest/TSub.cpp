/*
 * Checks a - b * beta in its output, in-place and returning forms; the cases share their operands
 * and differ only in beta and the answers.
 */
#include "TSub.h"

#include "../tensor/core/arithmetic/Sub.h"
#include "TCase.h"
#include "TGroup.h"

namespace vek {

namespace {

/* the data of the sum's cases: a = 0 .. 7 and b = 1, -1, -3, ..., -13, both 2 x 4 */
bool CheckSub(float beta, const float* answer)
{
    const float a[8] = {0, 1, 2, 3, 4, 5, 6, 7};
    const float b[8] = {1, -1, -3, -5, -7, -9, -11, -13};
    return CheckBinaryForms({2, 4}, a, {2, 4}, b, answer, true, EXACTLY,
                            {[beta](const XTensor* x, const XTensor* y, XTensor* z) { _Sub(x, y, z, beta); },
                             [beta](XTensor* x, const XTensor* y) { _SubMe(x, y, beta); },
                             [beta](const XTensor& x, const XTensor& y) { return Sub(x, y, beta); }});
}

} // namespace

bool TestSub1()
{
    // the last item is 7 - (-13) * 1 = 20
    const float answer[8] = {-1, 2, 5, 8, 11, 14, 17, 20};
    return CheckSub(1.0F, answer);
}

bool TestSub2()
{
    // the last item is 7 - (-13) * 0.5 = 13.5; halves are exact in float, so the exact comparison
    // holds here too
    const float answer[8] = {-0.5F, 1.5F, 3.5F, 5.5F, 7.5F, 9.5F, 11.5F, 13.5F};
    return CheckSub(0.5F, answer);
}

bool TestSub()
{
    return RunTestGroup("[TEST SUB] tensor subtraction c = a - b * beta\n", {{1, TestSub1}, {2, TestSub2}});
}

} // namespace vek
