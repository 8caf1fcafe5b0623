/* The block model of the work along one dimension of a tensor, the one model that the
 * operations share.
 *
 * Along dimension dim, a tensor is blockNum blocks (the product of the sizes before dim),
 * each of strideNum positions along dim (the size of dim) times stride contiguous elements
 * (the product of the sizes after dim); a block holds blockSize = strideNum * stride
 * elements, and element (block b, position i along dim, offset k < stride) lies at
 * b * blockSize + i * stride + k. All counts are 64-bit.
 *
 * Tensors without elements: the sizes before a tensor's first zero size fit an int
 * together, the sizes after it need not (a shape like (0, 65536, 65536, 2) is legal). So a
 * product of sizes is taken as SizeProduct takes it, never as a plain product: a range that
 * holds a zero size gives 0, and a product above INT_MAX stays at INT_MAX + 1, more than any
 * tensor holds; and such a tensor has no blocks (every count 0 but strideNum), so that no
 * loop over its blocks runs. A kernel that moves or visits elements returns for a tensor
 * without elements before it forms any other product of its sizes. */
#ifndef PLOVIK_DIMBLOCKS_H
#define PLOVIK_DIMBLOCKS_H

#include <climits>
#include <cstdint>

#include "../../XTensor.h"

namespace vek {

/* the product of the sizes of dimensions from .. to - 1 of t (1 when from >= to): 0 when one
 * of them is 0, and INT_MAX + 1 when it passes INT_MAX (only for a tensor without elements) */
inline int64_t SizeProduct(const XTensor* t, int from, int to)
{
    const int64_t above = (int64_t)INT_MAX + 1;
    int64_t n = 1;
    for (int i = from; i < to; i++) {
        n *= t->dimSize[i];
        if (n > above)
            n = above;
    }
    return n;
}

struct DimBlocks {
    /* the product of the sizes after dim */
    int64_t stride;
    /* the size of dim */
    int64_t strideNum;
    /* stride * strideNum */
    int64_t blockSize;
    /* the product of the sizes before dim */
    int64_t blockNum;
};

/* the blocks of t along dim; dim must lie in 0 .. order - 1. A tensor without elements has
 * no blocks: all counts 0 but strideNum. */
inline DimBlocks GetDimBlocks(const XTensor* t, int dim)
{
    DimBlocks b;
    b.strideNum = t->dimSize[dim];
    if (t->unitNum == 0) {
        b.stride = 0;
        b.blockSize = 0;
        b.blockNum = 0;
        return b;
    }
    b.stride = SizeProduct(t, dim + 1, t->order);
    b.blockSize = b.stride * b.strideNum;
    b.blockNum = SizeProduct(t, 0, dim);
    return b;
}

/* the number of rows of t, the runs of its last size; rows of length 0 count too, and a
 * count above INT_MAX stays at INT_MAX + 1, more rows than an int index can name */
inline long long GetRowNum(const XTensor* t)
{
    return SizeProduct(t, 0, t->order - 1);
}

} // namespace vek

#endif
