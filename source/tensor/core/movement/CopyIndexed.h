/* Indexed copies of slices along one dimension.
 *
 * A slice of dimension dim is a run of stride elements (the product of the sizes
 * after dim); an outer block holds the size-of-dim slices that share the indices of
 * the dimensions before dim. For every outer block, every index i and every k below
 * copyNum, slice srcIndex[i] + k of s is copied to slice tgtIndex[i] + k of t. */
#ifndef PLOVIK_COPYINDEXED_H
#define PLOVIK_COPYINDEXED_H

#include "../../XTensor.h"

namespace vek {

/* the indices in two int arrays of indexSize entries; t has s's unit size, s's stride
 * and s's number of outer blocks along dim; every slice named must lie inside its tensor */
void _CopyIndexed(const XTensor* s, XTensor* t, int dim, int* srcIndex, int indexSize, int* tgtIndex,
                  int copyNum);

/* the indices in two X_INT tensors of equal unitNum (= indexSize); t's dimension dim has
 * indexSize * copyNum slices and every other dimension equals s's */
void _CopyIndexed(const XTensor* s, XTensor* t, int dim, const XTensor* srcIndex, const XTensor* tgtIndex,
                  int copyNum);

/* graph forms: the result is shaped like s except that dimension dim has
 * indexSize * copyNum slices; edge M_COPYINDEXED with the single tail s and the
 * parameters dim, srcIndex, indexSize, tgtIndex, copyNum, where the two index
 * parameters point to copies of the arrays that the edge owns */
XTensor CopyIndexed(const XTensor& s, int dim, int* srcIndex, int indexSize, int* tgtIndex, int copyNum);

/* edge M_COPYINDEXED with the tails s, srcIndex, tgtIndex and the parameters dim, copyNum */
XTensor CopyIndexed(const XTensor& s, int dim, const XTensor& srcIndex, const XTensor& tgtIndex, int copyNum);

} // namespace vek

#endif
