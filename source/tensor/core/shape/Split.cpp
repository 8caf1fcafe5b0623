/*
 * Cuts one dimension of a tensor into equal runs, either stacked under a new leading dimension or
 * written into a list of tensors. The two graph forms check the split number, call the matching
 * _Split and record the result. Each _Split checks shapes, returns early when there are no
 * elements, and views the data as rows of splitNum blocks, one block per part. Gathering block k
 * of every row into part k is a matrix transposition of blocks, which SplitBlocks performs;
 * leading-dimension splits and short lists use plain copies instead.
 */
#include "Split.h"

#include "../../XName.h"
#include "../XOperation.h"
#include "../../XUtility.h"
#include "../movement/CopyBlocksOnSite.h"
#include "MakeSplitBlockIndex.h"
#include "Merge.h"
#include "ShapeCommon.h"

namespace vek {

// The data is one grid with blockSplitSize rows and splitNum columns, so block (r, c) moves to c *
// blockSplitSize + r. With 2 rows and 3 parts, source block 4 (row 1, part 1) becomes target block
// 3, the second block of part 1.
void SplitBlocks(const XTensor* owner, const void* source, void* target, int splitNum, int blockSplitSize,
                 int64_t blockBytes)
{
    if (owner->devID >= 0)
        VEK_FAIL("Please specify USE_CUDA and recompile the code!");
    MoveGridBlocks(
        owner, source, target, 1, blockSplitSize, splitNum, blockBytes, [&](const void* s, void* t) {
            const int blockNum = blockSplitSize * splitNum;
            // Taken inside the callback, so the table exists only when the blocks are large enough
            // to be moved by table, and it goes back before any source copy that MoveGridBlocks
            // took earlier.
            ShapeScratch index(owner, (size_t)blockNum * sizeof(int));
            int* table = static_cast<int*>(index.data);
            _MakeSplitBlockIndex(table, splitNum, blockSplitSize, blockNum, owner->devID);
            _CopyBlocksOnSite(const_cast<void*>(s), (int)blockBytes, blockNum, t, table, owner->devID);
        });
}

void _Split(const XTensor* s, XTensor* t, int whereToSplit, int splitNum)
{
    VEK_CHECK((s != NULL && t != NULL), "Invalid tensors!");
    VEK_CHECK((s->devID == t->devID || (s->devID < 0 && t->devID < 0)),
              "the data must be kept on the same device!");
    VEK_CHECK((s->unitNum == t->unitNum && s->unitSize == t->unitSize), "Unmatched tensors!");
    VEK_CHECK((s->order == t->order - 1), "Unmatched tensors!");
    VEK_CHECK((t->dimSize[0] == splitNum), "Incorrect tensor sizes!");
    VEK_CHECK((whereToSplit >= 0 && whereToSplit < s->order), "Illegal dimension to split!");

    // The RDI sizes count from the last dimension. The extra leading dimension of t therefore
    // comes last, at index s->order, and the other sizes of s and t line up at equal indices.
    const int whereToSplitRDI = s->order - whereToSplit - 1;
    for (int i = 0; i < s->order; i++) {
        if (i == whereToSplitRDI) {
            VEK_CHECK((s->dimSizeRDI[i] == t->dimSizeRDI[i] * splitNum), "Unmatched tensor sizes!");
        }
        else {
            VEK_CHECK((s->dimSizeRDI[i] == t->dimSizeRDI[i]), "Unmatched tensor sizes!");
        }
    }
    VEK_CHECK_DENSE(s);
    VEK_CHECK_DENSE(t);

    /* no elements: nothing to move (and splitNum may be 0) */
    if (s->unitNum == 0)
        return;
    // For s of sizes (2, 6, 4) split at dimension 1 into 3 parts, blockNum is 3 * 2 = 6 and
    // pieceRow is 4 * (6 / 3) = 8, so SplitBlocks moves 2 rows of 3 blocks with 8 elements each.
    const int blockNum = splitNum * (int)SizeProduct(s, 0, whereToSplit);
    VEK_CHECK((blockNum % splitNum == 0), "Incorrect split number!");

    const size_t bytes = (size_t)s->unitNum * s->unitSize;
    // With nothing before the split dimension there is a single row, whose parts already lie one
    // after another, so the bytes keep their order.
    if (whereToSplit == 0) {
        XMemCopy(t->data, t->devID, s->data, s->devID, bytes);
        return;
    }
    const int pieceRow =
        (int)SizeProduct(s, whereToSplit + 1, s->order) * (s->dimSize[whereToSplit] / splitNum);
    SplitBlocks(s, s->data, t->data, splitNum, blockNum / splitNum, (int64_t)pieceRow * s->unitSize);
}

void _Split(const XTensor* big, XList* smalls, int whereToSplit, int splitNum)
{
    VEK_CHECK((smalls != NULL), "Invalid list!");
    VEK_CHECK((smalls->count == splitNum), "Unmatched tensors!");
    VEK_CHECK((smalls->count > 0), "Wrong input!");
    VEK_CHECK((big != NULL), "Invalid tensors!");
    VEK_CHECK((whereToSplit >= 0 && whereToSplit < big->order), "Illegal dimension to split!");
    // The null test comes first because the later checks read the piece. The element counts are
    // compared in 64 bits, so the product cannot wrap.
    for (int k = 0; k < splitNum; k++) {
        const XTensor* piece = static_cast<const XTensor*>(smalls->GetItem(k));
        VEK_CHECK((piece != NULL && (long long)big->unitNum == (long long)piece->unitNum * splitNum),
                  "Unmatched tensors!");
        VEK_CHECK((FitsPiece(piece, big, whereToSplit, splitNum)), "Unmatched tensors!");
        VEK_CHECK_DENSE(piece);
    }
    VEK_CHECK_DENSE(big);

    if (big->unitNum == 0)
        return;
    const int blockNum = splitNum * (int)SizeProduct(big, 0, whereToSplit);
    VEK_CHECK((blockNum % splitNum == 0), "Incorrect split number!");
    const int rowNum = blockNum / splitNum;
    // Bytes that one piece takes from each row of big. A whole row is splitNum times as long,
    // which is the source pitch of the 2D copy below.
    const size_t pieceRowBytes = (size_t)SizeProduct(big, whereToSplit + 1, big->order) *
                                 (big->dimSize[whereToSplit] / splitNum) * big->unitSize;

    if (splitNum <= MERGE_LIST_2D_LIMIT) {
        if (big->devID >= 0)
            VEK_FAIL("Please specify USE_CUDA and recompile the code!");
        /* piece j: columns j * pieceRow .. of every row of big, rows packed */
        for (int j = 0; j < splitNum; j++) {
            XTensor* piece = static_cast<XTensor*>(smalls->GetItem(j));
            XMemCopy2D(piece->data, pieceRowBytes, piece->devID,
                       static_cast<const char*>(big->data) + pieceRowBytes * j, pieceRowBytes * splitNum,
                       big->devID, pieceRowBytes, rowNum);
        }
        return;
    }

    /* Many pieces: the tensor split writes them one after another, straight into the
       pieces when they lie so, else into scratch memory from which each piece is
       copied. */
    XTensor* s0 = static_cast<XTensor*>(smalls->GetItem(0));
    // SplitBlocks writes all parts as one run starting at its target. Passing the first piece's
    // data fills every piece only because the pieces are equally sized and adjoin in list order.
    if (AreContiguous(smalls)) {
        SplitBlocks(big, big->data, s0->data, splitNum, rowNum, (int64_t)pieceRowBytes);
        return;
    }
    const size_t pieceBytes = (size_t)s0->unitNum * s0->unitSize;
    // Holds all of big's elements in split order; part j starts at pieceBytes * j, since every
    // piece has the size of the first.
    ShapeScratch stacked(big, (size_t)big->unitNum * big->unitSize);
    SplitBlocks(big, big->data, stacked.data, splitNum, rowNum, (int64_t)pieceRowBytes);
    for (int j = 0; j < splitNum; j++) {
        XTensor* piece = static_cast<XTensor*>(smalls->GetItem(j));
        XMemCopy(piece->data, piece->devID, static_cast<const char*>(stacked.data) + pieceBytes * j,
                 big->devID, pieceBytes);
    }
}

XTensor Split(const XTensor& s, int whereToSplit, int splitNum)
{
    VEK_CHECK((s.order >= 0), "Invalid tensors!");
    VEK_CHECK((whereToSplit >= 0 && whereToSplit < s.order), "Illegal dimension to split!");
    // The test for a positive splitNum must stay in front, as it keeps the remainder from dividing
    // by zero.
    VEK_CHECK((splitNum > 0 && s.dimSize[whereToSplit] % splitNum == 0),
              "The dimension cannot be splitted due to the inproper split number");
    VEK_CHECK_ORDER_ROOM(s.order);

    // The order check above leaves room for the s.order + 1 entries written here: splitNum first,
    // then the sizes of s shifted by one place.
    int sizes[MAX_TENSOR_DIM_NUM];
    sizes[0] = splitNum;
    for (int i = 0; i < s.order; i++)
        sizes[i + 1] = i == whereToSplit ? s.dimSize[i] / splitNum : s.dimSize[i];
    return GraphForm(
        ShapedLike(s, s.order + 1, sizes), [&](XTensor* r) { _Split(&s, r, whereToSplit, splitNum); },
        S_SPLIT, {&s}, whereToSplit, splitNum);
}

void Split(const XTensor& big, XList& smalls, int whereToSplit, int splitNum)
{
    VEK_CHECK((whereToSplit >= 0 && whereToSplit < big.order), "Illegal dimension to split!");
    // The dimension is checked before GetDim uses it, and a positive splitNum before the remainder
    // is taken.
    VEK_CHECK((splitNum > 0 && big.GetDim(whereToSplit) % splitNum == 0), "Wrong splitNum!");
    _Split(&big, &smalls, whereToSplit, splitNum);
    // The edges are recorded after the data has moved. The index i stored with each one tells
    // which run of big the piece holds.
    for (int i = 0; i < smalls.count; i++)
        XLink::Record(static_cast<XTensor*>(smalls.GetItem(i)), S_SPLIT_LIST, {&big}, whereToSplit, i);
}

} // namespace vek
