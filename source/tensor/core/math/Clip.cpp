/*
 * Clamps float tensors and computes the matching gradient. _Clip does the arithmetic for both
 * other forward forms: _ClipMe passes one tensor as input and output, and Clip wraps the call in a
 * lambda that GraphForm receives with the operation id, the input and the bounds. _ClipBackward
 * stands apart and uses x to decide where dedy flows through.
 */
#include "Clip.h"

#include "../../XName.h"
#include "../XOperation.h"
#include "ElementMap.h"

namespace vek {

void _Clip(const XTensor* a, XTensor* b, float lower, float upper)
{
    VEK_CHECK_ELEMENTWISE(a, b);
    MapFloats(a, b, [=](float x) { return x > upper ? upper : (x < lower ? lower : x); });
}

void _ClipMe(XTensor* a, float lower, float upper)
{
    _Clip(a, a, lower, upper);
}

XTensor Clip(const XTensor& a, float lower, float upper)
{
    return GraphForm(
        a, [&](XTensor* b) { _Clip(&a, b, lower, upper); }, M_CLIP, {&a}, lower, upper);
}

void _ClipBackward(XTensor* y, XTensor* x, XTensor* dedy, XTensor* dedx, float lower, float upper)
{
    if (x->dataType != DEFAULT_DTYPE || y->dataType != DEFAULT_DTYPE)
        VEK_FAIL("TODO!");
    VEK_CHECK((XTensor::IsSameShaped(y, x, dedy) && XTensor::IsSameShaped(y, dedx)),
              "Input tensors should have the same type!");
    VEK_CHECK((!y->isSparse), "TODO!");

    // y serves for its shape, type and unitNum; its values are not read.
    const float* xp = static_cast<const float*>(x->data);
    const float* dedyp = static_cast<const float*>(dedy->data);
    float* dedxp = static_cast<float*>(dedx->data);
    const int num = y->unitNum;
    // With bounds 0 and 6, x = 7 gives 0 while x = 6 passes dedy on.
    for (int i = 0; i < num; i++)
        dedxp[i] = (xp[i] > upper || xp[i] < lower) ? 0.0F : dedyp[i];
}

} // namespace vek
