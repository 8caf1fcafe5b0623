/*
 * Computes the cross entropy -sum t * log(y) of the vectors along one dimension, as one loss per
 * vector or reduced to a sum or mean, and its derivative with respect to the output. The
 * _CrossEntropy pair composes it from whole-tensor operations on buffers, the scalar form calling
 * the per-vector one. The _CrossEntropyFast pair and _CrossEntropyBackward instead walk the
 * vectors in plain loops over operands gathered by LoopOperandsOf. In these loops the weight is
 * indexed by class and the padding by vector, and a padding of 0 takes the vector out.
 */
#include "CrossEntropy.h"

#include <cmath>

#include "../XGlobal.h"
#include "../core/arithmetic/Multiply.h"
#include "../core/arithmetic/MultiplyDim.h"
#include "../core/math/Negate.h"
#include "../core/math/Unary.h"
#include "../core/reduce/ReduceSum.h"
#include "../core/reduce/ReduceSumAll.h"
#include "../core/utilities/DimBlocks.h"

namespace vek {

namespace {

/* a tensor read or written as dense floats (or absent) */
#define VEK_CHECK_DENSE_FLOAT(t)                                                                             \
    VEK_CHECK((t == NULL || (t->dataType == DEFAULT_DTYPE && !t->isSparse)), "TODO!")

/* the sizes of a per-vector tensor are the output's without dimension n */
#define VEK_CHECK_VECTOR_SIZES(output, perVector, n)                                                         \
    do {                                                                                                     \
        for (int i = 0; i < output->order; i++) {                                                            \
            if (i < n)                                                                                       \
                VEK_CHECK((output->GetDim(i) == perVector->GetDim(i)), "Unmatched tensors!");                \
            else if (i > n)                                                                                  \
                VEK_CHECK((output->GetDim(i) == perVector->GetDim(i - 1)), "Unmatched tensors!");            \
        }                                                                                                    \
    } while (0)

/* the same for a padding, when one is given */
#define VEK_CHECK_PADDING_SIZES(output, padding, n)                                                          \
    do {                                                                                                     \
        for (int i = 0; padding != NULL && i < output->order; i++) {                                         \
            if (i < n)                                                                                       \
                VEK_CHECK((output->GetDim(i) == padding->GetDim(i)), "Unmatched tensors!");                  \
            else if (i > n)                                                                                  \
                VEK_CHECK((output->GetDim(i) == padding->dimSize[i - 1]), "Unmatched tensors!");             \
        }                                                                                                    \
    } while (0)

/* the checks that the scalar loop form and the derivative share after their leading
   dimension and shape checks: weight, padding order, data types, padding sizes, density */
#define VEK_CHECK_LOOP_OPERANDS(output, gold, weight, padding, n)                                            \
    do {                                                                                                     \
        const int leadingDimSize = output->dimSize[n];                                                       \
        VEK_CHECK(weight == NULL || weight->unitNum == leadingDimSize, "Wrong weight tensor!");              \
        VEK_CHECK(padding == NULL || padding->order == output->order - 1, "Wrong padding tensor!");          \
        VEK_CHECK(gold->dataType == DEFAULT_DTYPE && output->dataType == DEFAULT_DTYPE, "TODO!");            \
        VEK_CHECK_PADDING_SIZES(output, padding, n);                                                         \
        VEK_CHECK_DENSE_FLOAT(output);                                                                       \
        VEK_CHECK_DENSE_FLOAT(weight);                                                                       \
        VEK_CHECK_DENSE_FLOAT(padding);                                                                      \
    } while (0)

/* the loss of vector (b, j): -sum_k t * log(y), each term times weight[k] when given;
   log in double of the float y, rounded to float, accumulated in float in class order */
float VectorLoss(const float* y, const float* t, const float* w, const DimBlocks& v, int b, int j)
{
    // For sizes (2, 3, 4) and n = 1 the stride is 4 and blockSize is 12, so vector (1, 2) begins
    // at 14 and its three classes lie at 14, 18 and 22.
    const size_t base = (size_t)b * v.blockSize + j;
    float sum = 0;
    for (int k = 0; k < v.strideNum; k++) {
        const size_t at = base + (size_t)k * v.stride;
        // y must be above 0 even for classes whose gold is 0: log(0) is minus infinity, and 0
        // times that is NaN, which then spreads through the sum. With gold (0, 1, 0) and y (0.2,
        // 0.5, 0.3) only the middle term counts, giving about 0.693.
        float term = -t[at] * (float)std::log((double)y[at]);
        if (w != NULL)
            term = term * w[k];
        sum = sum + term;
    }
    return sum;
}

const float* FloatsOf(const XTensor* t)
{
    return t != NULL ? static_cast<const float*>(t->data) : NULL;
}

/* what the scalar loops read: the blocks around dimension n, the output, the gold, the
   weight and the padding as floats (NULL for an absent one) */
struct LoopOperands {
    DimBlocks v;
    const float* y;
    const float* t;
    const float* w;
    const float* pad;
};

LoopOperands LoopOperandsOf(const XTensor* output, const XTensor* gold, const XTensor* weight,
                            const XTensor* padding, int n)
{
    // The values go in by field order and callers unpack them by position, so exchanging two of
    // the four float pointers would still compile and silently swap operands.
    return {GetDimBlocks(output, n), FloatsOf(output), FloatsOf(gold), FloatsOf(weight), FloatsOf(padding)};
}

} // namespace

// Takes the logarithm into s1 and its product with the gold into s2, then weights, negates and
// sums s2 along n into the caller's loss. The inputs stay unchanged because the intermediate
// results live in the two buffers.
void _CrossEntropy(const XTensor* output, const XTensor* gold, XTensor* loss, const XTensor* weight,
                   const XTensor* padding, int leadingDim)
{
    const int n = leadingDim < 0 ? output->order - 1 : leadingDim;
    VEK_CHECK(n >= 0 && n < output->order, "Wrong leadingDim!");
    VEK_CHECK(XTensor::IsSameShaped(output, gold), "The output tensor and gold tensor must be of the same size!");
    const int unitNum = output->dimSize[n];
    VEK_CHECK(weight == NULL || weight->unitNum == unitNum, "Wrong weight tensor!");
    // The padding is a factor on the finished losses, so it needs their shape; a value of 0.5
    // would halve a loss here, whereas the loop forms only ask whether it is 0.
    VEK_CHECK(padding == NULL || XTensor::IsSameShaped(padding, loss),
              "The loss tensor and padding tensor must be same shape!");
    VEK_CHECK(loss->order == output->order - 1, "Wrong loss dimension!");
    VEK_CHECK(gold->dataType == DEFAULT_DTYPE && output->dataType == DEFAULT_DTYPE, "TODO!");

    XTensor* s1 = NewTensorBuf(output, output->devID, output->mem);
    XTensor* s2 = NewTensorBuf(output, output->devID, output->mem);
    _Log(output, s1);
    _Multiply(gold, s1, s2, 0, 0);
    // Weights belong to classes, so they must go in before the sum removes dimension n; the
    // padding belongs to vectors and can only follow it.
    if (weight != NULL)
        _MultiplyDimMe(s2, weight, n, 0);
    _NegateMe(s2);
    _ReduceSum(s2, loss, n, NULL, 1.0F, false);
    if (padding != NULL)
        _MultiplyMe(loss, padding, 0, 0);
    DelTensorBuf(s2);
    DelTensorBuf(s1);
}

float _CrossEntropy(const XTensor* output, const XTensor* gold, LOSS_COMPUTE_WAY reduceWay,
                    const XTensor* weight, const XTensor* padding, int leadingDim)
{
    const int n = leadingDim < 0 ? output->order - 1 : leadingDim;
    VEK_CHECK(n >= 0 && n < output->order, "Wrong leadingDim!");
    VEK_CHECK(XTensor::IsSameShaped(output, gold), "The output tensor and gold tensor must be of the same size!");
    const int unitNum = output->dimSize[n];
    VEK_CHECK(weight == NULL || weight->unitNum == unitNum, "Wrong weight tensor!");
    // Only the order is tested here; the sizes are compared when the per-vector form checks the
    // padding against the loss buffer.
    VEK_CHECK(padding == NULL || padding->order == output->order - 1,
              "The loss tensor and padding tensor must be same shape!");
    VEK_CHECK(gold->dataType == DEFAULT_DTYPE && output->dataType == DEFAULT_DTYPE, "TODO!");

    int dims[MAX_TENSOR_DIM_NUM];
    // Drops dimension n from the sizes: (2, 3, 4) with n = 1 gives a loss buffer of (2, 4), one
    // element per vector.
    for (int i = 0, d = 0; i < output->order; i++) {
        if (i != n)
            dims[d++] = output->dimSize[i];
    }
    XTensor* loss = NewTensorBuf(output->order - 1, dims, output->dataType, output->denseRatio, output->devID,
                                 output->mem);
    _CrossEntropy(output, gold, loss, weight, padding, n);
    const float total = _ReduceSumAll(loss);
    // Read before the buffer is released, since the mean needs it afterwards.
    const int vectorNum = loss->unitNum;
    DelTensorBuf(loss);

    if (reduceWay == LOSS_SUM)
        return total;
    if (reduceWay != LOSS_MEAN)
        VEK_FAIL("TODO");
    if (padding == NULL)
        return total / vectorNum;
    // The mean runs over unpadded vectors only: with 6 vectors, 2 of them padded, and a total of 8
    // the result is 8 / 4 = 2. When every vector is padded the count is 0 and the float division
    // gives no finite value.
    XTensor* nonZero = NewTensorBuf(padding, padding->devID, padding->mem);
    _IsNonZero(padding, nonZero);
    const int count = (int)_ReduceSumAll(nonZero);
    DelTensorBuf(nonZero);
    return total / count;
}

void _CrossEntropyFast(const XTensor* output, const XTensor* gold, XTensor* loss, const XTensor* weight,
                       const XTensor* padding, int leadingDim)
{
    const int n = leadingDim < 0 ? output->order - 1 : leadingDim;
    VEK_CHECK(n >= 0 && n < output->order, "Wrong leading dimension!");
    VEK_CHECK(XTensor::IsSameShaped(output, gold), "The output tensor and gold tensor must be of the same size!");
    const int leadingDimSize = output->dimSize[n];
    VEK_CHECK(weight == NULL || weight->unitNum == leadingDimSize, "Wrong weight tensor!");
    VEK_CHECK(padding == NULL || XTensor::IsSameShaped(padding, loss),
              "The loss tensor and padding tensor must be same shape!");
    VEK_CHECK(loss->order == output->order - 1, "Wrong loss dimension!");
    VEK_CHECK(gold->dataType == DEFAULT_DTYPE && output->dataType == DEFAULT_DTYPE, "TODO!");
    // The order check alone would let wrong sizes through, and the loop below addresses the loss
    // by the output's blocks, so a smaller loss would be written past its end.
    VEK_CHECK_VECTOR_SIZES(output, loss, n);
    VEK_CHECK_DENSE_FLOAT(output);
    VEK_CHECK_DENSE_FLOAT(weight);
    VEK_CHECK_DENSE_FLOAT(loss);

    const auto [v, y, t, w, pad] = LoopOperandsOf(output, gold, weight, padding, n);
    float* l = static_cast<float*>(loss->data);
    for (int b = 0; b < v.blockNum; b++) {
        for (int j = 0; j < v.stride; j++) {
            // One loss element per vector, without the class factor: for sizes (2, 3, 4) and n =
            // 1, vector (1, 2) lands at 1 * 4 + 2 = 6.
            const int at = b * v.stride + j;
            // A padded vector gets 0 without its logarithms being taken; any other padding value
            // leaves the loss unscaled.
            l[at] = pad != NULL && pad[at] == 0 ? 0 : VectorLoss(y, t, w, v, b, j);
        }
    }
}

float _CrossEntropyFast(const XTensor* output, const XTensor* gold, LOSS_COMPUTE_WAY reduceWay,
                        const XTensor* weight, const XTensor* padding, int leadingDim)
{
    const int n = leadingDim < 0 ? output->order - 1 : leadingDim;
    VEK_CHECK(n >= 0 && n < output->order, "Wrong leadingDim!");
    VEK_CHECK(XTensor::IsSameShaped(output, gold), "The output tensor and gold tensor must be of the same size!");
    VEK_CHECK_LOOP_OPERANDS(output, gold, weight, padding, n);

    const auto [v, y, t, w, pad] = LoopOperandsOf(output, gold, weight, padding, n);
    float total = 0;
    int count = 0;
    for (int b = 0; b < v.blockNum; b++) {
        for (int j = 0; j < v.stride; j++) {
            // Skipping before both updates keeps padded vectors out of the total and out of the
            // count that the mean divides by.
            if (pad != NULL && pad[b * v.stride + j] == 0)
                continue;
            total = total + VectorLoss(y, t, w, v, b, j);
            count++;
        }
    }

    if (reduceWay == LOSS_SUM)
        return total;
    // A count of 0, from an empty output or full padding, makes this 0 / 0 in float, which is NaN.
    if (reduceWay == LOSS_MEAN)
        return total / (float)count;
    VEK_FAIL("TODO");
}

// Each unpadded element is the derivative of -w * t * log(y) by y, that is -w * t / y: with t = 1
// and y = 0.5 it is -2, and a class weight of 3 makes it -6. The result belongs to the summed
// loss, as nothing here divides by the number of vectors.
void _CrossEntropyBackward(XTensor* dedy, const XTensor* output, const XTensor* gold, const XTensor* weight,
                           XTensor* padding, int leadingDim)
{
    const int n = leadingDim < 0 ? output->order - 1 : leadingDim;
    VEK_CHECK(n >= 0 && n < output->order, "Wrong leading dimension!");
    VEK_CHECK(XTensor::IsSameShaped(dedy, output, gold),
              "The output tensor and gold tensor must be of the same size!");
    VEK_CHECK_LOOP_OPERANDS(output, gold, weight, padding, n);

    const auto [v, y, t, w, pad] = LoopOperandsOf(output, gold, weight, padding, n);
    float* d = static_cast<float*>(dedy->data);
    for (int b = 0; b < v.blockNum; b++) {
        for (int j = 0; j < v.stride; j++) {
            const bool masked = pad != NULL && pad[b * v.stride + j] == 0;
            const size_t base = (size_t)b * v.blockSize + j;
            for (int k = 0; k < v.strideNum; k++) {
                const size_t at = base + (size_t)k * v.stride;
                // dedy is overwritten, so padded entries need an explicit 0; skipping them would
                // leave whatever the tensor held before.
                if (masked)
                    d[at] = 0;
                else if (w != NULL)
                    d[at] = -w[k] * t[at] / y[at];
                else
                    d[at] = -t[at] / y[at];
            }
        }
    }
}

} // namespace vek
