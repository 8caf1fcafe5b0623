/*
 * Checks the sigmoid forward and backward on the same three inputs. The forward case compares the
 * output and the returning form; the backward case hands the shared check both passes together
 * with the expected output and gradients.
 */
#include "TSigmoid.h"

#include "../tensor/function/Sigmoid.h"
#include "TFunctionCase.h"
#include "TGroup.h"

namespace vek {

/* forward on three values */
bool TestSigmoid1()
{
    const float x[3] = {0, 1, 2};
    const float answer[3] = {0.5F, 0.7311F, 0.8808F};
    // the empty middle entry is the in-place form, which is not tested here
    return CheckUnaryForms({3}, x, answer, true, Within(1e-4F),
                           {[](const XTensor* a, XTensor* b) { _Sigmoid(a, b); }, nullptr,
                            [](const XTensor& a) { return Sigmoid(a); }});
}

/* backward with the cross-entropy loss: dedy = -gold / y, dedx = y * dedy * (1 - y) */
bool TestSigmoid2()
{
    const float x[3] = {0, 1, 2};
    const float gold[3] = {0.4F, 0.8F, 1.0F};
    const float y[3] = {0.5F, 0.7311F, 0.8808F};
    // for x = 0, y = 0.5 and gold 0.4: dedy = -0.4 / 0.5 = -0.8 and dedx = 0.5 * -0.8 * 0.5 = -0.2
    const float dedx[3] = {-0.2F, -0.2151F, -0.1192F};
    const float dedy[3] = {-0.8F, -1.0943F, -1.1353F};
    return CheckBackwardCase({{3},
                              x,
                              gold,
                              y,
                              dedx,
                              dedy,
                              [](XTensor* a, XTensor* b) { _Sigmoid(a, b); },
                              [](XTensor* g, XTensor* b, XTensor* a, XTensor* dy, XTensor* dx) {
                                  _SigmoidBackward(g, b, a, dy, dx, CROSSENTROPYLOSS);
                              }});
}

bool TestSigmoid()
{
    return RunTestGroup("[TEST SIGMOID] sigmoid function and its backward computation \n",
                        {{1, TestSigmoid1}, {2, TestSigmoid2}});
}

} // namespace vek
