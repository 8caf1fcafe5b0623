/*
 * Divides one pair of 2 x 2 tensors by the output-taking, in-place and returning forms, which
 * CheckBinaryForms holds to the same answer.
 */
#include "TDiv.h"

#include "../tensor/core/arithmetic/Div.h"
#include "TCase.h"
#include "TGroup.h"

namespace vek {

/* 2 x 2 tensors with alpha 0 and leading dimension 0; the answer 0.3333 holds within 1e-4 */
bool TestDiv1()
{
    const float a[4] = {0, 1, 2, 3};
    const float b[4] = {1, 1, 4, 9};
    // The quotients are 0/1, 1/1, 2/4 and 3/9; the last has no finite decimal form, hence the
    // tolerance.
    const float answer[4] = {0, 1, 0.5F, 0.3333F};
    return CheckBinaryForms({2, 2}, a, {2, 2}, b, answer, true, Within(1e-4F),
                            {[](const XTensor* x, const XTensor* y, XTensor* z) { _Div(x, y, z, 0, 0); },
                             [](XTensor* x, const XTensor* y) { _DivMe(x, y, 0, 0); },
                             [](const XTensor& x, const XTensor& y) { return Div(x, y, 0, 0); }});
}

bool TestDiv()
{
    return RunTestGroup("[TEST Div] element-wise division of two tensors \n", {{1, TestDiv1}});
}

} // namespace vek
