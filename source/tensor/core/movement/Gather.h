/* Gather: rows, or slices along one dimension, of a tensor picked by an index.
 * Every index is checked before anything is copied. */
#ifndef PLOVIK_GATHER_H
#define PLOVIK_GATHER_H

#include "../../XTensor.h"

namespace vek {

/* for i < index.unitNum, row index[i] of s is copied to row i of t; rows are runs of
 * s's last size, moved as bytes; t holds index.unitNum such rows; index is X_INT */
void _Gather(const XTensor* s, XTensor* t, const XTensor* index);

/* slices srcIndex[0 .. indexSize - 1] of dimension dim of s go to slices 0 ..
 * indexSize - 1 of t, which has indexSize slices along dim and s's other sizes; the
 * indexed copy does the work and checks the indices */
void _Gather(const XTensor* s, XTensor* t, int dim, int* srcIndex, int indexSize);

/* the rows of the matrix s named by index, recorded as M_GATHER with the tails s and
 * index: a new temporary (index.unitNum, s's row length) matrix when index has order
 * 0 or 1; for an index of higher order that matrix is reshaped to index's sizes plus
 * the row length (the result, not temporary, carries the S_RESHAPE edge, and the
 * matrix stays in the graph as its temporary input) */
XTensor Gather(const XTensor& s, const XTensor& index);

/* the row copy of the gather: for i < num, the rowBytes bytes at s + index[i] * rowBytes go to
 * t + i * rowBytes; s holds sBytes bytes and every index is in range. GatherRows takes an AVX2 path,
 * with the rows ahead asked for early, on a processor that has it, for rows of a cache line or more
 * and an output apart from the source; GatherRowsReference is the plain loop. Both move the bytes as
 * they are. */
void GatherRows(const char* s, size_t sBytes, char* t, const int* index, int num, size_t rowBytes);
void GatherRowsReference(const char* s, char* t, const int* index, int num, size_t rowBytes);

/* whether GatherRows takes its AVX2 path on this processor */
bool GatherHasAVX2();

} // namespace vek

#endif
