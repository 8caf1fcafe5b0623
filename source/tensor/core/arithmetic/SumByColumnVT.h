/* Sum of a column vector and the row sums of a matrix: c = a + b's row sums * beta. */
#ifndef PLOVIK_SUMBYCOLUMNVT_H
#define PLOVIK_SUMBYCOLUMNVT_H

#include "../../XTensor.h"

namespace vek {

/* a and c are one column vector (order 2, one column); b is a matrix (order 2) with a's row
 * count. For every row r: c[r] = a[r] + beta * (b[r][0] + b[r][1] + ... + b[r][last]), the
 * row added from its first column to its last. c may be a. Tensors on a device are left
 * alone. */
void _SumByColumnVT(const XTensor* a, const XTensor* b, XTensor* c, float beta = 1.0F);

} // namespace vek

#endif
