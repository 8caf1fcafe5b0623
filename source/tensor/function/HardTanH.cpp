/*
 * Clamps values to -1 .. 1 and passes the gradient only where x was not clamped.
 */
#include "HardTanH.h"

#include "../XName.h"
#include "../core/XOperation.h"
#include "ActivationCommon.h"

namespace vek {

void _HardTanH(const XTensor* x, XTensor* y)
{
    VEK_CHECK_ACTIVATION_FORWARD(x, y);
    // A NaN fails both comparisons and passes through unchanged.
    MapActivation(x, y, [](float v) { return v > 1 ? 1.0F : (-1 > v ? -1.0F : v); });
}

XTensor HardTanH(const XTensor& x)
{
    return GraphForm(x, [&](XTensor* y) { _HardTanH(&x, y); }, F_HARDTANH, {&x});
}

void _HardTanHBackward(XTensor* gold, XTensor* y, XTensor* x, XTensor* dedy, XTensor* dedx,
                       LOSS_FUNCTION_NAME lossName)
{
    VEK_CHECK_ACTIVATION_BACKWARD(gold, y, x, dedy, dedx);
    ActivationLossStep(gold, y, dedy, lossName);
    // Runs after the loss step, which may fill dedy. The bounds themselves pass g: x = 1 keeps it,
    // x = 1.5 gives 0.
    MapGradient(y, x, dedy, dedx, [](float xv, float, float g) { return (xv > 1 || xv < -1) ? 0.0F : g; });
}

} // namespace vek
