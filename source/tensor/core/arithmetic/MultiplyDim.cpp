/*
 * Multiplies a tensor by a vector along one dimension, or by a tensor expanded to its sizes.
 * Operands that already match in shape, and expanded ones, end in _Multiply, while a true vector
 * goes through DimWiseKernel. The forms returning a new tensor wrap these in GraphForm and pass a
 * scaling of 0, since a fresh result has no earlier contents to keep.
 */
#include "MultiplyDim.h"

#include "../../XName.h"
#include "../XOperation.h"
#include "Broadcast.h"
#include "DimWise.h"
#include "ElementWiseKernel.h"
#include "Multiply.h"

namespace vek {

void _MultiplyDim(const XTensor* a, const XTensor* b, XTensor* c, int n, float alpha)
{
    VEK_CHECK_DIM_OPERANDS(a, b, c, n, "multiplication", "multiplication");

    if (XTensor::IsSameShaped(a, b)) {
        _Multiply(a, b, c, alpha, 0);
        return;
    }
    int64_t stride = 0;
    VEK_CHECK_DIM_DATA(a, b, c, n, stride);
    // The product has no factor on b, so its values pass unchanged; _SumDim uses this argument to
    // scale them by beta.
    auto same = [](float x) { return x; };
    auto rows = [alpha](const float* x, const float* v, float* z, int64_t num) {
        MultiplyLoop(x, v, z, num, alpha);
    };
    // The branch is taken once, outside the loops. With alpha 0 z is only written, so a NaN left
    // in c cannot survive as 0 * NaN. With alpha 0.5, x = 2, v = 3 and z = 4 give 6 + 2 = 8.
    if (alpha == 0)
        DimWiseKernel(
            a, b, c, n, stride, same, [](float x, float v, float& z) { z = x * v; }, rows);
    else
        DimWiseKernel(
            a, b, c, n, stride, same, [alpha](float x, float v, float& z) { z = x * v + alpha * z; }, rows);
}

void _MultiplyDimMe(XTensor* a, const XTensor* b, int n, float alpha)
{
    _MultiplyDim(a, b, a, n, alpha);
}

XTensor MultiplyDim(const XTensor& a, const XTensor& b, int n)
{
    return GraphForm(
        a, [&](XTensor* c) { _MultiplyDim(&a, &b, c, n, 0); }, M_MULTIPLYDIM, {&a, &b}, n, 0.0F);
}

void _MultiplyBroadcast(const XTensor* a, const XTensor* b, XTensor* c, float beta)
{
    VEK_CHECK_BROADCAST(a, b, c);
    const BroadcastExpansion expansion(a, b);
    const XTensor* t = expansion.Result();
    // A null result means there is no expanded copy, and b is multiplied directly.
    if (t == NULL) {
        _Multiply(a, b, c, beta, 0);
        return;
    }
    VEK_CHECK(t->unitNum == c->unitNum, "Wrong tensor size!");
    _Multiply(a, t, c, beta, 0);
}

XTensor MultiplyBroadcast(const XTensor& a, const XTensor& b)
{
    return GraphForm(
        a, [&](XTensor* c) { _MultiplyBroadcast(&a, &b, c, 0); }, M_MULTIPLYBROADCAST, {&a, &b}, 0.0F);
}

} // namespace vek
