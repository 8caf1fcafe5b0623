#include "MatrixMul2DParallel.h"

#include <climits>

#include "../utilities/XMatrixSegment.h"
#include "MatrixMul2DMultiTheading.h"
#include "MatrixMulCommon.h"
#include "MatrixMulKernel.h"

namespace vek {

void _MatrixMul2DParallel(const XTensor* a, MATRIX_TRANS_TYPE transposedA, const XTensor* b,
                          MATRIX_TRANS_TYPE transposedB, XTensor* c, float alpha, float beta,
                          XPRunner* parallelRunner)
{
    VEK_CHECK((a && b && c), "Empty input tensors!");
    VEK_CHECK((a->order == 2 && b->order == 2 && c->order == 2), "Input tensors must have a order = 2!");

    /* the loops read and write dense floats of these sizes, so they are checked here too */
    const MatrixSize opA = OpMatrixSize(*a, transposedA);
    const MatrixSize opB = OpMatrixSize(*b, transposedB);
    const int an = opA.rows, am = opA.cols, bn = opB.rows, bm = opB.cols;
    const int cn = c->dimSize[0], cm = c->dimSize[1];
    VEK_CHECK((am == bn && an == cn && bm == cm), "Unmatched tensors in multiplication!");
    VEK_CHECK((a->dataType == DEFAULT_DTYPE && b->dataType == DEFAULT_DTYPE && c->dataType == DEFAULT_DTYPE &&
               !a->isSparse && !b->isSparse && !c->isSparse),
              "TODO!");

    if (transposedA == X_NOT_TRANSPOSED && transposedB == X_NOT_TRANSPOSED) {
        /* the runner's threshold compares the work a * b takes; held at INT_MAX beyond an int */
        const int64_t work = (int64_t)a->dimSize[0] * a->dimSize[1] * b->dimSize[1];
        const int opNum = work < INT_MAX ? (int)work : INT_MAX;
        RunParallel2D(parallelRunner, (void*)_MatrixMul2DMultiTheading, opNum, cn, cm, 5, (void*)a, (void*)b,
                      (void*)c, (void*)&alpha, (void*)&beta);
        return;
    }
    /* the kernel computes nothing for flag values other than 0 and 1 */
    MatrixMulFast(transposedA, transposedB, cn, cm, am, static_cast<const float*>(a->data), a->dimSize[1],
                  static_cast<const float*>(b->data), b->dimSize[1], static_cast<float*>(c->data),
                  c->dimSize[1], alpha, beta);
}

} // namespace vek
