/*
 * Adds one value of a column vector to a whole row of each matrix in a tensor. The shape checks
 * come first, then the device return, then the storage and type checks, so a device tensor must
 * still have matching shapes.
 */
#include "SumByColumnTV.h"

namespace vek {

void _SumByColumnTV(const XTensor* a, const XTensor* b, XTensor* c, float beta)
{
    VEK_CHECK((a && b && c), "Empty input tensors!");
    VEK_CHECK((XTensor::IsSameShaped(a, c)), "Unmatched tensors in addition!");
    /* a must have rows for b to match them */
    VEK_CHECK((a->order >= 2), "Illegal input vector size!");
    VEK_CHECK((b->order == 2 && b->dimSizeRDI[0] == 1 && b->dimSizeRDI[1] == a->dimSizeRDI[1]),
              "Illegal input vector size!");
    if (a->devID >= 0 || b->devID >= 0 || c->devID >= 0)
        return;
    if (a->isSparse || b->isSparse)
        VEK_FAIL("TODO!");
    VEK_CHECK(!c->isSparse, "TODO!");
    if (a->dataType != X_FLOAT || b->dataType != X_FLOAT)
        VEK_FAIL("TODO!");

    const int colNum = a->dimSizeRDI[0];
    const int rowNum = a->dimSizeRDI[1];
    const int matrixSize = rowNum * colNum;
    // Returns before the division below, which a matrix without elements would turn into a
    // division by zero.
    if (matrixSize == 0)
        return;
    // For a of 2 x 3 x 4, matrixSize is 12 and blockNum 24 / 12 = 2; row 2 of block 1 starts at 12
    // + 2 * 4 = 20.
    const int blockNum = a->unitNum / matrixSize;
    const float* ap = static_cast<const float*>(a->data);
    const float* bp = static_cast<const float*>(b->data);
    float* cp = static_cast<float*>(c->data);
    for (int k = 0; k < blockNum; k++) {
        for (int r = 0; r < rowNum; r++) {
            const size_t row = (size_t)k * matrixSize + (size_t)r * colNum;
            const float v = beta * bp[r];
            for (int j = 0; j < colNum; j++)
                cp[row + j] = ap[row + j] + v;
        }
    }
}

} // namespace vek
