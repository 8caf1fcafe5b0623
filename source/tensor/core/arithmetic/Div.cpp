/*
 * Divides tensors element by element through the shared product kernel; a divisor that runs along
 * one dimension of a goes to DivDim instead.
 */
#include "Div.h"

#include "../../XName.h"
#include "../XOperation.h"
#include "DivDim.h"
#include "ElementWise.h"

namespace vek {

void _Div(const XTensor* a, const XTensor* b, XTensor* c, float alpha, int leadingDim)
{
    VEK_CHECK_PRODUCT(a, b, c, leadingDim);
    ProductKernel(a, b, c, alpha, leadingDim, QuotientOp());
}

void _DivMe(XTensor* a, const XTensor* b, float alpha, int leadingDim)
{
    _Div(a, b, a, alpha, leadingDim);
}

XTensor Div(const XTensor& a, const XTensor& b, float alpha, int leadingDim)
{
    /* n >= 0: b runs along dimension n of a */
    const int n = GetDivDimIndex(a, b);
    VEK_CHECK_FOUND_DIM(a, n);
    if (n >= 0)
        return DivDim(a, b, n, alpha);
    VEK_CHECK_LEADING_DIM(leadingDim);
    // Equal sizes keep _Div in the plain loop, which skips c at alpha 0; the cyclic branch would
    // add 0 * c from unfilled storage, and a NaN there would persist.
    VEK_CHECK(a.dimSize[leadingDim] == b.dimSize[leadingDim], "TODO!");
    return GraphForm(
        a, [&](XTensor* c) { _Div(&a, &b, c, 0, leadingDim); }, M_DIV, {&a, &b}, alpha, leadingDim);
}

int GetDivDimIndex(const XTensor& a, const XTensor& b)
{
    return FindDimIndex(a, b);
}

} // namespace vek
