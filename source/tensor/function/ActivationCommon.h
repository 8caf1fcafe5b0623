/* Pieces shared by the element-wise activation functions (Rectify, HardTanH, Sigmoid,
 * Identity): the forward loop, the checks and the loss step of the backward forms.
 *
 * The checks are macros so that a failed check reports the source file of the function
 * that made it. */
#ifndef PLOVIK_ACTIVATIONCOMMON_H
#define PLOVIK_ACTIVATIONCOMMON_H

#include "../XTensor.h"
#include "Loss.h"

namespace vek {

/* y[i] = f(x[i]) for i below x's stored element count, in float */
template <typename F>
void MapActivation(const XTensor* x, XTensor* y, F f)
{
    const float* xp = static_cast<const float*>(x->data);
    float* yp = static_cast<float*>(y->data);
    const int num = x->GetSize();
    for (int i = 0; i < num; i++)
        yp[i] = f(xp[i]);
}

/* The loss step of a backward form: with CROSSENTROPYLOSS dedy = -gold / y over the last
   dimension (no weights, no padding); with SQUARELOSS or ONEHOTLOSS dedy is the loss
   derivative over the whole tensor (the one-hot loss writes nothing); with NOLOSS the
   caller's dedy stays. */
void ActivationLossStep(XTensor* gold, XTensor* y, XTensor* dedy, LOSS_FUNCTION_NAME lossName);

/* dedx[i] = rule(x[i], y[i], dedy[i]) for i below y's unitNum; dedx is overwritten */
template <typename Rule>
void MapGradient(const XTensor* y, const XTensor* x, const XTensor* dedy, XTensor* dedx, Rule rule)
{
    const float* xp = static_cast<const float*>(x->data);
    const float* yp = static_cast<const float*>(y->data);
    const float* dedyp = static_cast<const float*>(dedy->data);
    float* dedxp = static_cast<float*>(dedx->data);
    const int num = y->unitNum;
    for (int i = 0; i < num; i++)
        dedxp[i] = rule(xp[i], yp[i], dedyp[i]);
}

} // namespace vek

/* x and y float */
#define VEK_CHECK_ACTIVATION_TYPES(x, y)                                                                     \
    do {                                                                                                     \
        if ((x)->dataType != DEFAULT_DTYPE || (y)->dataType != DEFAULT_DTYPE)                                \
            VEK_FAIL("TODO!");                                                                               \
    } while (0)

/* the forward forms: x and y float, y with x's element count */
#define VEK_CHECK_ACTIVATION_FORWARD(x, y)                                                                   \
    do {                                                                                                     \
        VEK_CHECK_ACTIVATION_TYPES(x, y);                                                                    \
        VEK_CHECK((x->unitNum == y->unitNum), "The tensors must be of the same size!");                      \
    } while (0)

/* the backward forms, before the loss step: the gold shaped like y, x and y float, a dedy
   (the loss step writes it and the rule reads it), x, dedy and dedx with y's element count */
#define VEK_CHECK_ACTIVATION_BACKWARD(gold, y, x, dedy, dedx)                                                \
    do {                                                                                                     \
        VEK_CHECK((gold == NULL || XTensor::IsSameShaped(gold, y)), "The tensors must be of the same size!");                                                 \
        VEK_CHECK_ACTIVATION_TYPES(x, y);                                                                    \
        if (dedy == NULL)                                                                                    \
            VEK_FAIL("TODO!");                                                                               \
        VEK_CHECK((x->unitNum == y->unitNum && dedy->unitNum == y->unitNum && dedx->unitNum == y->unitNum), \
                  "The tensors must be of the same size!");                                                 \
    } while (0)

#endif
