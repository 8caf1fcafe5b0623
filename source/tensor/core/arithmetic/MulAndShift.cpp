/*
 * Fuses a matrix product and a bias addition into one graph node. _MatrixMul fills a scratch
 * tensor, GetSumIndex finds the dimension of it that b follows, and _SumDim writes the sum into
 * the tensor that GraphForm records with x, w and b as inputs.
 */
#include "MulAndShift.h"

#include "../../XName.h"
#include "MatrixMul.h"
#include "MatrixMulCommon.h"
#include "Sum.h"
#include "SumDim.h"

namespace vek {

XTensor MulAndShift(const XTensor& x, const XTensor& w, const XTensor& b, float alpha,
                    XPRunner* parallelRunner)
{
    VEK_CHECK(x.dataType == w.dataType, "Input tensors should have the same data type!");
    VEK_CHECK(x.order >= 2 && w.order >= 2, "Input tensors must have a order >= 2!");
    const int xn = x.dimSizeRDI[1], xm = x.dimSizeRDI[0];
    const int wn = w.dimSizeRDI[1], wm = w.dimSizeRDI[0];
    VEK_CHECK(xm == wn, "Unmatched tensors in multiplication!");

    int dimSize[2 * MAX_TENSOR_DIM_NUM];
    const int order = ProductShape(x, w, xn, wm, dimSize);
    XTensor* product = NewTensorBuf(order, dimSize, x.dataType, ProductDenseRatio(x, w), x.devID, x.mem);
    _MatrixMul(&x, X_NOT_TRANSPOSED, &w, X_NOT_TRANSPOSED, product, alpha, 0, parallelRunner);

    const int n = GetSumIndex(*product, b);
    // Sum takes -1 as the cue for its element-wise form; here there is no such fallback and it
    // stops.
    if (n == -1)
        VEK_FAIL("TODO!");
    if (n < 0 || n >= product->order)
        VEK_FAIL("Something is wrong!");
    XTensor c = GraphForm(
        *product, [&](XTensor* r) { _SumDim(product, &b, r, n, 1.0F); }, M_OPERATION, {&x, &w, &b}, n,
        X_NOT_TRANSPOSED, X_NOT_TRANSPOSED, alpha);
    // The lambda given to GraphForm reads product, so the scratch is released only after that
    // call.
    DelTensorBuf(product);
    return c;
}

} // namespace vek
