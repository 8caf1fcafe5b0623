/* The block model of dimension-wise work: along dimension dim of a tensor, a block
 * is one run of the sizes from dim on; element (block b, position i along dim,
 * offset k < stride) lies at b * blockSize + i * stride + k. */
#ifndef PLOVIK_DIMBLOCKS_H
#define PLOVIK_DIMBLOCKS_H

#include <climits>

#include "../../XTensor.h"

namespace vek {

struct DimBlocks {
    /* the product of the sizes after dim */
    int stride;
    /* the size of dim */
    int strideNum;
    /* stride * strideNum */
    int blockSize;
    /* the product of the sizes before dim */
    int blockNum;
};

/* the blocks of t along dim; dim must lie in 0 .. order - 1. A tensor without
 * elements has no blocks (all counts 0 but strideNum), so that no product of its
 * other sizes can overflow. */
inline DimBlocks GetDimBlocks(const XTensor* t, int dim)
{
    DimBlocks b;
    if (t->unitNum == 0) {
        b.stride = 0;
        b.strideNum = t->dimSize[dim];
        b.blockSize = 0;
        b.blockNum = 0;
        return b;
    }
    b.stride = 1;
    for (int i = dim + 1; i < t->order; i++)
        b.stride *= t->dimSize[i];
    b.strideNum = t->dimSize[dim];
    b.blockSize = b.stride * b.strideNum;
    b.blockNum = 1;
    for (int i = 0; i < dim; i++)
        b.blockNum *= t->dimSize[i];
    return b;
}

/* the number of rows of t, the runs of its last size; rows of length 0 count too.
 * Above INT_MAX the count stays at INT_MAX + 1, more rows than an int index can name. */
inline long long GetRowNum(const XTensor* t)
{
    long long n = 1;
    for (int i = 0; i < t->order - 1; i++) {
        if (t->dimSize[i] == 0)
            return 0;
    }
    for (int i = 0; i < t->order - 1; i++) {
        n *= t->dimSize[i];
        if (n > INT_MAX)
            return (long long)INT_MAX + 1;
    }
    return n;
}

} // namespace vek

#endif
