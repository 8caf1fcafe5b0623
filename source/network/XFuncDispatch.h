/* The one dispatch from an activation function's id to its backward form, shared by the
 * function rule of the backward pass and the fused loss seeding of a function root. */
#ifndef PLOVIK_XFUNCDISPATCH_H
#define PLOVIK_XFUNCDISPATCH_H

#include "../tensor/XTensor.h"
#include "../tensor/function/Loss.h"

namespace vek {

/* dedx = dE/dx through the backward form of the function funcID (F_HARDTANH, F_IDENTITY,
 * F_RECTIFY, F_SIGMOID, F_LOGSOFTMAX, F_SOFTMAX, the last two along *leadDim, which is read
 * only for them); false, with nothing done, for any other id */
bool FunctionBackward(int funcID, XTensor* gold, XTensor* y, XTensor* x, XTensor* dedy, XTensor* dedx,
                      XTensor* padding, const int* leadDim, LOSS_FUNCTION_NAME lossName);

} // namespace vek

#endif
