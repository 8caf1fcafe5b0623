/*
 * Adds up each row of a matrix and adds the scaled total to the matching element of a column
 * vector. Shapes are checked before the device return, storage and element types after it.
 */
#include "SumByColumnVT.h"

namespace vek {

void _SumByColumnVT(const XTensor* a, const XTensor* b, XTensor* c, float beta)
{
    VEK_CHECK((a && b && c), "Empty input tensors!");
    VEK_CHECK((XTensor::IsSameShaped(a, c)), "Unmatched tensors in addition!");
    /* one matrix against one output vector */
    VEK_CHECK((b->order == 2), "Illegal input vector size!");
    VEK_CHECK((a->order == 2 && a->dimSizeRDI[0] == 1 && b->dimSizeRDI[1] == a->dimSizeRDI[1]),
              "Illegal input vector size!");
    if (a->devID >= 0 || b->devID >= 0 || c->devID >= 0)
        return;
    if (a->isSparse || b->isSparse)
        VEK_FAIL("TODO!");
    VEK_CHECK(!c->isSparse, "TODO!");
    if (a->dataType != X_FLOAT || b->dataType != X_FLOAT)
        VEK_FAIL("TODO!");

    const int rowNum = b->dimSizeRDI[1];
    const int colNum = b->dimSizeRDI[0];
    const float* ap = static_cast<const float*>(a->data);
    const float* bp = static_cast<const float*>(b->data);
    float* cp = static_cast<float*>(c->data);
    for (int r = 0; r < rowNum; r++) {
        const float* row = bp + (size_t)r * colNum;
        float sum = 0;
        for (int j = 0; j < colNum; j++)
            sum += row[j];
        // Beta scales the finished row total, not each term: with a[r] = 10, a row of 1, 2, 3 and
        // beta 0.5, c[r] is 10 + 0.5 * 6 = 13.
        cp[r] = ap[r] + beta * sum;
    }
}

} // namespace vek
