/*
 * Copies slices along one dimension between dense tensors, with two kernels that share the range
 * check but move data differently. With int arrays, the kernel flattens the whole job into two
 * lists of block numbers and makes one _CopyBlocks call; with index tensors, it issues one
 * XMemCopy per slice. Both validate everything and return early on empty work before they look at
 * the data pointers. The graph forms size the result first, run the matching kernel on it, and
 * record the edge.
 */
#include "CopyIndexed.h"

#include <climits>
#include <cstddef>
#include <vector>

#include "../../XName.h"
#include "../../XUtility.h"
#include "../XOperation.h"
#include "CopyBlocks.h"
#include "../utilities/DimBlocks.h"

namespace vek {

namespace {

/* a dense X_INT tensor whose indices can be read */
bool IsIndexTensor(const XTensor* index)
{
    // A missing data pointer is accepted only for zero elements, where no index would be read.
    return index->dataType == X_INT && !index->isSparse && (index->data != NULL || index->unitNum == 0);
}

/* every slice named by the indices lies inside its tensor */
void CheckIndices(const int* srcIndex, const int* tgtIndex, int indexSize, int copyNum, int srcSize,
                  int tgtSize)
{
    // The sum is taken in long long, so a large index plus copyNum cannot wrap past the test. With
    // size 5 and copyNum 2, index 3 passes (3 + 2 = 5) and index 4 fails. Repeated indices are
    // accepted.
    for (int i = 0; i < indexSize; i++) {
        VEK_CHECK((srcIndex[i] >= 0 && (long long)srcIndex[i] + copyNum <= srcSize), "Index is out of scope!");
        VEK_CHECK((tgtIndex[i] >= 0 && (long long)tgtIndex[i] + copyNum <= tgtSize), "Index is out of scope!");
    }
}

/* s's sizes with indexSize * copyNum slices along dim */
void IndexedSize(const XTensor& s, int dim, int indexSize, int copyNum, int* dims)
{
    // Bounding the product here keeps the int multiplication for dims[dim] below from overflowing;
    // 3 indices with copyNum 2 give 6 slices.
    VEK_CHECK((indexSize >= 0 && copyNum >= 0 && (long long)indexSize * copyNum <= INT_MAX),
              "Index is out of scope!");
    for (int i = 0; i < s.order; i++)
        dims[i] = s.dimSize[i];
    dims[dim] = indexSize * copyNum;
}

} // namespace

void _CopyIndexed(const XTensor* s, XTensor* t, int dim, int* srcIndex, int indexSize, int* tgtIndex,
                  int copyNum)
{
    VEK_CHECK((s != NULL && t != NULL), "Invalid tensors!");
    // Different negative device ids count as the same place.
    VEK_CHECK((s->devID == t->devID || (s->devID < 0 && t->devID < 0)),
              "the data must be kept on the same device!");
    VEK_CHECK((dim >= 0 && dim < s->order && dim < t->order), "A too larget dimension specified!");
    VEK_CHECK((s->unitSize == t->unitSize), "Unmatched tensors!");

    /* slice sizes and outer block counts, each tensor along its own dimension dim */
    const long long blockSizeSrc = SizeProduct(s, dim + 1, s->order);
    const long long blockSizeTgt = SizeProduct(t, dim + 1, t->order);
    // Only the products around dim must match, not the single sizes: with dim 2, shapes 2x3x5x4
    // and 3x2x7x4 both have 6 outer blocks and a stride of 4.
    VEK_CHECK((blockSizeSrc == blockSizeTgt), "Unmatched tensors!");
    const long long blockNum = SizeProduct(s, 0, dim);
    VEK_CHECK((blockNum == SizeProduct(t, 0, dim)), "Unmatched tensors!");
    VEK_CHECK((!s->isSparse && !t->isSparse), "TODO!");

    // Null arrays are allowed when indexSize is 0, since the loop in CheckIndices then reads
    // nothing.
    VEK_CHECK((indexSize >= 0 && copyNum >= 0 && (indexSize == 0 || (srcIndex != NULL && tgtIndex != NULL))),
              "Index is out of scope!");
    CheckIndices(srcIndex, tgtIndex, indexSize, copyNum, s->dimSize[dim], t->dimSize[dim]);

    // The product starts from a long long, and its limit is INT_MAX because _CopyBlocks takes the
    // number of blocks as an int.
    const long long sliceNum = blockNum * indexSize * copyNum;
    VEK_CHECK((sliceNum <= INT_MAX), "Index is out of scope!");
    // Returning before the data check lets an empty copy succeed on tensors without data.
    if (sliceNum == 0 || blockSizeSrc == 0)
        return;
    VEK_CHECK((s->data != NULL && t->data != NULL), "Cannot copy an empty data array!");

    /* outer block b outermost, then i, then k */
    std::vector<int> sourceBlocks((size_t)sliceNum);
    std::vector<int> targetBlocks((size_t)sliceNum);
    size_t n = 0;
    for (long long b = 0; b < blockNum; b++) {
        for (int i = 0; i < indexSize; i++) {
            for (int k = 0; k < copyNum; k++, n++) {
                // Each side steps by its own size of dim. With sizes 5 and 4, srcIndex[i] = 3,
                // tgtIndex[i] = 0, b = 1 and k = 1, source block 3 + 5 + 1 = 9 goes to target
                // block 0 + 4 + 1 = 5.
                sourceBlocks[n] = (int)(srcIndex[i] + b * s->dimSize[dim] + k);
                targetBlocks[n] = (int)(tgtIndex[i] + b * t->dimSize[dim] + k);
            }
        }
    }
    _CopyBlocks(s->data, (int)(blockSizeSrc * s->unitSize), sourceBlocks.data(), (int)sliceNum, t->data,
                targetBlocks.data(), s->mem, s->devID);
}

void _CopyIndexed(const XTensor* s, XTensor* t, int dim, const XTensor* srcIndex, const XTensor* tgtIndex,
                  int copyNum)
{
    // A null srcIndex passes this test and is reported two checks later; an index tensor with no
    // elements is rejected here, whereas the array kernel treats zero indices as an empty copy.
    VEK_CHECK((srcIndex == NULL || srcIndex->unitNum != 0), "NULL index!");
    VEK_CHECK((s != NULL && t != NULL), "Invalid tensors!");
    VEK_CHECK((srcIndex != NULL && tgtIndex != NULL), "Invalid index tensors!");
    VEK_CHECK((s->devID == t->devID || (s->devID < 0 && t->devID < 0)),
              "the data must be kept on the same device!");
    VEK_CHECK((s->devID == srcIndex->devID || s->devID < 0), "the data and index must be kept on the same device!");
    VEK_CHECK((dim >= 0 && dim < s->order), "A too larget dimension specified!");
    VEK_CHECK((s->unitSize == t->unitSize), "Unmatched tensors!");
    VEK_CHECK((srcIndex->unitNum == tgtIndex->unitNum), "Unmatched index tensors!");

    const int indexSize = srcIndex->unitNum;
    for (int i = 0; i < s->order; i++) {
        // Stricter than the array kernel: t must have exactly indexSize * copyNum slices along
        // dim, and the other sizes must match one by one.
        VEK_CHECK((i == dim ? t->GetDim(i) == (long long)indexSize * copyNum : s->GetDim(i) == t->GetDim(i)),
                  "Unmatched dimensions");
    }

    /* the indices come from data: their type and every value are checked */
    VEK_CHECK((IsIndexTensor(srcIndex) && IsIndexTensor(tgtIndex)), "Invalid index tensors!");
    VEK_CHECK((!s->isSparse && !t->isSparse), "TODO!");
    const int* src = static_cast<const int*>(srcIndex->data);
    const int* tgt = static_cast<const int*>(tgtIndex->data);
    CheckIndices(src, tgt, indexSize, copyNum, s->dimSize[dim], t->dimSize[dim]);

    const long long blockNum = SizeProduct(s, 0, dim);
    const long long stride = SizeProduct(s, dim + 1, s->order);
    if (blockNum * indexSize * copyNum * stride == 0)
        return;
    VEK_CHECK((s->data != NULL && t->data != NULL), "Cannot copy an empty data array!");

    /* index i outermost, then k, then the outer block b */
    const size_t sliceBytes = (size_t)stride * s->unitSize;
    const char* sp = static_cast<const char*>(s->data);
    char* tp = static_cast<char*>(t->data);
    // When target slices repeat, the copy for the later index is issued last.
    for (int i = 0; i < indexSize; i++) {
        for (int k = 0; k < copyNum; k++) {
            for (long long b = 0; b < blockNum; b++) {
                // Slice numbers count across outer blocks: with size 5, b = 2, src[i] = 1 and k =
                // 0, from is 11, which at 16 bytes a slice starts at byte 176.
                const long long from = b * s->dimSize[dim] + src[i] + k;
                const long long to = b * t->dimSize[dim] + tgt[i] + k;
                XMemCopy(tp + (size_t)to * sliceBytes, t->devID, sp + (size_t)from * sliceBytes, s->devID,
                         sliceBytes);
            }
        }
    }
}

XTensor CopyIndexed(const XTensor& s, int dim, int* srcIndex, int indexSize, int* tgtIndex, int copyNum)
{
    // Checked ahead of the kernel's own test because IndexedSize writes dims[dim].
    VEK_CHECK((dim >= 0 && dim < s.order), "A too larget dimension specified!");
    int dims[MAX_TENSOR_DIM_NUM];
    IndexedSize(s, dim, indexSize, copyNum, dims);
    /* GraphForm takes its parameters before the kernel runs, and the copies of the indices
       are made only after the kernel has checked them: the same steps, written out */
    XTensor t;
    MakeResult(&t, ShapedLike(s, s.order, dims));
    _CopyIndexed(&s, &t, dim, srcIndex, indexSize, tgtIndex, copyNum);

    /* the edge keeps copies of the indices, made after the copy and owned by the edge */
    int* srcCopy = new int[indexSize > 0 ? indexSize : 1];
    int* tgtCopy = new int[indexSize > 0 ? indexSize : 1];
    for (int i = 0; i < indexSize; i++) {
        srcCopy[i] = srcIndex[i];
        tgtCopy[i] = tgtIndex[i];
    }
    // The edge records the copies, not the caller's pointers, so the caller may change or free its
    // arrays afterwards.
    XLink::Record(&t, M_COPYINDEXED, {&s}, dim, srcCopy, indexSize, tgtCopy, copyNum);
    t.income.OwnArray(srcCopy);
    t.income.OwnArray(tgtCopy);
    return t;
}

XTensor CopyIndexed(const XTensor& s, int dim, const XTensor& srcIndex, const XTensor& tgtIndex, int copyNum)
{
    VEK_CHECK((dim >= 0 && dim < s.order), "A too larget dimension specified!");
    int dims[MAX_TENSOR_DIM_NUM];
    // The element count of srcIndex sets the result's size; that tgtIndex has as many is checked
    // later, in the kernel.
    IndexedSize(s, dim, srcIndex.unitNum, copyNum, dims);
    // The index tensors are tails of the edge, so no index arrays are duplicated here.
    return GraphForm(
        ShapedLike(s, s.order, dims),
        [&](XTensor* t) { _CopyIndexed(&s, t, dim, &srcIndex, &tgtIndex, copyNum); }, M_COPYINDEXED,
        {&s, &srcIndex, &tgtIndex}, dim, copyNum);
}

} // namespace vek
