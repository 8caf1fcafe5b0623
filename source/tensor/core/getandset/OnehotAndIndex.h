/* One-hot rows and back: int labels become float rows with one hot position, and
 * int rows with one non-zero entry become the position of that entry. Neither
 * form records a graph edge. */
#ifndef PLOVIK_ONEHOTANDINDEX_H
#define PLOVIK_ONEHOTANDINDEX_H

#include "../../XTensor.h"

namespace vek {

/* writes the one-hot rows of the X_INT labels in index into the float tensor onehot
 * (index's sizes plus a last size of size): every row is zero except 2.0 at the
 * column of its label; every label must lie in 0 .. size - 1. labelSmoothingP is
 * accepted and not used. */
void _IndexToOnehot(const XTensor* index, XTensor* onehot, int size, float labelSmoothingP);

/* a new temporary dense X_FLOAT tensor of index's sizes plus a last size of size,
 * on index's device and pool, filled by _IndexToOnehot; records no edge */
XTensor IndexToOnehot(const XTensor& index, int size, float labelSmoothingP);

/* for each row of size ints of the X_INT onehot, the column of its non-zero entry
 * into the X_INT index (onehot's sizes without the last), -1 for a row of zeros; a
 * row with two non-zero entries stops */
void _OnehotToIndex(const XTensor* onehot, XTensor* index, int size);

/* a new temporary dense X_INT tensor of onehot's sizes without the last, on
 * onehot's device and pool, filled by _OnehotToIndex; records no edge */
XTensor OnehotToIndex(const XTensor& onehot, int size);

} // namespace vek

#endif
