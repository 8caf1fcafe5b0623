/*
 * Sums a dimension away, with an optional shift, power and exponential for the terms. _ReduceSum
 * does the work: a shared loop kernel covers the general case, and a BLAS norm gives plain sums of
 * squares when useBLAS is set. The graph forms work out the smaller shape and pass _ReduceSum to
 * GraphForm as the step that fills the result. Other reductions use ReducedShape for the same
 * purpose.
 */
#include "ReduceSum.h"

#include "../../XBLAS.h"
#include "../../XName.h"
#include "ReduceCommon.h"

namespace vek {

namespace {

/* sizes[0 .. order - 2] = the tensor's sizes without dimension dim */
void SizesWithout(const XTensor* tensor, int dim, int* sizes)
{
    VEK_CHECK((dim >= 0 && dim < tensor->order), "Illegal dimension to reduce!");
    // Sizes {2, 3, 4} without dimension 1 become {2, 4}: n falls one behind i once dim has been
    // passed.
    int n = 0;
    for (int i = 0; i < tensor->order; i++) {
        if (i != dim)
            sizes[n++] = tensor->dimSize[i];
    }
}

/* the unshifted lines of a plain sum of squares as the square of the BLAS norm; the
   others keep what the loop gave them */
void SumSquaresByBLAS(const float* in, float* out, const float* shift, const DimBlocks& m)
{
    const int64_t outNum = m.blockNum * m.stride;
    for (int64_t o = 0; o < outNum; o++) {
        // The kernel has already written the sum of a shifted line, so it must stay as it is.
        if (shift != NULL && shift[o] != 0.0F)
            continue;
        // With strideNum 3 and stride 4, output 5 is column 1 of block 1: its line starts at
        // element 12 + 1 = 13 and goes on to 17 and 21.
        const float* line = in + (o / m.stride) * m.strideNum * m.stride + o % m.stride;
        const float norm = cblas_snrm2((int)m.strideNum, line, (int)m.stride);
        out[o] = norm * norm;
    }
}

} // namespace

ResultShape ReducedShape(const XTensor& input, int dim, int* sizes)
{
    SizesWithout(&input, dim, sizes);
    return ShapedLike(input, input.order - 1, sizes);
}

int* getDimSize(const XTensor* tensor, int dim)
{
    int sizes[MAX_TENSOR_DIM_NUM];
    SizesWithout(tensor, dim, sizes);
    // For an order 1 tensor this is an array of length zero, which still needs delete[].
    int* dims = new int[tensor->order - 1];
    for (int i = 0; i < tensor->order - 1; i++)
        dims[i] = sizes[i];
    return dims;
}

void _ReduceSum(const XTensor* input, XTensor* output, int dim, const XTensor* shift, float power, bool isExp)
{
    VEK_CHECK_REDUCE_TENSORS(input, output, dim);
    VEK_CHECK((shift == NULL || XTensor::IsSameShaped(output, shift)), "Incorrect shift tensor size!");
    VEK_CHECK_REDUCE_SIZES(input, output, dim);

    const DimBlocks m = GetReduceBlocks(input, output, dim);
    const float* in = static_cast<const float*>(input->data);
    float* out = static_cast<float*>(output->data);
    const float* s = shift != NULL ? static_cast<const float*>(shift->data) : NULL;
    const bool byBLAS = useBLAS && power == 2.0F && !isExp;
    // The kernel may be skipped only when BLAS fills every output. With a shift it has to run
    // first, because the BLAS pass then replaces just the outputs whose shift is 0.
    if (!byBLAS || s != NULL)
        ReduceSumKernel(in, out, s, m.blockNum, m.strideNum, m.stride, power, isExp);
    if (byBLAS)
        SumSquaresByBLAS(in, out, s, m);
}

XTensor ReduceSum(const XTensor& input, int dim, float power, bool isExp)
{
    int sizes[MAX_TENSOR_DIM_NUM];
    return GraphForm(
        ReducedShape(input, dim, sizes), [&](XTensor* r) { _ReduceSum(&input, r, dim, NULL, power, isExp); },
        R_REDUCESUM, {&input}, dim, power, isExp);
}

XTensor ReduceSum(const XTensor& input, int dim, const XTensor& shift, float power, bool isExp)
{
    int sizes[MAX_TENSOR_DIM_NUM];
    return GraphForm(
        ReducedShape(input, dim, sizes),
        [&](XTensor* r) { _ReduceSum(&input, r, dim, &shift, power, isExp); }, R_REDUCESUM, {&input, &shift},
        dim, power, isExp);
}

} // namespace vek
