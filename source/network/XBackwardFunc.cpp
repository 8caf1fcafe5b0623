#include "XBackwardFunc.h"

#include "../tensor/XName.h"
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

    switch (income.typeID) {
    default:
        VEK_FAIL("Wrong activation function type!");
    }
}

} // namespace vek
