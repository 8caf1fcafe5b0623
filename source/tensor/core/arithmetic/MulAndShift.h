/* The fused layer operation c = alpha * x * w + b, with b added along the dimension of the product
 * that it runs along (a bias). */
#ifndef PLOVIK_MULANDSHIFT_H
#define PLOVIK_MULANDSHIFT_H

#include "../../XTensor.h"

namespace vek {

/* a new temporary alpha * x * w + b, both operands as stored: the product (of the shape of
 * MatrixMul) goes to a scratch tensor (the pool's buffer when x lives in a pool), then b is added
 * with _SumDim along the dimension GetSumIndex finds; recorded as M_OPERATION with that dimension
 * and two X_NOT_TRANSPOSED flags, then alpha. A b that runs along no single dimension stops. */
XTensor MulAndShift(const XTensor& x, const XTensor& w, const XTensor& b, float alpha = 1.0F,
                    XPRunner* parallelRunner = NULL);

} // namespace vek

#endif
