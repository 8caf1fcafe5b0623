/* Merge: one dimension of a tensor folded into a later one, or a list of equally
 * shaped tensors joined along one dimension. */
#ifndef PLOVIK_MERGE_H
#define PLOVIK_MERGE_H

#include "../../XList.h"
#include "../../XTensor.h"

namespace vek {

/* The list merge and the list split copy piece by piece while there are at most this
   many pieces (for the merge: pieces times grids), else all pieces in one block move. */
constexpr int MERGE_LIST_2D_LIMIT = 1024;

/* t (order s.order - 1) = s with dimension leadingDim folded into dimension
   whereToMerge: the merged dimension sits at whereToMerge - 1 with size
   s.dimSize[leadingDim] * s.dimSize[whereToMerge], its index l * s.dimSize[whereToMerge]
   + w for leading index l and index w along whereToMerge; the dimensions between move
   one place forward. A leadingDim below 0 or at or beyond s's order counts as 0. */
void _Merge(const XTensor* s, XTensor* t, int whereToMerge, int leadingDim);

/* big = the list's equally shaped tensors joined along whereToMerge (below 0: the last
   dimension): piece k fills indices k * size .. (k + 1) * size - 1 of it */
void _Merge(const XList* smalls, XTensor* big, int whereToMerge);

/* a new temporary tensor merge, recorded as S_MERGE with whereToMerge and leadingDim
   (a negative leadingDim is recorded as 0) */
XTensor Merge(const XTensor& s, int whereToMerge, int leadingDim);

/* a new temporary list merge (a negative whereToMerge is the last dimension, and is
   recorded so), recorded as S_MERGE_LIST with the pieces in order and whereToMerge */
XTensor Merge(const XList& smalls, int whereToMerge);

/* the list merge of two tensors of the same shape, recorded as S_MERGE_LIST */
XTensor Merge(const XTensor& smallA, const XTensor& smallB, int whereToMerge);

} // namespace vek

#endif
