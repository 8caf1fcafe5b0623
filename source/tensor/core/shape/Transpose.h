/* Transposition of two dimensions. */
#ifndef PLOVIK_TRANSPOSE_H
#define PLOVIK_TRANSPOSE_H

#include "../../XTensor.h"

namespace vek {

/* b (a's sizes with i and j exchanged) = a's data with dimension lo = min(i, j) moved
   behind dimension hi = max(i, j): the data is laid out as (sizes before lo, sizes
   lo + 1 .. hi, size lo, sizes after hi). For neighbouring dimensions this is the
   exchange of i and j; for others the layout differs from b's sizes. i == j copies. */
void _Transpose(const XTensor* a, XTensor* b, int i, int j);

/* a new temporary transposition, recorded as S_TRANSPOSE with i and j */
XTensor Transpose(const XTensor& a, int i, int j);

} // namespace vek

#endif
