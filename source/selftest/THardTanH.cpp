/*
 * Checks the clamp to the range -1 to 1 and its gradient. The first case compares the forward
 * forms through CheckUnaryForms; the second runs forward and backward through CheckBackwardCase.
 */
#include "THardTanH.h"

#include "../tensor/function/HardTanH.h"
#include "TFunctionCase.h"
#include "TGroup.h"

namespace vek {

/* forward on a 2 x 3 input */
bool TestHardTanH1()
{
    const float x[6] = {0.5F, -1, 2, 3.5F, -4.5F, 1};
    const float answer[6] = {0.5F, -1, 1, 1, -1, 1};
    // The nullptr fills the in-place slot, so just the output-taking and returning forms are
    // given.
    return CheckUnaryForms({2, 3}, x, answer, true, Within(1e-4F),
                           {[](const XTensor* a, XTensor* b) { _HardTanH(a, b); }, nullptr,
                            [](const XTensor& a) { return HardTanH(a); }});
}

/* backward with the squared loss: the gradient passes at -1 and is cut at 2, 3.5 and -4.5 */
bool TestHardTanH2()
{
    const float x[6] = {0.5F, -1, 2, 3.5F, -4.5F, 1};
    const float gold[6] = {1, 1, 1, 1, 1, 1};
    const float y[6] = {0.5F, -1, 1, 1, -1, 1};
    const float dedx[6] = {-0.5F, -2, 0, 0, 0, 0};
    // These are y - gold: 0.5 - 1 = -0.5 and -1 - 1 = -2. For the input -4.5 the value is also -2,
    // yet dedx is 0 there, because the input lies outside the range.
    const float dedy[6] = {-0.5F, -2, 0, 0, -2, 0};
    return CheckBackwardCase({{2, 3},
                              x,
                              gold,
                              y,
                              dedx,
                              dedy,
                              [](XTensor* a, XTensor* b) { _HardTanH(a, b); },
                              [](XTensor* g, XTensor* b, XTensor* a, XTensor* dy, XTensor* dx) {
                                  _HardTanHBackward(g, b, a, dy, dx, SQUARELOSS);
                              }});
}

bool TestHardTanH()
{
    return RunTestGroup("[TEST HARDTANH] test hardtanh and its backward computation \n",
                        {{1, TestHardTanH1}, {2, TestHardTanH2}});
}

} // namespace vek
