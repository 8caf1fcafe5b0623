/* Sum of a tensor and a column vector, column by column: c = a + b * beta. */
#ifndef PLOVIK_SUMBYCOLUMNTV_H
#define PLOVIK_SUMBYCOLUMNTV_H

#include "../../XTensor.h"

namespace vek {

/* The matrices of a are its last two dimensions (the ones before index blocks); b is a
 * column vector (order 2, one column) of a's row count. For every block, row r and column:
 * c = a + beta * b[r]. a and c have one shape; c may be a. Tensors on a device are left
 * alone. */
void _SumByColumnTV(const XTensor* a, const XTensor* b, XTensor* c, float beta = 1.0F);

} // namespace vek

#endif
