/*
 * Adds a scaled tensor to another, element by element, using either the BLAS or SumLoop. Sum sends
 * a b that runs along one dimension of a to SumDim and records the rest as a plain sum. The path
 * back from _SumDim for equal shapes enters at _Sum, not Sum, so the two do not call each other in
 * a circle.
 */
#include "Sum.h"

#include "../../XBLAS.h"
#include "../../XName.h"
#include "../XOperation.h"
#include "../movement/CopyValues.h"
#include "ElementWise.h"
#include "ElementWiseKernel.h"
#include "SumDim.h"

namespace vek {

void _Sum(const XTensor* a, const XTensor* b, XTensor* c, float beta)
{
    VEK_CHECK_ADDITION_OPERANDS(a, b, c);

    /* exact compare: a NaN beta is not 0 */
    if (beta == 0) {
        // In place, a already holds the result, so nothing is copied.
        if (c != a)
            _CopyValues(a, c);
        return;
    }
    if (a->devID >= 0 || b->devID >= 0 || c->devID >= 0)
        return;
    VEK_CHECK_ADDITION_DATA(a, b, c);

    const float* bp = static_cast<const float*>(b->data);
    float* cp = static_cast<float*>(c->data);
    const int num = a->unitNum;
    // saxpy adds into its second vector, which must therefore already hold a: with beta 0.5, a = 1
    // and b = 4 it leaves 3. When c is b or a third tensor, SumLoop does the work.
    if (useBLAS && c == a) {
        cblas_saxpy(num, beta, bp, 1, cp, 1);
        return;
    }
    SumLoop(static_cast<const float*>(a->data), bp, cp, num, beta);
}

void _SumMe(XTensor* a, const XTensor* b, float beta)
{
    _Sum(a, b, a, beta);
}

XTensor Sum(const XTensor& a, const XTensor& b, float beta)
{
    /* n >= 0: b runs along dimension n of a */
    const int n = GetSumDimIndex(a, b);
    VEK_CHECK_FOUND_DIM(a, n);
    if (n >= 0)
        return SumDim(a, b, n, beta);
    return GraphForm(
        a, [&](XTensor* c) { _Sum(&a, &b, c, beta); }, M_SUM, {&a, &b}, beta);
}

int GetSumDimIndex(const XTensor& a, const XTensor& b)
{
    return FindDimIndex(a, b);
}

int GetSumIndex(const XTensor& a, const XTensor& b)
{
    return FindDimIndex(a, b);
}

} // namespace vek
