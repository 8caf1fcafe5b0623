/*
 * Checks log-softmax along dimension 1, forwards in two forms and backwards under two losses. Both
 * backward cases go through one helper with the same arrays, so the loss name is all that differs
 * between them.
 */
#include "TLogSoftmax.h"

#include "../tensor/function/LogSoftmax.h"
#include "TFunctionCase.h"
#include "TGroup.h"

namespace vek {

/* forward along dimension 1 of a 2 x 3 input */
bool TestLogSoftmax1()
{
    const float x[6] = {0, 1, 2, 0.5F, 0.7F, 1.4F};
    // Each row is normalised by itself: for 0, 1, 2 the log of the summed exponentials is about
    // 2.4076, and 0 - 2.4076 gives the first entry; the second row subtracts about 2.0435.
    const float answer[6] = {-2.4076F, -1.4076F, -0.4076F, -1.5435F, -1.3435F, -0.6435F};
    return CheckUnaryForms({2, 3}, x, answer, true, Within(1e-4F),
                           {[](const XTensor* a, XTensor* b) { _LogSoftmax(a, b, 1); }, nullptr,
                            [](const XTensor& a) { return LogSoftmax(a, 1); }});
}

/* backward with a gold that is no distribution: dedx = exp(y) - gold under the loss given */
bool CheckLogSoftmaxBackward(LOSS_FUNCTION_NAME loss)
{
    const float x[3] = {0, 1, 2};
    const float gold[3] = {0.5F, 0.8F, 1.5F};
    const float y[3] = {-2.4076F, -1.4076F, -0.4076F};
    // The first entry is exp(-2.4076) - 0.5 = 0.09 - 0.5 = -0.41. The same values must hold for
    // whichever loss is passed in.
    const float dedx[3] = {-0.41F, -0.5553F, -0.8348F};
    return CheckBackwardCase({{1, 3},
                              x,
                              gold,
                              y,
                              dedx,
                              nullptr,
                              [](XTensor* a, XTensor* b) { _LogSoftmax(a, b, 1); },
                              [loss](XTensor* g, XTensor* b, XTensor* a, XTensor* dedy, XTensor* dedx) {
                                  _LogSoftmaxBackward(g, b, a, dedy, dedx, nullptr, 1, loss);
                              }});
}

bool TestLogSoftmax2()
{
    return CheckLogSoftmaxBackward(CROSSENTROPYLOSS);
}

/* the squared loss takes the same path */
bool TestLogSoftmax3()
{
    return CheckLogSoftmaxBackward(SQUARELOSS);
}

bool TestLogSoftmax()
{
    return RunTestGroup("[TEST LogSoftmax] logsoftmax function and its backward computation \n",
                        {{1, TestLogSoftmax1}, {2, TestLogSoftmax2}, {3, TestLogSoftmax3}});
}

} // namespace vek
