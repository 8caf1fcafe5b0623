/* Softmax along one dimension, and its backward form.
 *
 * The leading dimension leadDim is the one normalised over; a negative value is the last
 * dimension. Block model: stride = the product of the sizes after leadDim, blockSize =
 * its size * stride, blockNum = unitNum / blockSize; one vector is the dimSize elements
 * b * blockSize + k * stride + j (k < dimSize) of block b and offset j < stride.
 *
 * Forward: m = the vector's maximum (_ReduceMax), s = the sum over the vector of
 * exp(x - m) (the terms of _ReduceSum with shift m and isExp: x - m in float, exp in
 * double rounded to float, one float accumulator fed in increasing k). Each exp is
 * computed once and kept in y until s is known. */
#ifndef PLOVIK_SOFTMAX_H
#define PLOVIK_SOFTMAX_H

#include "../XTensor.h"
#include "../core/utilities/DimBlocks.h"
#include "Loss.h"

namespace vek {

/* y = exp(x - m) / s per vector (division in float), clamped to [0, 1]; a vector whose
   sum is exactly 0 gives zeros. Dense tensors of one data type; y shaped like x (may be
   x), with x's element count (else "The tensors must be of the same size!"). */
void _Softmax(const XTensor* x, XTensor* y, int leadDim);
/* a new temporary result, recorded as F_SOFTMAX with the leading dimension (a negative
   one made order - 1 first) */
XTensor Softmax(const XTensor& x, int leadDim);

/* dE/dx into dedx (overwritten); padding is accepted and not used. By loss:
     NOLOSS: per vector c = sum_k dedy*y (float, in index order), dedx = (dedy - c) * y;
             dedy must be given; dedy and dedx with y's element count.
     CROSSENTROPYLOSS, SQUARELOSS: the derivative of the loss through the softmax,
             dedx = y - gold (dedx with y's element count for a dense gold); dedy is
             not read (may be NULL). A sparse gold of order 2:
             dedx takes y's first blockSize elements, then dedx[k] -= v for each stored
             (k, v) with 0 <= k < blockSize (other keys are skipped).
     any other: stops with "TODO!". */
void _SoftmaxBackward(XTensor* gold, XTensor* y, XTensor* x, XTensor* dedy, XTensor* dedx, XTensor* padding,
                      int leadDim, LOSS_FUNCTION_NAME lossName);

/* ---- shared with log-softmax (the block model is GetDimBlocks along leadDim) ---- */

/* a scratch tensor (NewTensorBuf) of x's order - 1 and x's sizes without leadDim, with
   x's data type, dense ratio, device and pool; released with DelTensorBuf */
XTensor* NewReducedBuf(const XTensor* x, int leadDim);

} // namespace vek

#endif
