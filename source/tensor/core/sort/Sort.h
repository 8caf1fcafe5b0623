/* Sort: every line of a float tensor along one dimension in descending order, with
 * the position each value had in its line. */
#ifndef PLOVIK_SORT_H
#define PLOVIK_SORT_H

#include "../../XTensor.h"

namespace vek {

/* b = a with every line along dim sorted in descending order (XQSort with
 * CompXFloat; equal values end up in the order the sort leaves them), index (X_INT,
 * a's sizes) = the position along dim that each value of b had in a; b may be a */
void _Sort(const XTensor* a, XTensor* b, XTensor* index, int dim);

/* sorts a in place */
void _SortMe(XTensor* a, XTensor* index, int dim);

/* _Sort into the caller's outputs, then an S_SORT edge from a to each of b and
 * index with dim as its one parameter; the outputs are not marked temporary */
void Sort(XTensor& a, XTensor& b, XTensor& index, int dim);

} // namespace vek

#endif
