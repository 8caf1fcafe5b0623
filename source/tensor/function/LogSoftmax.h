/* Log-softmax along one dimension, and its backward form (block model of Softmax.h).
 *
 * Forward: with m the vector's maximum and s = the float sum over the vector of
 * (float)exp(x - m), each y = log(exp(x - m) / s), x - m in float, the exponent, the
 * division and the logarithm in double, rounded to float; then floored: y = -20 when
 * that is NaN or infinite, else max(y, -20). A vector whose sum is exactly 0 gives zeros;
 * a leading dimension of size 1 gives zeros without computing anything. When the vectors
 * are contiguous each double exponent is computed once and kept for the division. */
#ifndef PLOVIK_LOGSOFTMAX_H
#define PLOVIK_LOGSOFTMAX_H

#include "../XTensor.h"
#include "Loss.h"

namespace vek {

/* the smallest value log-softmax gives */
constexpr float LOGSOFTMAX_FLOOR = -20.0F;

/* y = log-softmax of x along leadDim; dense float tensors, y shaped like x (may be x), with
   x's element count (else "The tensors must be of the same size!") */
void _LogSoftmax(const XTensor* x, XTensor* y, int leadDim);
/* a new temporary result, recorded as F_LOGSOFTMAX with the leading dimension (a negative
   one made order - 1 first) */
XTensor LogSoftmax(const XTensor& x, int leadDim);
/* into the caller's y (given x's shape first when it has another one); y is not marked
   temporary and its edge records leadDim as given, a negative one included */
void LogSoftmax(const XTensor& x, XTensor& y, int leadDim);

/* dE/dx into dedx for a gold (required whatever the loss); padding is accepted and not used.
     CROSSENTROPYLOSS, SQUARELOSS, dense gold shaped like y: dedx = exp(y) - gold (exp in
             double rounded to float, then the float difference), i.e. p - gold; dedx with
             y's element count.
     sparse gold of order 2, c its column count, f dedx's last size: dedx takes exp(y) of
             y's first blockSize elements; each stored (k, v) subtracts v at the target
             k (c == f) or (k mod c) + f * (k div c). A key outside [0, blockSize), or a
             target outside dedx, stops with "Something is wrong with the matrix!" under
             the cross-entropy loss and is skipped under the squared loss. Then the
             columns no key names (k mod c) are zeroed, unless the gold has at most one
             column (or dimFullyValued[0]) and c == f: a column i >= c in every row of
             dedx, a column i < c at i + j * c for every gold row j (each offset must lie
             in [0, dimSize), else "Illegal key in the index of softmax").
     NOLOSS: "TODO!"; any other: "No loss function is found for (log) softmax!".
   x or y not float: "TODO!" on standard error without a line end (when verboseLevel >= 0),
   and the process ends with status 1. */
void _LogSoftmaxBackward(XTensor* gold, XTensor* y, XTensor* x, XTensor* dedy, XTensor* dedx,
                         XTensor* padding, int leadDim, LOSS_FUNCTION_NAME lossName);

} // namespace vek

#endif
