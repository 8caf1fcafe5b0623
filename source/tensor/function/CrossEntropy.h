/* Cross entropy between an output distribution and a gold distribution along one
 * dimension n (the class dimension; negative: the last), with optional class weights
 * and an optional padding mask over the vectors.
 *
 * A vector is the size-of-n elements (block b, offset j < stride, class k) at
 * b * blockSize + k * stride + j; vector (b, j) has index b * stride + j in the loss and
 * padding tensors, which have the output's sizes without dimension n. weight holds one
 * value per class. The tensor-operation forms (_CrossEntropy) scale each vector's loss by
 * its padding value; the loop forms (_CrossEntropyFast) and the derivative only mask the
 * vectors whose padding value is exactly 0. */
#ifndef PLOVIK_CROSSENTROPY_H
#define PLOVIK_CROSSENTROPY_H

#include "../XTensor.h"

namespace vek {

enum LOSS_COMPUTE_WAY {
    /* the sum of the per-vector losses */
    LOSS_SUM = 0,
    /* the sum divided by the number of vectors that count */
    LOSS_MEAN = 1
};

/* loss[v] = -sum_k t * log(y) (times weight[k]), times padding[v]; by tensor operations */
void _CrossEntropy(const XTensor* output, const XTensor* gold, XTensor* loss, const XTensor* weight,
                   const XTensor* padding, int leadingDim);
/* the per-vector losses of the form above summed (LOSS_SUM), or divided by the number of
   non-zero padding values, or of vectors without a padding (LOSS_MEAN) */
float _CrossEntropy(const XTensor* output, const XTensor* gold, LOSS_COMPUTE_WAY reduceWay,
                    const XTensor* weight, const XTensor* padding, int leadingDim);

/* loss[v] = -sum_k t * log(y) (times weight[k]), 0 where padding[v] is 0; by loops */
void _CrossEntropyFast(const XTensor* output, const XTensor* gold, XTensor* loss, const XTensor* weight,
                       const XTensor* padding, int leadingDim);
/* the sum over the vectors whose padding is not 0 (LOSS_SUM), or its mean over them
   (LOSS_MEAN; 0 / 0 when every vector is masked); by loops */
float _CrossEntropyFast(const XTensor* output, const XTensor* gold, LOSS_COMPUTE_WAY reduceWay,
                        const XTensor* weight, const XTensor* padding, int leadingDim);

/* dedy = -t / y (-weight[k] * t / y with a weight), 0 in the vectors whose padding is 0;
   every element of dedy is overwritten */
void _CrossEntropyBackward(XTensor* dedy, const XTensor* output, const XTensor* gold, const XTensor* weight,
                           XTensor* padding, int leadingDim);

} // namespace vek

#endif
