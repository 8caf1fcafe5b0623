/*
 * Picks the loss derivative by name, so that dedy is ready before a backward form applies its own
 * gradient rule.
 */
#include "ActivationCommon.h"

#include "CrossEntropy.h"

namespace vek {

void ActivationLossStep(XTensor* gold, XTensor* y, XTensor* dedy, LOSS_FUNCTION_NAME lossName)
{
    if (lossName == CROSSENTROPYLOSS)
        _CrossEntropyBackward(dedy, y, gold, nullptr, nullptr, -1);
    else if (lossName == SQUARELOSS || lossName == ONEHOTLOSS)
        _LossBackward(dedy, gold, y, lossName, -1, 0, -1, 0);
}

} // namespace vek
