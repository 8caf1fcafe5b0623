/*
 * Unpacks one job's argument list and runs the kernel on its rectangle of c, using offsets into
 * the full matrices, so that nothing is copied.
 */
#include "MatrixMul2DMultiTheading.h"

#include "../../XList.h"
#include "../../XTensor.h"
#include "MatrixMulKernel.h"

namespace vek {

void _MatrixMul2DMultiTheading(XList* args)
{
    const int rowStart = *static_cast<int*>(args->GetItem(0));
    const int colStart = *static_cast<int*>(args->GetItem(1));
    const int rowEnd = *static_cast<int*>(args->GetItem(2));
    const int colEnd = *static_cast<int*>(args->GetItem(3));
    const XTensor* a = static_cast<const XTensor*>(args->GetItem(4));
    const XTensor* b = static_cast<const XTensor*>(args->GetItem(5));
    XTensor* c = static_cast<XTensor*>(args->GetItem(6));
    const float alpha = *static_cast<float*>(args->GetItem(7));
    const float beta = *static_cast<float*>(args->GetItem(8));

    // The end indices are inclusive, so a start equal to its end is still one row or column.
    if (rowStart > rowEnd || colStart > colEnd)
        return;

    const int64_t lda = a->dimSize[1];
    const int64_t ldb = b->dimSize[1];
    const int64_t ldc = c->dimSize[1];
    // For rows 2 to 3 and columns 4 to 7, a starts at 2 * lda, b at 4 and c at 2 * ldc + 4, and
    // the kernel computes 2 x 4 elements.
    const float* ap = static_cast<const float*>(a->data) + rowStart * lda;
    const float* bp = static_cast<const float*>(b->data) + colStart;
    float* cp = static_cast<float*>(c->data) + rowStart * ldc + colStart;
    MatrixMulFast(X_NOT_TRANSPOSED, X_NOT_TRANSPOSED, rowEnd - rowStart + 1, colEnd - colStart + 1, lda, ap,
                  lda, bp, ldb, cp, ldc, alpha, beta);
}

} // namespace vek
