#include "SubDim.h"

#include "../../XName.h"
#include "../XOperation.h"
#include "../movement/CopyValues.h"
#include "DimWise.h"
#include "ElementWiseKernel.h"
#include "Sub.h"

namespace vek {

void _SubDim(const XTensor* a, const XTensor* b, XTensor* c, int n, float beta)
{
    VEK_CHECK_DIM_OPERANDS(a, b, c, n, "subtraction", "subtraction");

    /* exact compare: a NaN beta is not 0 */
    if (beta == 0) {
        if (c != a)
            _CopyValues(a, c);
        return;
    }
    if (XTensor::IsSameShaped(a, b)) {
        _Sub(a, b, c, beta);
        return;
    }
    int64_t stride = 0;
    VEK_CHECK_DIM_DATA(a, b, c, n, stride);
    /* x - beta * b is x - b * beta: the loop of the element-wise difference along a row */
    DimWiseKernel(
        a, b, c, n, stride, [beta](float x) { return beta * x; },
        [](float x, float v, float& z) { z = x - v; },
        [beta](const float* x, const float* v, float* z, int64_t num) { SubLoop(x, v, z, num, beta); });
}

void _SubDim(XTensor* a, const XTensor* b, int n, float beta)
{
    _SubDim(a, b, a, n, beta);
}

XTensor SubDim(const XTensor& a, const XTensor& b, int n, float beta)
{
    return GraphForm(
        a, [&](XTensor* c) { _SubDim(&a, &b, c, n, beta); }, M_SUBDIM, {&a, &b}, n, beta);
}

} // namespace vek
