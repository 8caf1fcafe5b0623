/*
 * Divides a tensor by a vector laid along dimension n, with the inner loop chosen by stride and
 * alpha.
 */
#include "DivDim.h"

#include "../../XName.h"
#include "../XOperation.h"
#include "DimWise.h"
#include "ElementWiseKernel.h"
#include "Div.h"

namespace vek {

void _DivDim(const XTensor* a, const XTensor* b, XTensor* c, int n, float alpha)
{
    /* the data type message speaks of addition */
    VEK_CHECK_DIM_OPERANDS(a, b, c, n, "division", "addition");

    if (XTensor::IsSameShaped(a, b)) {
        _Div(a, b, c, alpha, 0);
        return;
    }
    int64_t stride = 0;
    VEK_CHECK_DIM_DATA(a, b, c, n, stride);
    auto same = [](float x) { return x; };
    // Used at stride 1 only: for a of 2x3, n = 1 divides each row by b's 3 values, while n = 0 has
    // stride 3 and divides run k by b[k].
    auto rows = [alpha](const float* x, const float* v, float* z, int64_t num) {
        DivLoop(x, v, z, num, alpha);
    };
    if (alpha == 0)
        DimWiseKernel(
            a, b, c, n, stride, same, [](float x, float v, float& z) { z = x / v; }, rows);
    else
        DimWiseKernel(
            a, b, c, n, stride, same, [alpha](float x, float v, float& z) { z = x / v + alpha * z; }, rows);
}

void _DivDim(XTensor* a, const XTensor* b, int n, float alpha)
{
    _DivDim(a, b, a, n, alpha);
}

XTensor DivDim(const XTensor& a, const XTensor& b, int n, float alpha)
{
    // The kernel gets 0 so that the unfilled result is not read; alpha only reaches the edge.
    return GraphForm(
        a, [&](XTensor* c) { _DivDim(&a, &b, c, n, 0); }, M_DIVDIM, {&a, &b}, n, alpha);
}

} // namespace vek
