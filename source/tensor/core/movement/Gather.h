/* Gather: rows, or slices along one dimension, of a tensor picked by an index.
 * Every index is checked before anything is copied. */
#ifndef PLOVIK_GATHER_H
#define PLOVIK_GATHER_H

#include "../../XTensor.h"

namespace vek {

/* for i < index.unitNum, row index[i] of s is copied to row i of t; rows are runs of
 * s's last size, moved as bytes; t holds index.unitNum such rows; index is X_INT */
void _Gather(const XTensor* s, XTensor* t, const XTensor* index);

} // namespace vek

#endif
