#include "TMatrixMul2DParallel.h"

#include "../tensor/core/arithmetic/MatrixMul2DParallel.h"
#include "TGroup.h"
#include "TProductCase.h"

namespace vek {

namespace {

/* no runner: the product runs on the calling thread */
bool CheckMatrixMul2DParallel(MATRIX_TRANS_TYPE transposedA)
{
    return CheckSmallProduct(transposedA,
                             [](const XTensor* a, MATRIX_TRANS_TYPE ta, const XTensor* b, XTensor* c) {
                                 _MatrixMul2DParallel(a, ta, b, X_NOT_TRANSPOSED, c, 1.0F, 0.0F, NULL);
                             });
}

} // namespace

/* a 2 x 3 as stored times b 3 x 2 */
bool TestMatrixMul2DParallel1()
{
    return CheckMatrixMul2DParallel(X_NOT_TRANSPOSED);
}

/* a stored 3 x 2 and used transposed, times b 3 x 2 */
bool TestMatrixMul2DParallel2()
{
    return CheckMatrixMul2DParallel(X_TRANSPOSED);
}

bool TestMatrixMul2DParallel()
{
    return RunTestGroup(
        "[TEST MatrixMul2DParallel] matrix multiplication (for 2d tensors) with multi-threading \n",
        {{1, TestMatrixMul2DParallel1}, {2, TestMatrixMul2DParallel2}});
}

} // namespace vek
