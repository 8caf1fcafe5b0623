/* Spread: the way back of gather and of the indexed copy. A collection of rows or
 * slices is written, or added, into the places of a source tensor that an index
 * names. Float data only. Every index is checked before anything is written. */
#ifndef PLOVIK_SPREAD_H
#define PLOVIK_SPREAD_H

#include "../../XTensor.h"

namespace vek {

/* overwrites: for i < indexSize, slice collIndex[i] of dimension dim of collection
 * replaces slice srcIndex[i] of source in every outer block; with a repeated
 * srcIndex the last one written stays. collection has indexSize slices along dim
 * and source's sizes elsewhere. */
void _Spread(XTensor* source, XTensor* collection, int dim, int* srcIndex, int indexSize, int* collIndex);

/* accumulates: for i < index.unitNum, row i of collection is added element by
 * element into row index[i] of source (rows of source's last size); repeated
 * indices add repeatedly, in index order. The gradient kernel of gather. */
void _SpreadForGather(XTensor* source, XTensor* collection, XTensor* index);

/* accumulates: for each index i, each k < copyNum, slice collIndex[i] + k of
 * dimension dim of c is added into slice srcIndex[i] + k of s in every outer
 * block; the adjoint of the indexed copy with index tensors */
void _SpreadForCopyIndexed(XTensor* s, XTensor* c, int dim, XTensor* srcIndex, XTensor* collIndex,
                           int copyNum);

/* for k < blockNum, the stride floats at source + k * sourceBlockSize are copied to
 * target + k * targetBlockSize */
void _Assignment(float* target, float* source, int blockNum, int targetBlockSize, int sourceBlockSize,
                 int stride);

/* the same walk, adding each source value into the target value */
void _AssignmentForGather(float* target, float* source, int blockNum, int targetBlockSize,
                          int sourceBlockSize, int stride);

/* t[e] += s[e] for e < num, the adding step of the accumulating spreads. AddFloats takes an AVX2 path
 * on a processor that has it, for runs of sixteen floats or more that do not overlap;
 * AddFloatsReference is the plain loop. Each sum is one float addition either way: the bytes are the
 * same. */
void AddFloats(float* t, const float* s, int num);
void AddFloatsReference(float* t, const float* s, int num);

/* whether AddFloats takes its AVX2 path on this processor */
bool SpreadHasAVX2();

} // namespace vek

#endif
