/* Top-k: the k largest values of every line of a float tensor along one dimension,
 * in descending order, with their positions in the line. */
#ifndef PLOVIK_TOPK_H
#define PLOVIK_TOPK_H

#include "../../XTensor.h"

namespace vek {

/* b and index (X_INT) have a's sizes except k along dim; for every line, position 0
 * gets its largest value and its position r in a's line, position 1 the next, and
 * so on. The line is scanned in order of r through a float min-heap of k nodes: a
 * value enters a full heap only when it is strictly greater than the heap's least,
 * so among equal values the earlier ones are kept. With k above the line's size
 * only the first size positions of each output line are written. */
void _TopK(const XTensor* a, XTensor* b, XTensor* index, int dim, int k);

/* _TopK into the caller's outputs, then an S_TOPK edge from a to each of b and
 * index: b's carries (dim, dim), index's (k, k); the outputs are not marked
 * temporary */
void TopK(XTensor& a, XTensor& b, XTensor& index, int dim, int k);

} // namespace vek

#endif
