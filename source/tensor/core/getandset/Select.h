/* Range selection: a contiguous run of positions of one dimension. */
#ifndef PLOVIK_SELECT_H
#define PLOVIK_SELECT_H

#include "../../XTensor.h"

namespace vek {

/* copies positions low .. high - 1 of dimension dim of a into c, whose size along
 * dim is high - low and whose other sizes are a's; elements of any data type move
 * as bytes; low >= high does nothing */
void _SelectRange(const XTensor* a, XTensor* c, int dim, int low, int high);

/* a new temporary like a with dimension dim of size high - low, filled by
 * _SelectRange; recorded as G_SELECT with dim, low, high */
XTensor SelectRange(const XTensor& a, int dim, int low, int high);

} // namespace vek

#endif
