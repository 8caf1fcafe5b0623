#include "TMatrixMulBatched.h"

#include "../tensor/core/arithmetic/MatrixMulBatched.h"
#include "TGroup.h"
#include "TProductCase.h"

namespace vek {

namespace {

/* _MatrixMulBatched into a zeroed c and MatrixMulBatched, both operands as stored, alpha 1, beta 0 */
bool CheckMatrixMulBatched(const Shape& aShape, const float* a, const Shape& bShape, const float* b,
                           const Shape& cShape, const float* answer)
{
    return CheckProductForms(
        aShape, a, bShape, b, cShape, answer,
        {[](const XTensor* x, const XTensor* y, XTensor* z) {
             _MatrixMulBatched(x, X_NOT_TRANSPOSED, y, X_NOT_TRANSPOSED, z, 1.0F, 0.0F, NULL);
         },
         [](const XTensor& x, const XTensor& y) {
             return MatrixMulBatched(x, X_NOT_TRANSPOSED, y, X_NOT_TRANSPOSED, 1.0F, NULL);
         }});
}

} // namespace

/* one pair: a 2 x 3 times b 3 x 2 */
bool TestMatrixMulBatched1()
{
    return CheckMatrixMulBatched({2, 3}, kProductA, {3, 2}, kProductB, {2, 2}, kProductAnswer);
}

/* block k of a (2 x 2 x 3) times block k of b (2 x 3 x 2) */
bool TestMatrixMulBatched2()
{
    const float a[12] = {0, -1, 2, 2, 1, 3, 1, 2, 4, 3, 1, 2};
    const float b[12] = {1, 2, -4, 3, 2, 6, 1, 2, 3, 4, 5, 6};
    const float answer[8] = {8, 9, 4, 25, 27, 34, 16, 22};
    return CheckMatrixMulBatched({2, 2, 3}, a, {2, 3, 2}, b, {2, 2, 2}, answer);
}

bool TestMatrixMulBatched()
{
    return RunTestGroup("[TEST MATRIXMULBATCHED] matrix multiplication of the two tensors \n",
                        {{1, TestMatrixMulBatched1}, {2, TestMatrixMulBatched2}});
}

} // namespace vek
