/*
 * Merges one dimension of a tensor into a later one, or a list of equally sized tensors into one
 * dimension of a bigger tensor. Both come down to one block transposition: blocks ordered by piece
 * and then row become ordered by row and then piece. The _Merge forms check the sizes and derive
 * the block counts, and MergeBlocks moves the data, except that a short list is copied directly
 * with XMemCopy2D. The Merge forms work out the result's sizes and pass a _Merge call to GraphForm
 * to fill it.
 */
#include "Merge.h"

#include "../../XName.h"
#include "../XOperation.h"
#include "../../XUtility.h"
#include "../movement/CopyBlocksOnSite.h"
#include "MakeMergeBlockIndex.h"
#include "ShapeCommon.h"

namespace vek {

// A grid holds blockNumInMerge pieces of splitSizeInGrid blocks each. With 2 pieces of 3 blocks,
// source blocks 0 to 5 go to target positions 0, 2, 4, 1, 3, 5, so the pieces alternate in the
// target.
void MergeBlocks(const XTensor* owner, const void* source, void* target, int gridNum, int blockNumInMerge,
                 int splitSizeInGrid, int64_t blockBytes)
{
    if (owner->devID >= 0)
        VEK_FAIL("Please specify USE_CUDA and recompile the code!");
    MoveGridBlocks(owner, source, target, gridNum, blockNumInMerge, splitSizeInGrid, blockBytes,
                   [&](const void* s, void* t) {
                       const int blockNum = blockNumInMerge * splitSizeInGrid;
                       // Holds one target position for each block of all grids; it must be filled
                       // before the copy below reads it.
                       ShapeScratch index(owner, (size_t)blockNum * gridNum * sizeof(int));
                       int* table = static_cast<int*>(index.data);
                       _MakeMergeBlockIndex(table, blockNum, blockNumInMerge, splitSizeInGrid, blockNum,
                                            gridNum, owner->devID);
                       _CopyBlocksOnSite(const_cast<void*>(s), (int)blockBytes, blockNum * gridNum, t, table,
                                         owner->devID);
                   });
}

void _Merge(const XTensor* s, XTensor* t, int whereToMerge, int leadingDim)
{
    VEK_CHECK((s != NULL && t != NULL), "Invalid tensors!");
    VEK_CHECK((s->devID == t->devID || (s->devID < 0 && t->devID < 0)),
              "the data must be kept on the same device!");
    VEK_CHECK((s->unitNum == t->unitNum && s->unitSize == t->unitSize), "Unmatched tensors!");
    VEK_CHECK((s->order == t->order + 1), "Unmatched tensors!");

    // A leadingDim out of range falls back to 0 instead of stopping.
    if (leadingDim < 0 || leadingDim >= s->order)
        leadingDim = 0;
    // RDI indices count from the last dimension, so the leading dimension, which lies further
    // left, must have the larger one. A negative whereToMerge fails the first check below, and one
    // at or past the order fails the second.
    const int leadingDimRDI = s->order - leadingDim - 1;
    const int whereToMergeRDI = s->order - whereToMerge - 1;
    VEK_CHECK((leadingDimRDI > whereToMergeRDI), "Invalid leading dimension!");
    VEK_CHECK((whereToMergeRDI >= 0), "Wrong range of  whereToMerge");
    // For s of {2, 3, 4} with dimension 0 merged into 2, t must be {3, 8}: the 8 is 4 * 2 and the
    // 3 is unchanged. Sizes left of the leading dimension sit one RDI position lower in t, and the
    // leading dimension itself has no counterpart there.
    for (int i = 0; i < s->order; i++) {
        if (i == whereToMergeRDI) {
            /* two sizes of a tensor without elements may multiply past any int, and so past
               every size t can have */
            VEK_CHECK(((int64_t)s->dimSizeRDI[i] * s->dimSizeRDI[leadingDimRDI] <= INT_MAX),
                      "Unmatched tensor sizes!");
            VEK_CHECK((t->dimSizeRDI[i] == s->dimSizeRDI[i] * s->dimSizeRDI[leadingDimRDI]),
                      "Unmatched tensor sizes!");
        }
        else if (i < leadingDimRDI) {
            VEK_CHECK((s->dimSizeRDI[i] == t->dimSizeRDI[i]), "Unmatched tensor sizes!");
        }
        else if (i > leadingDimRDI) {
            VEK_CHECK((s->dimSizeRDI[i] == t->dimSizeRDI[i - 1]), "Unmatched tensor sizes!");
        }
    }
    VEK_CHECK_DENSE(s);
    VEK_CHECK_DENSE(t);

    /* no elements: nothing to move (and no block count to divide by) */
    if (s->unitNum == 0)
        return;
    // In the {2, 3, 4} example a block is a row of 4 elements and a grid has 6 of them.
    const int blockSize = (int)SizeProduct(s, whereToMerge, s->order);
    const int blockNum = (int)SizeProduct(s, leadingDim, whereToMerge);
    VEK_CHECK((s->unitNum % (blockSize * blockNum) == 0), "Incorrect size!");

    // The example gives 2 pieces of 3 blocks in 1 grid. Dimensions before leadingDim only raise
    // gridNum. When the two merged dimensions are neighbours, splitSizeInGrid is 1 and the blocks
    // keep their order.
    const int blockNumInMerge = s->dimSize[leadingDim];
    const int splitSizeInGrid = blockNum / blockNumInMerge;
    const int gridNum = s->unitNum / (blockSize * blockNum);
    MergeBlocks(s, s->data, t->data, gridNum, blockNumInMerge, splitSizeInGrid,
                (int64_t)blockSize * s->unitSize);
}

void _Merge(const XList* smalls, XTensor* big, int whereToMerge)
{
    VEK_CHECK((smalls != NULL), "Invalid list!");
    VEK_CHECK((smalls->count > 0), "Empty list!");
    VEK_CHECK((big != NULL), "Invalid tensors!");
    if (whereToMerge < 0)
        whereToMerge = big->order - 1;
    VEK_CHECK((whereToMerge >= 0 && whereToMerge < big->order), "Wrong range of  whereToMerge");

    const int count = smalls->count;
    for (int k = 0; k < count; k++) {
        const XTensor* piece = static_cast<const XTensor*>(smalls->GetItem(k));
        // Each piece must hold exactly 1/count of big's elements, so that the block counts taken
        // from item 0 below fit all of them.
        VEK_CHECK((piece != NULL && (long long)big->unitNum == (long long)piece->unitNum * count),
                  "Unmatched tensors!");
        VEK_CHECK((FitsPiece(piece, big, whereToMerge, count)), "Unmatched tensors!");
        VEK_CHECK_DENSE(piece);
    }
    VEK_CHECK_DENSE(big);

    const XTensor* s0 = static_cast<const XTensor*>(smalls->GetItem(0));
    if (s0->unitNum == 0)
        return;
    const int blockSize = (int)SizeProduct(s0, whereToMerge, s0->order);
    const int blockNum = (int)SizeProduct(s0, 0, whereToMerge);
    VEK_CHECK((s0->unitNum % (blockSize * blockNum) == 0), "Incorrect size!");
    const int gridNum = s0->unitNum / (blockSize * blockNum);
    const size_t rowBytes = (size_t)blockSize * big->unitSize;

    // The left side is the number of XMemCopy2D calls this path makes, so the limit bounds them.
    if ((long long)count * gridNum <= MERGE_LIST_2D_LIMIT) {
        /* piece k of grid g: blockNum rows into columns k * blockSize .. of big's rows */
        const size_t gridBytes = rowBytes * blockNum;
        for (int g = 0; g < gridNum; g++) {
            char* target = static_cast<char*>(big->data) + gridBytes * count * g;
            for (int k = 0; k < count; k++) {
                const XTensor* piece = static_cast<const XTensor*>(smalls->GetItem(k));
                // Two {2, 3} pieces of 4-byte elements joined along dimension 1 have rowBytes 12:
                // the rows of piece 1 go to bytes 12 and 36, a step of one 24-byte row of big.
                XMemCopy2D(target + rowBytes * k, rowBytes * count, big->devID,
                           static_cast<const char*>(piece->data) + gridBytes * g, rowBytes, piece->devID,
                           rowBytes, blockNum);
            }
        }
        return;
    }

    /* Many pieces: stacked one after another (where they lie already, or packed into
       scratch memory) they form a tensor whose leading dimension is the piece index,
       and merging that dimension into whereToMerge is one block move. */
    const size_t pieceBytes = (size_t)s0->unitNum * s0->unitSize;
    const bool contiguous = AreContiguous(smalls);
    // Declared at this level because source may point into it until MergeBlocks returns. Pieces
    // that already lie in sequence need no bytes here.
    ShapeScratch packed(s0, contiguous ? 0 : pieceBytes * count);
    const void* source = s0->data;
    if (!contiguous) {
        for (int k = 0; k < count; k++) {
            const XTensor* piece = static_cast<const XTensor*>(smalls->GetItem(k));
            XMemCopy(static_cast<char*>(packed.data) + pieceBytes * k, s0->devID, piece->data, piece->devID,
                     pieceBytes);
        }
        source = packed.data;
    }
    // The piece index plays the part of the leading dimension. With 3 pieces of 2 rows, row 1 of
    // piece 1 is source block 3 and lands at 1 + 3 * 1 = 4.
    MergeBlocks(s0, source, big->data, gridNum, count, blockNum, (int64_t)rowBytes);
}

XTensor Merge(const XList& smalls, int whereToMerge)
{
    VEK_CHECK((smalls.count > 0), "Empty list!");
    const XTensor* s0 = static_cast<const XTensor*>(smalls.GetItem(0));
    VEK_CHECK((s0 != NULL), "Invalid tensors!");
    if (whereToMerge < 0)
        whereToMerge = s0->order - 1;
    VEK_CHECK((whereToMerge >= 0 && whereToMerge < s0->order), "Wrong range of  whereToMerge");

    int sizes[MAX_TENSOR_DIM_NUM];
    for (int i = 0; i < s0->order; i++)
        sizes[i] = s0->dimSize[i];
    // Four items of {2, 3} along dimension 1 give {2, 12}; the product is taken in 64 bits so that
    // it is checked before it is narrowed.
    const int64_t merged = (int64_t)sizes[whereToMerge] * smalls.count;
    VEK_CHECK_RESULT_SIZE(merged);
    sizes[whereToMerge] = (int)merged;
    return GraphForm(
        ShapedLike(*s0, s0->order, sizes), [&](XTensor* r) { _Merge(&smalls, r, whereToMerge); },
        S_MERGE_LIST, smalls, whereToMerge);
}

XTensor Merge(const XTensor& s, int whereToMerge, int leadingDim)
{
    VEK_CHECK((leadingDim < whereToMerge), "Invalid leading dimension!");
    if (leadingDim < 0)
        leadingDim = 0;
    // The order is tested again after the fallback to 0: leadingDim -1 with whereToMerge 0 passes
    // the first check but not this one.
    VEK_CHECK((leadingDim < whereToMerge && whereToMerge < s.order), "Wrong range of  whereToMerge");

    const int64_t merged = (int64_t)s.dimSize[whereToMerge] * s.dimSize[leadingDim];
    VEK_CHECK_RESULT_SIZE(merged);
    int sizes[MAX_TENSOR_DIM_NUM];
    int order = 0;
    // Leaves out leadingDim and keeps the others in order, which is the shape _Merge demands of
    // its target: {5, 2, 3} with dimension 1 merged into 2 gives {5, 6}.
    for (int i = 0; i < s.order; i++) {
        if (i != leadingDim)
            sizes[order++] = i == whereToMerge ? (int)merged : s.dimSize[i];
    }
    return GraphForm(
        ShapedLike(s, order, sizes), [&](XTensor* r) { _Merge(&s, r, whereToMerge, leadingDim); }, S_MERGE,
        {&s}, whereToMerge, leadingDim);
}

XTensor Merge(const XTensor& smallA, const XTensor& smallB, int whereToMerge)
{
    // The result's sizes are taken from smallA alone, so smallB has to match it.
    VEK_CHECK((XTensor::IsSameShaped(&smallA, &smallB)), "The two tensors must be of the same size!");
    XList smalls(2);
    smalls.Add(&smallA);
    smalls.Add(&smallB);
    return Merge(smalls, whereToMerge);
}

} // namespace vek
