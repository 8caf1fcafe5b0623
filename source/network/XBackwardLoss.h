/* The loss seeding of a root of the backward pass: the derivative dE/dy of a loss
 * written into a root's gradient, or, for a function root, dE/dx written straight
 * into the gradient of the function's input. */
#ifndef PLOVIK_XBACKWARDLOSS_H
#define PLOVIK_XBACKWARDLOSS_H

#include "../tensor/XTensor.h"

#include "../tensor/function/Loss.h"

namespace vek {

class XLossGrad {
  public:
    /* dedy = dE/dy: all ones without a gold; -gold/y over the last dimension (0 where the
     * padding is 0) with a gold and the cross-entropy loss; untouched with a gold and
     * any other loss */
    void Compute(XTensor* gold, XTensor* y, XTensor* dedy, XTensor* padding, LOSS_FUNCTION_NAME lossName);

    /* the fused loss and function backward of a function root y = f(x): dedx = dE/dx;
     * params are the root's edge parameters (the leading dimension of softmax and
     * log-softmax in slot 0) */
    void Compute(XTensor* gold, XTensor* y, XTensor* x, XTensor* dedy, XTensor* dedx, XTensor* padding,
                 int funcID, void* params, LOSS_FUNCTION_NAME lossName);
};

} // namespace vek

#endif
