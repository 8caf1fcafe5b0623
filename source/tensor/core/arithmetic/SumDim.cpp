/*
 * Adds a scaled vector along one dimension of a tensor, or a scaled tensor expanded to its sizes.
 * Beta 0 reduces the vector form to a copy, equal shapes go to _Sum, and the remaining vectors go
 * to DimWiseKernel. The broadcast form builds the expansion first and then relies on _Sum for the
 * arithmetic.
 */
#include "SumDim.h"

#include "../../XName.h"
#include "../XOperation.h"
#include "../movement/CopyValues.h"
#include "Broadcast.h"
#include "DimWise.h"
#include "ElementWiseKernel.h"
#include "Sum.h"

namespace vek {

void _SumDim(const XTensor* a, const XTensor* b, XTensor* c, int n, float beta)
{
    VEK_CHECK_DIM_OPERANDS(a, b, c, n, "addition", "addition");

    /* exact compare: a NaN beta is not 0 */
    if (beta == 0) {
        if (c != a)
            _CopyValues(a, c);
        return;
    }
    if (XTensor::IsSameShaped(a, b)) {
        _Sum(a, b, c, beta);
        return;
    }
    // Beta must be applied once on either route below: the first lambda scales b's value before
    // the plain x + v, while the row lambda takes b unscaled and lets SumLoop scale it. For a = 1,
    // b = 4 and beta 0.5 both give 3.
    int64_t stride = 0;
    VEK_CHECK_DIM_DATA(a, b, c, n, stride);
    /* x + beta * b is x + b * beta: the loop of the element-wise sum along a row */
    DimWiseKernel(
        a, b, c, n, stride, [beta](float x) { return beta * x; },
        [](float x, float v, float& z) { z = x + v; },
        [beta](const float* x, const float* v, float* z, int64_t num) { SumLoop(x, v, z, num, beta); });
}

void _SumDim(XTensor* a, const XTensor* b, int n, float beta)
{
    // Since c is a here, beta 0 returns without touching the data.
    _SumDim(a, b, a, n, beta);
}

XTensor SumDim(const XTensor& a, const XTensor& b, int n, float beta)
{
    return GraphForm(
        a, [&](XTensor* c) { _SumDim(&a, &b, c, n, beta); }, M_SUMDIM, {&a, &b}, n, beta);
}

void _SumBroadcast(const XTensor* a, const XTensor* b, XTensor* c, float beta)
{
    VEK_CHECK_BROADCAST(a, b, c);
    const BroadcastExpansion expansion(a, b);
    const XTensor* t = expansion.Result();
    if (t == NULL) {
        _Sum(a, b, c, beta);
        return;
    }
    // _Sum walks unitNum flat elements, so the expanded b must hold exactly as many as c.
    VEK_CHECK(t->unitNum == c->unitNum, "Wrong tensor size!");
    _Sum(a, t, c, beta);
}

XTensor SumBroadcast(const XTensor& a, const XTensor& b, float beta)
{
    return GraphForm(
        a, [&](XTensor* c) { _SumBroadcast(&a, &b, c, beta); }, M_SUMBROADCAST, {&a, &b}, beta);
}

} // namespace vek
