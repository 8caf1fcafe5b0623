#include "Rectify.h"

#include "../core/XOperation.h"
#include "ActivationCommon.h"

namespace vek {

void _Rectify(const XTensor* x, XTensor* y)
{
    VEK_CHECK_ACTIVATION_TYPES(x, y);
    MapActivation(x, y, [](float v) { return 0 > v ? 0.0F : v; });
}

XTensor Rectify(const XTensor& x)
{
    return GraphForm(x, [&](XTensor* y) { _Rectify(&x, y); }, F_RECTIFY, {&x});
}

void _RectifyBackward(XTensor* gold, XTensor* y, XTensor* x, XTensor* dedy, XTensor* dedx,
                      LOSS_FUNCTION_NAME lossName)
{
    VEK_CHECK_ACTIVATION_BACKWARD(gold, y, x);
    ActivationLossStep(gold, y, dedy, lossName);
    MapGradient(y, x, dedy, dedx, [](float xv, float, float g) { return xv < 0 ? 0.0F : g; });
}

} // namespace vek
