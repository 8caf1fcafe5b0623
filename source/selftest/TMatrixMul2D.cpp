#include "TMatrixMul2D.h"

#include "../tensor/core/arithmetic/MatrixMul2D.h"
#include "TGroup.h"
#include "TProductCase.h"

namespace vek {

namespace {

bool CheckMatrixMul2D(MATRIX_TRANS_TYPE transposedA)
{
    return CheckSmallProduct(transposedA,
                             [](const XTensor* a, MATRIX_TRANS_TYPE ta, const XTensor* b, XTensor* c) {
                                 _MatrixMul2D(a, ta, b, X_NOT_TRANSPOSED, c, 1.0F, 0.0F, NULL, NULL);
                             });
}

} // namespace

/* a 2 x 3 as stored times b 3 x 2 */
bool TestMatrixMul2D1()
{
    return CheckMatrixMul2D(X_NOT_TRANSPOSED);
}

/* a stored 3 x 2 and used transposed, times b 3 x 2 */
bool TestMatrixMul2D2()
{
    return CheckMatrixMul2D(X_TRANSPOSED);
}

bool TestMatrixMul2D()
{
    return RunTestGroup("[TEST MATRIXMUL2D] matrix multiplication (for 2d tensors) \n",
                        {{1, TestMatrixMul2D1}, {2, TestMatrixMul2D2}});
}

} // namespace vek
