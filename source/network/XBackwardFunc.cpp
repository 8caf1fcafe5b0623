#include "XBackwardFunc.h"

#include "../tensor/XName.h"
#include "../tensor/core/arithmetic/Sum.h"
#include "../tensor/function/HardTanH.h"
#include "../tensor/function/Identity.h"
#include "../tensor/function/LogSoftmax.h"
#include "../tensor/function/Rectify.h"
#include "../tensor/function/Sigmoid.h"
#include "../tensor/function/Softmax.h"
#include "XNoder.h"

namespace vek {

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
    XNoder::MakeGrad(input);

    /* The backward forms overwrite dedx: the node's share goes straight into the input's
       gradient when the node is its only consumer, and through a scratch tensor added to
       what the other consumers gave otherwise. */
    const bool onlyConsumer = input->outgo.tailNum == 1;
    XTensor* dedx = onlyConsumer ? input->grad : NewTensorBuf(input->grad, input->devID, input->mem);
    XTensor* dedy = node->grad;

    switch (income.typeID) {
    case F_HARDTANH:
        _HardTanHBackward(nullptr, node, input, dedy, dedx, NOLOSS);
        break;
    case F_IDENTITY:
        _IdentityBackward(nullptr, node, input, dedy, dedx, NOLOSS);
        break;
    case F_RECTIFY:
        _RectifyBackward(nullptr, node, input, dedy, dedx, NOLOSS);
        break;
    case F_SIGMOID:
        _SigmoidBackward(nullptr, node, input, dedy, dedx, NOLOSS);
        break;
    case F_LOGSOFTMAX: {
        const int leadDim = income.GetParamInt(0);
        VEK_CHECK(leadDim >= 0 && leadDim < input->order, "wrong leading dimension in logsoftmax!");
        _LogSoftmaxBackward(nullptr, node, input, dedy, dedx, nullptr, leadDim, NOLOSS);
        break;
    }
    case F_SOFTMAX: {
        const int leadDim = income.GetParamInt(0);
        VEK_CHECK(leadDim >= 0 && leadDim < input->order, "wrong leading dimension in softmax!");
        _SoftmaxBackward(nullptr, node, input, dedy, dedx, nullptr, leadDim, NOLOSS);
        break;
    }
    default:
        VEK_FAIL("Wrong activation function type!");
    }

    if (!onlyConsumer) {
        _Sum(input->grad, dedx, input->grad, 1.0F);
        DelTensorBuf(dedx);
    }

    node->traverseMark = 2;
}

} // namespace vek
