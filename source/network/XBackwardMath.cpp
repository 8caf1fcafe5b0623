#include "XBackwardMath.h"

#include "../tensor/XGlobal.h"
#include "../tensor/XName.h"

namespace vek {

void XMathGrad::MakeGrad(XTensor* node, bool isEfficient)
{
    VEK_FAIL("TODO!");
}

bool XMathGrad::IsMathOP(XTensor* node)
{
    return node != nullptr && (node->income.typeID & MATH_BASE) != 0;
}

} // namespace vek
