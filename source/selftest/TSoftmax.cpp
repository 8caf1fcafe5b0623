/*
 * Checks softmax forward on two rows and backward on one. The forward case covers the output and
 * the returning form; the backward case compares the output and the gradient of the input with
 * known values.
 */
#include "TSoftmax.h"

#include "../tensor/function/Softmax.h"
#include "TFunctionCase.h"
#include "TGroup.h"

namespace vek {

/* forward along dimension 1 of a 2 x 3 input */
bool TestSoftmax1()
{
    const float x[6] = {0, 1, 2, 0.5F, 0.7F, 1.4F};
    // each row is normalised by itself: the first item is 1 / (1 + e + e^2) = 0.09, and a row adds
    // up to 1 but for rounding
    const float answer[6] = {0.09F, 0.2447F, 0.6652F, 0.2136F, 0.2609F, 0.5254F};
    return CheckUnaryForms({2, 3}, x, answer, true, Within(1e-4F),
                           {[](const XTensor* a, XTensor* b) { _Softmax(a, b, 1); }, nullptr,
                            [](const XTensor& a) { return Softmax(a, 1); }});
}

/* backward with the cross-entropy loss and a one-hot gold: dedx = y - gold */
bool TestSoftmax2()
{
    const float x[3] = {0, 1, 2};
    const float gold[3] = {0, 0, 1};
    const float y[3] = {0.09F, 0.2447F, 0.6652F};
    const float dedx[3] = {0.09F, 0.2447F, -0.3347F};
    // the shape is 1 x 3 so that dimension 1 exists for softmax; the null entry stands where the
    // expected dedy would go
    return CheckBackwardCase({{1, 3},
                              x,
                              gold,
                              y,
                              dedx,
                              nullptr,
                              [](XTensor* a, XTensor* b) { _Softmax(a, b, 1); },
                              [](XTensor* g, XTensor* b, XTensor* a, XTensor* dedy, XTensor* dedx) {
                                  // dedx here is the lambda's own tensor parameter, which hides
                                  // the array of expected values
                                  _SoftmaxBackward(g, b, a, dedy, dedx, nullptr, 1, CROSSENTROPYLOSS);
                              }});
}

bool TestSoftmax()
{
    return RunTestGroup("[TEST SOFTMAX] softmax function and its backward computation \n",
                        {{1, TestSoftmax1}, {2, TestSoftmax2}});
}

} // namespace vek
