/*
 * Checks the rectifier forwards on mixed signs and backwards on positive inputs, through the
 * shared case runners.
 */
#include "TRectify.h"

#include "../tensor/function/Rectify.h"
#include "TFunctionCase.h"
#include "TGroup.h"

namespace vek {

/* forward on a 2 x 3 input */
bool TestRectify1()
{
    const float x[6] = {0, -1, 2, 3, -4, -5};
    // Negative entries become 0, while zero and positive entries stay as they are.
    const float answer[6] = {0, 0, 2, 3, 0, 0};
    return CheckUnaryForms({2, 3}, x, answer, true, Within(1e-4F),
                           {[](const XTensor* a, XTensor* b) { _Rectify(a, b); }, nullptr,
                            [](const XTensor& a) { return Rectify(a); }});
}

/* backward with the cross-entropy loss and a gold of ones: dedy = dedx = -1 / y */
bool TestRectify2()
{
    // All inputs are positive, so the output equals x and the slope is 1; this is why x also
    // serves as the expected output and both gradients share one array. It also keeps the divisor
    // y away from zero.
    const float x[6] = {1, 1, 2, 2, 4, 5};
    const float gold[6] = {1, 1, 1, 1, 1, 1};
    // For y = 4 the gradient is -1 / 4 = -0.25.
    const float dedx[6] = {-1, -1, -0.5F, -0.5F, -0.25F, -0.2F};
    return CheckBackwardCase({{2, 3},
                              x,
                              gold,
                              x,
                              dedx,
                              dedx,
                              [](XTensor* a, XTensor* b) { _Rectify(a, b); },
                              [](XTensor* g, XTensor* b, XTensor* a, XTensor* dy, XTensor* dx) {
                                  _RectifyBackward(g, b, a, dy, dx, CROSSENTROPYLOSS);
                              }});
}

bool TestRectify()
{
    return RunTestGroup("[TEST RECTIFY] rectify function and its backward computation \n",
                        {{1, TestRectify1}, {2, TestRectify2}});
}

} // namespace vek
