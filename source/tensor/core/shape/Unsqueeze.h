/* Unsqueeze: a new dimension along which every block of a tensor is repeated. */
#ifndef PLOVIK_UNSQUEEZE_H
#define PLOVIK_UNSQUEEZE_H

#include "../../XTensor.h"

namespace vek {

/* b (a's sizes with dSize inserted at position dim) = each block of a's dimensions
   dim .. a.order - 1 repeated dSize times in a row */
void _Unsqueeze(const XTensor* a, XTensor* b, int dim, int dSize);

/* a new temporary unsqueeze (0 <= dim <= a.order), recorded as S_UNSQUEEZE with dim
   and dSize */
XTensor Unsqueeze(const XTensor& a, int dim, int dSize);

} // namespace vek

#endif
