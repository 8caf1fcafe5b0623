#include "Multiply.h"

#include "../../XName.h"
#include "../XOperation.h"
#include "ElementWise.h"
#include "MultiplyDim.h"

namespace vek {

void _Multiply(const XTensor* a, const XTensor* b, XTensor* c, float alpha, int leadingDim)
{
    VEK_CHECK_PRODUCT(a, b, c, leadingDim);
    ProductKernel(a, b, c, alpha, leadingDim, TimesOp());
}

void _MultiplyMe(XTensor* a, const XTensor* b, float alpha, int leadingDim)
{
    _Multiply(a, b, a, alpha, leadingDim);
}

XTensor Multiply(const XTensor& a, const XTensor& b, float alpha, int leadingDim)
{
    /* n >= 0: b runs along dimension n of a; the fresh result holds nothing for alpha to
     * scale, so it is only recorded */
    const int n = GetMultiplyDimIndex(a, b);
    VEK_CHECK_FOUND_DIM(a, n);
    if (n >= 0)
        return GraphForm(
            a, [&](XTensor* c) { _MultiplyDim(&a, &b, c, n, 0); }, M_MULTIPLYDIM, {&a, &b}, n, alpha);
    VEK_CHECK_LEADING_DIM(leadingDim);
    VEK_CHECK(a.dimSize[leadingDim] == b.dimSize[leadingDim], "TODO!");
    return GraphForm(
        a, [&](XTensor* c) { _Multiply(&a, &b, c, 0, leadingDim); }, M_MULTIPLY, {&a, &b}, alpha, leadingDim);
}

int GetMultiplyDimIndex(const XTensor& a, const XTensor& b)
{
    return FindDimIndex(a, b);
}

} // namespace vek
