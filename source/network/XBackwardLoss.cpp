/*
 * Seeds the backward pass at a root. The shorter Compute fills dE/dy alone; the longer one hands
 * gold and loss to the activation's own backward form, which yields dE/dx in one step.
 */
#include "XBackwardLoss.h"

#include "../tensor/XName.h"
#include "../tensor/function/CrossEntropy.h"
#include "XFuncDispatch.h"

namespace vek {

void XLossGrad::Compute(XTensor* gold, XTensor* y, XTensor* dedy, XTensor* padding,
                        LOSS_FUNCTION_NAME lossName)
{
    if (gold != nullptr) {
        if (lossName == CROSSENTROPYLOSS)
            _CrossEntropyBackward(dedy, y, gold, nullptr, padding, -1);
        return;
    }
    // Without a gold the root's own elements are what is differentiated, so each derivative is 1.
    if (!SetToOnes(dedy))
        VEK_FAIL("TODO");
}

// Unlike the shorter overload this one requires a gold; params may be null unless funcID is
// softmax or log-softmax.
void XLossGrad::Compute(XTensor* gold, XTensor* y, XTensor* x, XTensor* dedy, XTensor* dedx, XTensor* padding,
                        int funcID, void* params, LOSS_FUNCTION_NAME lossName)
{
    VEK_CHECK(gold && y && x, "Empty input tensors!");
    VEK_CHECK(dedx, "Empty gradient tensors!");
    VEK_CHECK((funcID & FUNCTION_BASE) != 0, "Illegal function id");

    const FunctionBackwardForm backward = FindFunctionBackward(funcID);
    if (backward == nullptr)
        VEK_FAIL("wrong function found when call the backward process!");
    /* the leading dimension, in slot 0 of the parameters, is read only by softmax and log-softmax */
    const int leadDim = funcID == F_LOGSOFTMAX || funcID == F_SOFTMAX ? *static_cast<const int*>(params) : 0;
    backward(gold, y, x, dedy, dedx, padding, leadDim, lossName);
}

} // namespace vek
