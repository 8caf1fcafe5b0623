/*
 * Copies values unchanged forward and, the derivative being 1, copies dedy into dedx backward; the
 * graph form wraps the same copy.
 */
#include "Identity.h"

#include "../XName.h"
#include "../core/XOperation.h"
#include "../core/movement/CopyValues.h"
#include "ActivationCommon.h"

namespace vek {

void _Identity(const XTensor* x, XTensor* y)
{
    _CopyValues(x, y);
}

XTensor Identity(const XTensor& x)
{
    return GraphForm(x, [&](XTensor* y) { _Identity(&x, y); }, F_IDENTITY, {&x});
}

void _IdentityBackward(XTensor* gold, XTensor* y, XTensor* x, XTensor* dedy, XTensor* dedx,
                       LOSS_FUNCTION_NAME lossName)
{
    VEK_CHECK_ACTIVATION_BACKWARD(gold, y, x, dedy, dedx);
    // Must precede the copy: with a loss this rewrites dedy, and dedx would otherwise get the old
    // values.
    ActivationLossStep(gold, y, dedy, lossName);
    if (dedx->data != dedy->data)
        _CopyValues(dedy, dedx);
}

} // namespace vek
