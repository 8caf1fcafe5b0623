/* Pieces shared by the dimension-wise arithmetic of SumDim, SubDim, MultiplyDim and DivDim,
 * in which b is a vector of a.dimSize[n] values laid along dimension n of a.
 *
 * Layout along n (the block model of DimBlocks.h): stride = product of a's sizes after n;
 * a is unitNum / stride consecutive runs of stride elements, and run k belongs to position
 * k mod a.dimSize[n] along n.
 *
 * The checks are macros so that a failed check reports the source file of the operation
 * that made it. */
#ifndef PLOVIK_DIMWISE_H
#define PLOVIK_DIMWISE_H

#include <climits>

#include "../../XTensor.h"
#include "../utilities/DimBlocks.h"

namespace vek {

/* c[e] = op(a[e], scale(b[i]), c[e]) for every element e of a, with i its position along
 * dimension n; op assigns its third argument and reads it only when it needs the earlier
 * contents of c. The scaled value is formed once per run of stride elements. c may be a. */
template <typename Scale, typename Op>
void DimWiseKernel(const XTensor* a, const XTensor* b, XTensor* c, int n, int64_t stride, Scale scale, Op op)
{
    const float* ap = static_cast<const float*>(a->data);
    const float* bp = static_cast<const float*>(b->data);
    float* cp = static_cast<float*>(c->data);
    const int num = a->unitNum;
    const int size = a->dimSize[n];
    if (num == 0)
        return;

    if (stride > 1) {
        const int runNum = num / stride;
        int i = 0;
        for (int k = 0; k < runNum; k++) {
            const float v = scale(bp[i]);
            const float* as = ap + (size_t)k * stride;
            float* cs = cp + (size_t)k * stride;
            for (int e = 0; e < stride; e++)
                op(as[e], v, cs[e]);
            if (++i == size)
                i = 0;
        }
        return;
    }

    /* n is the last dimension: groups of size consecutive elements, b along each */
    const int groupNum = num / size;
    for (int g = 0; g < groupNum; g++) {
        const float* as = ap + (size_t)g * size;
        float* cs = cp + (size_t)g * size;
        for (int j = 0; j < size; j++)
            op(as[j], scale(bp[j]), cs[j]);
    }
}

/* The same over the rows of a when n is its last dimension (stride 1): row by row,
 * rowLoop(aRow, b, cRow, length) writes cRow[j] = op(aRow[j], scale(b[j]), cRow[j]) for
 * the row's length a.dimSize[n] elements, by the same IEEE operations as the kernel above
 * (an element-wise loop of ElementWiseKernel.h); any other stride goes to the kernel. */
template <typename Scale, typename Op, typename RowLoop>
void DimWiseKernel(const XTensor* a, const XTensor* b, XTensor* c, int n, int64_t stride, Scale scale, Op op,
                   RowLoop rowLoop)
{
    if (stride != 1) {
        DimWiseKernel(a, b, c, n, stride, scale, op);
        return;
    }
    const float* ap = static_cast<const float*>(a->data);
    const float* bp = static_cast<const float*>(b->data);
    float* cp = static_cast<float*>(c->data);
    const int64_t size = a->dimSize[n];
    if (a->unitNum == 0 || size == 0)
        return;
    const int64_t rowNum = a->unitNum / size;
    for (int64_t r = 0; r < rowNum; r++)
        rowLoop(ap + r * size, bp, cp + r * size, size);
}

} // namespace vek

/* Step 1 of the family: the operands exist and fit, in the order of the checks. unitWord
 * names the operation in the size and order messages, typeWord in the data type message. */
#define VEK_CHECK_DIM_OPERANDS(a, b, c, n, unitWord, typeWord)                                               \
    do {                                                                                                     \
        VEK_CHECK(a && b && c, "Empty tensor input!");                                                       \
        VEK_CHECK(a->unitNum == c->unitNum, "Unmatched tensors in " unitWord "!");                           \
        VEK_CHECK(a->dataType == b->dataType && a->dataType == c->dataType,                           \
                  "Unmatched data types in " typeWord "!");                                                  \
        VEK_CHECK(a->order == c->order,                                                               \
                  "The input tensors do not have the same order in " unitWord "!");    \
        VEK_CHECK(!a->isSparse && !b->isSparse && !c->isSparse, "Dense tensors are required!");              \
        VEK_CHECK((n >= 0 && n < a->order), "Illegal dimension!");                                           \
        VEK_CHECK(a->dimSize[n] == b->unitNum, "Wrong tensor size!");                                        \
    } while (0)

/* After the shortcuts: CPU float data along a dimension of a whole number of elements;
 * stride receives the product of a's sizes after n (SizeProduct: 0 when one of them is 0). */
#define VEK_CHECK_DIM_DATA(a, b, c, n, stride)                                                               \
    do {                                                                                                     \
        if (a->devID >= 0 || b->devID >= 0 || c->devID >= 0)                                                 \
            VEK_FAIL("Please specify USE_CUDA and recompile the code!");                                     \
        stride = SizeProduct(a, n + 1, a->order);                                                            \
        if (a->dataType != X_FLOAT)                                                                          \
            VEK_FAIL("TODO!");                                                                               \
        if (stride < 1)                                                                                      \
            VEK_FAIL("Something is wrong!");                                                                 \
    } while (0)

#endif
