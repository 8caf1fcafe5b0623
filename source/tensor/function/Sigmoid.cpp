/*
 * Computes the sigmoid element by element, records it in the graph, and turns dE/dy into dE/dx
 * from the forward output.
 */
#include "Sigmoid.h"

#include <cmath>

#include "../XName.h"
#include "../core/XOperation.h"
#include "ActivationCommon.h"

namespace vek {

void _Sigmoid(const XTensor* x, XTensor* y)
{
    VEK_CHECK_ACTIVATION_FORWARD(x, y);
    MapActivation(x, y, [](float v) {
        const float e = (float)std::exp(-(double)v);
        return 1.0F / (e + 1.0F);
    });
}

XTensor Sigmoid(const XTensor& x)
{
    return GraphForm(x, [&](XTensor* y) { _Sigmoid(&x, y); }, F_SIGMOID, {&x});
}

void _SigmoidBackward(XTensor* gold, XTensor* y, XTensor* x, XTensor* dedy, XTensor* dedx,
                      LOSS_FUNCTION_NAME lossName)
{
    VEK_CHECK_ACTIVATION_BACKWARD(gold, y, x, dedy, dedx);
    // Must run first: with a loss it overwrites the dedy that the map below reads.
    ActivationLossStep(gold, y, dedy, lossName);
    // For x = 0, yv = 0.5 and dedx = 0.25 * g.
    MapGradient(y, x, dedy, dedx, [](float, float yv, float g) { return yv * g * (1.0F - yv); });
}

} // namespace vek
