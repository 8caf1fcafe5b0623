/* The gradient rule of the activation functions (ids with FUNCTION_BASE): the node is
 * handed to its function's backward form with no loss, and what that form gives is added
 * into the input's gradient. */
#ifndef PLOVIK_XBACKWARDFUNC_H
#define PLOVIK_XBACKWARDFUNC_H

#include "../tensor/XTensor.h"

namespace vek {

class XFuncGrad {
  public:
    /* dE/dx of the node's one input from the node's gradient */
    static void MakeGrad(XTensor* node, bool isEfficient);
    /* bit FUNCTION_BASE set in the id of the node's incoming edge */
    static bool IsFunc(XTensor* node);
    /* MakeGrad has a rule for the operation id */
    static bool HasRule(int id);
};

} // namespace vek

#endif
