/*
 * Checks the identity function forwards and backwards against fixed arrays, with the shared case
 * runners making and comparing the tensors. The group entry passes both cases, numbered, to
 * RunTestGroup.
 */
#include "TIdentity.h"

#include "../tensor/function/Identity.h"
#include "TFunctionCase.h"
#include "TGroup.h"

namespace vek {

/* forward on a 2 x 3 input */
bool TestIdentity1()
{
    const float x[6] = {0, 1, 2, 0.5F, 0.7F, 1.4F};
    // The input array is also the answer. The null in the second slot leaves out the in-place
    // form, so just the output-taking and the returning forms are given.
    return CheckUnaryForms({2, 3}, x, x, true, Within(1e-4F),
                           {[](const XTensor* a, XTensor* b) { _Identity(a, b); }, nullptr,
                            [](const XTensor& a) { return Identity(a); }});
}

/* backward with the cross-entropy loss: dedy = -gold / y, passed on unchanged */
bool TestIdentity2()
{
    const float x[3] = {1, 1, 2};
    const float gold[3] = {0, 0, 1};
    // Only the third gold is nonzero, so its gradient is -1 / 2 = -0.5; the same array serves for
    // both gradients.
    const float dedx[3] = {0, 0, -0.5F};
    return CheckBackwardCase({{1, 3},
                              x,
                              gold,
                              x,
                              dedx,
                              dedx,
                              [](XTensor* a, XTensor* b) { _Identity(a, b); },
                              [](XTensor* g, XTensor* b, XTensor* a, XTensor* dy, XTensor* dx) {
                                  _IdentityBackward(g, b, a, dy, dx, CROSSENTROPYLOSS);
                              }});
}

bool TestIdentity()
{
    return RunTestGroup("[TEST Identity] identity function and its backward computation \n",
                        {{1, TestIdentity1}, {2, TestIdentity2}});
}

} // namespace vek
