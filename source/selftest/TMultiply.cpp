/*
 * Checks the element-wise product in its output-taking, in-place and returning forms against one
 * answer through CheckBinaryForms.
 */
#include "TMultiply.h"

#include "../tensor/core/arithmetic/Multiply.h"
#include "TCase.h"
#include "TGroup.h"

namespace vek {

/* 2 x 2 tensors a = b = 0, 1, 2, 3 with alpha 0 and leading dimension 0 */
bool TestMultiply1()
{
    const float a[4] = {0, 1, 2, 3};
    const float b[4] = {0, 1, 2, 3};
    // Each entry is a value times itself, such as 3 * 3 = 9. Small whole numbers are exact in
    // float, which is what permits the EXACTLY comparison.
    const float answer[4] = {0, 1, 4, 9};
    return CheckBinaryForms({2, 2}, a, {2, 2}, b, answer, true, EXACTLY,
                            {[](const XTensor* x, const XTensor* y, XTensor* z) { _Multiply(x, y, z, 0, 0); },
                             [](XTensor* x, const XTensor* y) { _MultiplyMe(x, y, 0, 0); },
                             [](const XTensor& x, const XTensor& y) { return Multiply(x, y, 0, 0); }});
}

bool TestMultiply()
{
    return RunTestGroup("[TEST Multiply] element-wise product of two tensors \n", {{1, TestMultiply1}});
}

} // namespace vek
