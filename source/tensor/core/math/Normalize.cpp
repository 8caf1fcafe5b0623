/*
 * Normalises a dense float tensor along one dimension with statistics the caller supplies.
 * _Normalize first checks that the shapes fit together, then views the input as blocks, positions
 * along dim and trailing offsets, and walks these in storage order. _NormalizeMe gives it the same
 * tensor as input and output, and Normalize passes it to GraphForm with all five inputs.
 */
#include "Normalize.h"

#include <cmath>

#include "../../XName.h"
#include "../XOperation.h"

namespace vek {

void _Normalize(const XTensor* input, XTensor* output, int dim, const XTensor* mean, const XTensor* var,
                const XTensor* a, const XTensor* b, float epsilon)
{
    VEK_CHECK((XTensor::IsSameShaped(input, output)), "Unmatched input tensors!");
    VEK_CHECK((XTensor::IsSameShaped(a, b)), "Unmatched input tensors");
    VEK_CHECK((XTensor::IsSameShaped(mean, var)), "Unmatched input tensors");
    VEK_CHECK((input && output && mean && var && a && b), "Empty input tensors!");
    // The RDI sizes count dimensions from the last one: with order 3, dim 0 becomes index 2. A
    // negative dim or one at or above order falls outside the range checked next, so dimSize[dim]
    // is read below with a valid index.
    const int dimRDI = input->order - dim - 1;
    VEK_CHECK((dimRDI >= 0 && dimRDI < input->order), "Incorrect reduction dimension!");
    VEK_CHECK((input->order == mean->order + 1), "Incorrect reduction dimension!");
    // mean lacks dim, so sizes below dimRDI keep their index in mean and those above it move down
    // by one.
    for (int i = 0; i < input->order; i++) {
        if (i < dimRDI)
            VEK_CHECK((input->dimSizeRDI[i] == mean->dimSizeRDI[i]), "Wrong size!");
        else if (i > dimRDI)
            VEK_CHECK((input->dimSizeRDI[i] == mean->dimSizeRDI[i - 1]), "Wrong size!");
    }

    /* the block model along dim */
    const int n = input->dimSize[dim];
    // For shape (2, 3, 4) and dim 1: n = 3, stride = 4, blockSize = 12 and blockNum = 2.
    int stride = 1;
    for (int i = dim + 1; i < input->order; i++)
        stride *= input->dimSize[i];
    const int blockSize = n * stride;
    int blockNum = 1;
    for (int i = 0; i < dim; i++)
        blockNum *= input->dimSize[i];
    /* a and b hold one value per position along dim and trailing offset */
    VEK_CHECK((a->unitNum == blockSize), "Wrong size!");

    if (input->devID >= 0 || output->devID >= 0)
        VEK_FAIL("Please specify USE_CUDA and recompile the code!");
    VEK_CHECK((input->dataType == DEFAULT_DTYPE), "TODO!");
    /* the loop reads mean, var, a and b as dense floats (var is like mean, b like a) */
    VEK_CHECK((mean->dataType == DEFAULT_DTYPE && a->dataType == DEFAULT_DTYPE), "TODO!");
    VEK_CHECK((!input->isSparse && !mean->isSparse && !a->isSparse), "TODO!");

    const float* ip = static_cast<const float*>(input->data);
    float* op = static_cast<float*>(output->data);
    const float* mp = static_cast<const float*>(mean->data);
    const float* vp = static_cast<const float*>(var->data);
    const float* ap = static_cast<const float*>(a->data);
    const float* bp = static_cast<const float*>(b->data);
    // In that shape element (1, 2, 3) lies at 1 * 12 + 2 * 4 + 3 = 23, its mean at 1 * 4 + 3 = 7
    // and its a at 2 * 4 + 3 = 11. The casts to size_t make the products wide before they can
    // overflow int.
    for (int j = 0; j < blockNum; j++) {
        const float* m = mp + (size_t)j * stride;
        const float* v = vp + (size_t)j * stride;
        for (int k = 0; k < n; k++) {
            const size_t base = (size_t)j * blockSize + (size_t)k * stride;
            const float* as = ap + (size_t)k * stride;
            const float* bs = bp + (size_t)k * stride;
            // Each input element is read before its slot is written, so output may be input. mean,
            // var, a and b are read again on later passes and must not share storage with output.
            for (int l = 0; l < stride; l++)
                op[base + l] = (ip[base + l] - m[l]) * as[l] / std::sqrt(v[l] + epsilon) + bs[l];
        }
    }
}

void _NormalizeMe(XTensor* input, int dim, const XTensor* mean, const XTensor* var, const XTensor* a,
                  const XTensor* b, float epsilon)
{
    _Normalize(input, input, dim, mean, var, a, b, epsilon);
}

XTensor Normalize(const XTensor& input, int dim, const XTensor& mean, const XTensor& var, const XTensor& a,
                  const XTensor& b, float epsilon)
{
    auto compute = [&](XTensor* output) { _Normalize(&input, output, dim, &mean, &var, &a, &b, epsilon); };
    return GraphForm(input, compute, M_NORMALIZE, {&input, &mean, &var, &a, &b}, dim, epsilon);
}

} // namespace vek
