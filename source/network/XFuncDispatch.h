/* The one dispatch from an activation function's id to its backward form, shared by the
 * function rule of the backward pass and the fused loss seeding of a function root. */
#ifndef PLOVIK_XFUNCDISPATCH_H
#define PLOVIK_XFUNCDISPATCH_H

#include "../tensor/XTensor.h"
#include "../tensor/function/Loss.h"

namespace vek {

/* a backward form as the dispatch calls it: (gold, y, x, dedy, dedx, padding, leadDim,
 * lossName), leadDim read only by softmax and log-softmax */
using FunctionBackwardForm = void (*)(XTensor*, XTensor*, XTensor*, XTensor*, XTensor*, XTensor*, int,
                                      LOSS_FUNCTION_NAME);

/* the backward form of the function funcID (F_HARDTANH, F_IDENTITY, F_RECTIFY, F_SIGMOID,
 * F_LOGSOFTMAX, F_SOFTMAX); NULL for any other id */
FunctionBackwardForm FindFunctionBackward(int funcID);

} // namespace vek

#endif
