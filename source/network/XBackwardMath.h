/* Gradient rules of the math and reduction operations (ids with MATH_BASE). */
#ifndef PLOVIK_XBACKWARDMATH_H
#define PLOVIK_XBACKWARDMATH_H

#include "../tensor/XTensor.h"

namespace vek {

class XMathGrad {
public:
    /* runs the rule of the node's operation id: adds dE/dinput into the inputs' gradients */
    static void MakeGrad(XTensor* node, bool isEfficient);
    /* bit MATH_BASE set in the id of the node's incoming edge */
    static bool IsMathOP(XTensor* node);
};

} // namespace vek

#endif
