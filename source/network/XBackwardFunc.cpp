/*
 * Selects the backward form of an activation function by its operation id and runs it for one
 * graph node. FindFunctionBackward is the single table: HasRule asks whether an entry exists,
 * MakeGrad calls the entry, and the loss seeding of function roots looks it up too. The node's own
 * gradient must be in place before MakeGrad runs, since it is the dE/dy handed to the form.
 */
#include "XBackwardFunc.h"

#include "../tensor/XName.h"
#include "../tensor/function/HardTanH.h"
#include "../tensor/function/Identity.h"
#include "../tensor/function/LogSoftmax.h"
#include "../tensor/function/Rectify.h"
#include "../tensor/function/Sigmoid.h"
#include "../tensor/function/Softmax.h"
#include "XFuncDispatch.h"
#include "XNoder.h"

namespace vek {

// The two softmax forms fit FunctionBackwardForm and are returned as they are. The element-wise
// ones take neither padding nor leading dimension, so a lambda drops both. Callers must test the
// result for null.
FunctionBackwardForm FindFunctionBackward(int funcID)
{
    switch (funcID) {
    case F_HARDTANH:
        return [](XTensor* gold, XTensor* y, XTensor* x, XTensor* dedy, XTensor* dedx, XTensor*, int,
                  LOSS_FUNCTION_NAME lossName) { _HardTanHBackward(gold, y, x, dedy, dedx, lossName); };
    case F_IDENTITY:
        return [](XTensor* gold, XTensor* y, XTensor* x, XTensor* dedy, XTensor* dedx, XTensor*, int,
                  LOSS_FUNCTION_NAME lossName) { _IdentityBackward(gold, y, x, dedy, dedx, lossName); };
    case F_RECTIFY:
        return [](XTensor* gold, XTensor* y, XTensor* x, XTensor* dedy, XTensor* dedx, XTensor*, int,
                  LOSS_FUNCTION_NAME lossName) { _RectifyBackward(gold, y, x, dedy, dedx, lossName); };
    case F_SIGMOID:
        return [](XTensor* gold, XTensor* y, XTensor* x, XTensor* dedy, XTensor* dedx, XTensor*, int,
                  LOSS_FUNCTION_NAME lossName) { _SigmoidBackward(gold, y, x, dedy, dedx, lossName); };
    case F_LOGSOFTMAX:
        return _LogSoftmaxBackward;
    case F_SOFTMAX:
        return _SoftmaxBackward;
    default:
        return nullptr;
    }
}

bool XFuncGrad::HasRule(int id)
{
    return FindFunctionBackward(id) != nullptr;
}

bool XFuncGrad::IsFunc(XTensor* node)
{
    // An id can pass this mask test and still have no case in FindFunctionBackward, so it does not
    // replace HasRule.
    return node != nullptr && (node->income.typeID & FUNCTION_BASE) != 0;
}

void XFuncGrad::MakeGrad(XTensor* node, bool isEfficient)
{
    XLink& income = node->income;
    VEK_CHECK(node->grad != NULL, "No gradient found!");
    VEK_CHECK(income.tailNum == 1, "Too many input tensors for the function!");
    const FunctionBackwardForm backward = FindFunctionBackward(income.typeID);
    if (backward == nullptr)
        VEK_FAIL("Wrong activation function type!");

    XTensor* input = income.tails[0];

    /* the two softmax functions record their leading dimension */
    int leadDim = 0;
    if (income.typeID == F_LOGSOFTMAX || income.typeID == F_SOFTMAX) {
        leadDim = income.GetParamInt(0);
        // For an input of order 3 the dimensions 0, 1 and 2 pass, while 3 and -1 do not.
        VEK_CHECK(leadDim >= 0 && leadDim < input->order, income.typeID == F_LOGSOFTMAX
                                                              ? "wrong leading dimension in logsoftmax!"
                                                              : "wrong leading dimension in softmax!");
    }

    /* the backward forms overwrite dedx: the node's share is added to what the input's
       gradient holds */
    XNoder::AddToGrad(input, [&](XTensor* dedx) {
        backward(nullptr, node, input, node->grad, dedx, nullptr, leadDim, NOLOSS);
    });

    // Set last, once the input's gradient holds the node's share.
    node->traverseMark = 2;
}

} // namespace vek
