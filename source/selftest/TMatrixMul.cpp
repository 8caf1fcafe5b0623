#include "TMatrixMul.h"

#include "../tensor/core/arithmetic/MatrixMul.h"
#include "TGroup.h"
#include "TProductCase.h"

namespace vek {

namespace {

/* _MatrixMul into a zeroed c and MatrixMul, with alpha 1, beta 0, b as stored and no runner */
bool CheckMatrixMul(const Shape& aShape, const float* a, MATRIX_TRANS_TYPE transposedA, const Shape& bShape,
                    const float* b, const Shape& cShape, const float* answer)
{
    return CheckProductForms(aShape, a, bShape, b, cShape, answer,
                             {[transposedA](const XTensor* x, const XTensor* y, XTensor* z) {
                                  _MatrixMul(x, transposedA, y, X_NOT_TRANSPOSED, z, 1.0F, 0.0F, NULL);
                              },
                              [transposedA](const XTensor& x, const XTensor& y) {
                                  return MatrixMul(x, transposedA, y, X_NOT_TRANSPOSED, 1.0F, NULL);
                              }});
}

/* a of cases 3 and 4: three 2 x 3 blocks */
constexpr float kStackA[18] = {0, -1, 2, 2, 1, 3, 1, 2, 4, 3, 1, 2, -1, 3, 2, 1, -1, 0};

} // namespace

/* a 2 x 3 as stored times b 3 x 2 */
bool TestMatrixMul1()
{
    return CheckMatrixMul({2, 3}, kProductA, X_NOT_TRANSPOSED, {3, 2}, kProductB, {2, 2}, kProductAnswer);
}

/* the transpose of case 1's a, stored 3 x 2 and used transposed */
bool TestMatrixMul2()
{
    return CheckMatrixMul({3, 2}, kProductATransposed, X_TRANSPOSED, {3, 2}, kProductB, {2, 2},
                          kProductAnswer);
}

/* every block of a (3 x 2 x 3) times every block of b (2 x 3 x 2): c (3 x 2 x 2 x 2) */
bool TestMatrixMul3()
{
    const float b[12] = {1, 2, -4, 3, 2, 6, 1, 2, 3, 4, 5, 6};
    const float answer[24] = {8,  9,  4,  25, 7,  8,  20, 26, 1,  32, 3,  21,
                              27, 34, 16, 22, -9, 19, 5,  -1, 18, 22, -2, -2};
    return CheckMatrixMul({3, 2, 3}, kStackA, X_NOT_TRANSPOSED, {2, 3, 2}, b, {3, 2, 2, 2}, answer);
}

/* every block of a (3 x 2 x 3) times one matrix b (3 x 2): c (3 x 2 x 2) */
bool TestMatrixMul4()
{
    const float b[6] = {1, 2, 3, 4, 5, 6};
    const float answer[12] = {7, 8, 20, 26, 27, 34, 16, 22, 18, 22, -2, -2};
    return CheckMatrixMul({3, 2, 3}, kStackA, X_NOT_TRANSPOSED, {3, 2}, b, {3, 2, 2}, answer);
}

bool TestMatrixMul()
{
    return RunTestGroup("[TEST MATRIXMUL] matrix multiplication \n",
                        {{1, TestMatrixMul1}, {2, TestMatrixMul2}, {3, TestMatrixMul3}, {4, TestMatrixMul4}});
}

} // namespace vek
