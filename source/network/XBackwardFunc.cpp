/*
 * Carries the gradient of an activation node back to its single input. A dispatcher picks the
 * backward routine by function id, and the node-level step around it checks the graph edge,
 * chooses where the result is written and adds it to what other consumers of the input
 * contributed. The node's own gradient must be there beforehand.
 */
#include "XBackwardFunc.h"

#include "../tensor/XName.h"
#include "../tensor/core/arithmetic/Sum.h"
#include "../tensor/function/HardTanH.h"
#include "../tensor/function/Identity.h"
#include "../tensor/function/LogSoftmax.h"
#include "../tensor/function/Rectify.h"
#include "../tensor/function/Sigmoid.h"
#include "../tensor/function/Softmax.h"
#include "XFuncDispatch.h"
#include "XNoder.h"

namespace vek {

// Returns false for an unknown id and leaves dedx untouched. leadDim is read in the two softmax
// cases alone.
bool FunctionBackward(int funcID, XTensor* gold, XTensor* y, XTensor* x, XTensor* dedy, XTensor* dedx,
                      XTensor* padding, const int* leadDim, LOSS_FUNCTION_NAME lossName)
{
    switch (funcID) {
    case F_HARDTANH:
        _HardTanHBackward(gold, y, x, dedy, dedx, lossName);
        return true;
    case F_IDENTITY:
        _IdentityBackward(gold, y, x, dedy, dedx, lossName);
        return true;
    case F_RECTIFY:
        _RectifyBackward(gold, y, x, dedy, dedx, lossName);
        return true;
    case F_SIGMOID:
        _SigmoidBackward(gold, y, x, dedy, dedx, lossName);
        return true;
    case F_LOGSOFTMAX:
        _LogSoftmaxBackward(gold, y, x, dedy, dedx, padding, *leadDim, lossName);
        return true;
    case F_SOFTMAX:
        _SoftmaxBackward(gold, y, x, dedy, dedx, padding, *leadDim, lossName);
        return true;
    default:
        return false;
    }
}

bool XFuncGrad::IsFunc(XTensor* node)
{
    return node != nullptr && (node->income.typeID & FUNCTION_BASE) != 0;
}

void XFuncGrad::MakeGrad(XTensor* node, bool isEfficient)
{
    XLink& income = node->income;
    VEK_CHECK(node->grad != NULL, "No gradient found!");
    VEK_CHECK(income.tailNum == 1, "Too many input tensors for the function!");

    XTensor* input = income.tails[0];
    // Must come first, as input->grad is used below either as the target itself or as the model
    // for the scratch tensor.
    XNoder::MakeGrad(input);

    /* The backward forms overwrite dedx: the node's share goes straight into the input's
       gradient when the node is its only consumer, and through a scratch tensor added to
       what the other consumers gave otherwise. */
    const bool onlyConsumer = input->outgo.tailNum == 1;
    XTensor* dedx = onlyConsumer ? input->grad : NewTensorBuf(input->grad, input->devID, input->mem);
    XTensor* dedy = node->grad;

    /* the two softmax functions record their leading dimension */
    int leadDim = 0;
    if (income.typeID == F_LOGSOFTMAX || income.typeID == F_SOFTMAX) {
        leadDim = income.GetParamInt(0);
        // An input of order 3 accepts 0 to 2.
        VEK_CHECK(leadDim >= 0 && leadDim < input->order, income.typeID == F_LOGSOFTMAX
                                                              ? "wrong leading dimension in logsoftmax!"
                                                              : "wrong leading dimension in softmax!");
    }
    // No gold or loss is passed, because dedy already holds the gradient that reached this node.
    if (!FunctionBackward(income.typeID, nullptr, node, input, dedy, dedx, nullptr, &leadDim, NOLOSS))
        VEK_FAIL("Wrong activation function type!");

    if (!onlyConsumer) {
        // If another consumer left 0.5 and this node's share is 0.2, the input ends with 0.7. The
        // scratch tensor is released in this branch only, since otherwise dedx is the input's
        // gradient itself.
        _Sum(input->grad, dedx, input->grad, 1.0F);
        DelTensorBuf(dedx);
    }

    node->traverseMark = 2;
}

} // namespace vek
