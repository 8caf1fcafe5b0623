/* Pieces shared by merge, split, concatenation, transposition and unsqueeze: the
 * checks that every one of them makes, the scratch memory they take, the results of
 * their graph forms and the block moves they are made of.
 *
 * All of them move bytes: the data type matters only through its unit size. A
 * merge, a split and a transposition are one and the same move of blocks: the
 * tensor is a run of grids, each grid a rows x cols matrix of equal blocks, and each
 * matrix is written transposed (MoveGridBlocks, under MergeBlocks and SplitBlocks).
 *
 * The checks are macros so that a failed check reports the source file of the
 * operation that made it. */
#ifndef PLOVIK_SHAPECOMMON_H
#define PLOVIK_SHAPECOMMON_H

#include <cstddef>
#include <cstdint>

#include "../../XList.h"
#include "../../XMem.h"
#include "../../XTensor.h"
#include "../../XUtility.h"
#include "../utilities/DimBlocks.h"

namespace vek {

/* Scratch memory of an operation: from the top of the owner's pool buffer (pitch
   256) when the owner lives in a pool, else from the heap; given back when the
   object goes, so scratch pieces of nested scopes go back newest first. */
class ShapeScratch {
  public:
    ShapeScratch(const XTensor* owner, size_t size) : mem(owner->mem), devID(owner->devID), size(size)
    {
        if (size == 0)
            data = NULL;
        else if (mem != NULL)
            data = mem->AllocBuf(mem->devID, size, 256);
        else
            data = XMemAlloc(devID, size);
    }
    ~ShapeScratch()
    {
        if (size == 0)
            return;
        if (mem != NULL)
            mem->ReleaseBuf(mem->devID, size, 256);
        else
            XMemFree(devID, data);
    }
    ShapeScratch(const ShapeScratch&) = delete;
    ShapeScratch& operator=(const ShapeScratch&) = delete;

    void* data;

  private:
    XMem* mem;
    int devID;
    size_t size;
};

/* Gives gridNum grids, each a rows x cols matrix of blocks of blockBytes bytes stored
   row by row, to target with every matrix transposed: block (r, c) of grid g, source
   block g * rows * cols + r * cols + c, becomes target block g * rows * cols + c * rows
   + r. Cache-blocked, directly from source to target (which must not overlap). */
void TransposeBlocks(const void* source, void* target, int64_t gridNum, int64_t rows, int64_t cols,
                     int64_t blockBytes);

/* Writes each of blockNum consecutive blocks of blockBytes bytes copyNum times in a
   row: target holds block 0 copyNum times, then block 1 copyNum times, and so on. */
void RepeatBlocks(const void* source, void* target, int64_t blockNum, int64_t blockBytes, int64_t copyNum);

/* Blocks of at least this many bytes are moved one by one after a table of their
   target block numbers (the block-index tables and _CopyBlocksOnSite), which reads the
   source in order and writes whole blocks; smaller ones directly by TransposeBlocks,
   which moves them a cache-sized tile at a time. */
constexpr int64_t BLOCK_TABLE_MIN_BYTES = 256;

/* The block move of merge, split and transposition: gridNum grids of rows x cols
   blocks of blockBytes bytes from source to target, each grid transposed (see
   TransposeBlocks). One row or one column of blocks keeps the layout: one copy.
   Otherwise blocks of at least BLOCK_TABLE_MIN_BYTES bytes are moved by
   moveByTable(source, target), the others directly. Source and target may be the same
   data (an exchange of two dimensions of equal size in place): the source is then
   copied to owner's scratch memory first. */
template <typename MoveByTable>
void MoveGridBlocks(const XTensor* owner, const void* source, void* target, int gridNum, int rows, int cols,
                    int64_t blockBytes, MoveByTable moveByTable)
{
    const size_t bytes = (size_t)gridNum * rows * cols * blockBytes;
    if (bytes == 0)
        return;
    if (rows == 1 || cols == 1) {
        XMemCopy(target, owner->devID, source, owner->devID, bytes);
        return;
    }
    ShapeScratch copy(owner, source == target ? bytes : 0);
    if (source == target) {
        XMemCopy(copy.data, owner->devID, source, owner->devID, bytes);
        source = copy.data;
    }
    if (blockBytes < BLOCK_TABLE_MIN_BYTES)
        TransposeBlocks(source, target, gridNum, rows, cols, blockBytes);
    else
        moveByTable(source, target);
}

/* The data move of the tensor merge (Merge.cpp): gridNum grids of blockNumInMerge x
   splitSizeInGrid blocks of blockBytes bytes from source to target, each grid
   transposed; owner's device is the data's, and the block table, when one is made,
   is owner's scratch memory. */
void MergeBlocks(const XTensor* owner, const void* source, void* target, int gridNum, int blockNumInMerge,
                 int splitSizeInGrid, int64_t blockBytes);

/* The data move of the tensor split (Split.cpp): blockSplitSize x splitNum blocks of
   blockBytes bytes from source to target, transposed, so that block k of every row
   lands in part k of target; owner as for MergeBlocks. */
void SplitBlocks(const XTensor* owner, const void* source, void* target, int splitNum, int blockSplitSize,
                 int64_t blockBytes);

/* a piece of a list merge or a list split fits big: the same unit size and order, and
   the same sizes except along dim, where big has pieceNum times the piece's size */
inline bool FitsPiece(const XTensor* piece, const XTensor* big, int dim, int pieceNum)
{
    if (piece->unitSize != big->unitSize || piece->order != big->order)
        return false;
    for (int i = 0; i < big->order; i++) {
        const long long size = i == dim ? (long long)piece->dimSize[i] * pieceNum : piece->dimSize[i];
        if (size != big->dimSize[i])
            return false;
    }
    return true;
}

/* each piece's data begins where the previous one's ends */
inline bool AreContiguous(const XList* pieces)
{
    for (int k = 1; k < pieces->count; k++) {
        const XTensor* prev = static_cast<const XTensor*>(pieces->GetItem(k - 1));
        const XTensor* piece = static_cast<const XTensor*>(pieces->GetItem(k));
        if (static_cast<const char*>(prev->data) + (size_t)prev->unitNum * prev->unitSize != piece->data)
            return false;
    }
    return true;
}

} // namespace vek

/* a result of order + 1 dimensions must fit the size arrays */
#define VEK_CHECK_ORDER_ROOM(order)                                                                          \
    VEK_CHECK(((order) < MAX_TENSOR_DIM_NUM), "The result would have too many dimensions!")

/* a size of a graph form's result, formed in 64 bits from the input's sizes (those of a
   tensor without elements may multiply or add up past an int), must fit a tensor */
#define VEK_CHECK_RESULT_SIZE(size) VEK_CHECK(((size) <= INT_MAX), "Illegal tensor size!")

/* the data of a byte-moving operation is dense: a sparse item list is not laid out
   over the dimensions */
#define VEK_CHECK_DENSE(t) VEK_CHECK((!(t)->isSparse), "TODO!")

#endif
