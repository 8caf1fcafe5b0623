/* Loss kinds and the element-wise losses over a slice of a gold and an output.
 *
 * Slice model: for leading dimension leadDim, stride = the product of the sizes after
 * it, blockSize = its size * stride, blockNum = unitNum / blockSize. A slice of len
 * positions from gold position gBeg and output position yBeg covers, in every block b,
 * the len * stride elements from b * blockSize + gBeg * stride of the gold and from
 * b * blockSize + yBeg * stride of the output.
 *
 * A sparse gold (dense output of the same sizes) holds keys that are element offsets
 * counted from element yBeg of the output; elements without a key count as gold 0. The
 * loss values and the squared-loss derivative take a sparse gold only over the whole
 * dimension (start 0, length its size); the cross-entropy derivative takes the keys in
 * [tBeg, tBeg + tLen).
 *
 * Every start, length and key is checked against the tensors' bounds before anything
 * is read or written. Sums are in float in index order; log and exp are taken in
 * double on the float value and rounded back to float. */
#ifndef PLOVIK_LOSS_H
#define PLOVIK_LOSS_H

#include "../XTensor.h"

namespace vek {

enum LOSS_FUNCTION_NAME {
    /* the caller supplies dE/dy */
    NOLOSS = 0,
    /* 0.5 * (t - y)^2, derivative y - t */
    SQUARELOSS = 1,
    /* -t * log(y), derivative -t / y */
    CROSSENTROPYLOSS = 2,
    /* 0.5 * (t - y)^2 at some positions only; no slice derivative, point derivative 1 */
    ONEHOTLOSS = 3
};

/* the loss summed over the slice; the last dimension of both tensors must have size 1.
   With isLogOutput the output holds log values (_LossComputeForLogScale). */
float _LossCompute(XTensor* gold, XTensor* output, LOSS_FUNCTION_NAME lossName, bool isLogOutput, int leadDim,
                   int gBeg, int gLen, int oBeg);

/* the loss over the slice when the output holds log values, p = exp(output) */
float _LossComputeForLogScale(XTensor* gold, XTensor* output, LOSS_FUNCTION_NAME lossName, int leadDim,
                              int gBeg, int gLen, int oBeg);

/* dE/dy over the slice written into dedy (elements outside the slice are left alone);
   no gold fills dedy with ones; a negative leadDim means the whole tensor along
   dimension 0. NOLOSS and ONEHOTLOSS write nothing. */
void _LossBackward(XTensor* dedy, XTensor* t, XTensor* y, LOSS_FUNCTION_NAME lossName, int leadDim, int tBeg,
                   int tLen, int yBeg);

/* the seed of a backward pass without a gold: every element of t set to one of its type
   (int, float or double); false, with t untouched, for any other type (the caller stops) */
bool SetToOnes(XTensor* t);

/* dE/dy of one element: y - t, -t / y, or 1 for any other loss */
float _LossBackwardPoint(float t, float y, LOSS_FUNCTION_NAME lossName);

} // namespace vek

#endif
