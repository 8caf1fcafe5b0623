#include "Rectify.h"

#include <cstdint>
#include <cstring>

#include "../XName.h"
#include "../core/XOperation.h"
#include "ActivationCommon.h"

namespace vek {

void _Rectify(const XTensor* x, XTensor* y)
{
    VEK_CHECK_ACTIVATION_FORWARD(x, y);
    /* 0 > v ? 0 : v without a branch (the signs of a layer's inputs are not predictable):
     * v's bits, all cleared where 0 > v; -0 and NaN stay as they are */
    MapActivation(x, y, [](float v) {
        std::uint32_t u;
        std::memcpy(&u, &v, sizeof(u));
        u &= (std::uint32_t)(0 > v) - 1U;
        float r;
        std::memcpy(&r, &u, sizeof(r));
        return r;
    });
}

XTensor Rectify(const XTensor& x)
{
    return GraphForm(x, [&](XTensor* y) { _Rectify(&x, y); }, F_RECTIFY, {&x});
}

void _RectifyBackward(XTensor* gold, XTensor* y, XTensor* x, XTensor* dedy, XTensor* dedx,
                      LOSS_FUNCTION_NAME lossName)
{
    VEK_CHECK_ACTIVATION_BACKWARD(gold, y, x, dedy, dedx);
    ActivationLossStep(gold, y, dedy, lossName);
    MapGradient(y, x, dedy, dedx, [](float xv, float, float g) { return xv < 0 ? 0.0F : g; });
}

} // namespace vek
