#include "Gather.h"

#include <vector>

#include "../../XUtility.h"
#include "../XOperation.h"
#include "../shape/Reshape.h"
#include "CopyIndexed.h"
#include "../utilities/DimBlocks.h"
#include "../utilities/IndexRange.h"

namespace vek {

namespace {

/* The rows of a gather lie anywhere in the source, out of the processor's sight: the row GATHER_AHEAD
   places on is asked for while this one is copied, its first PREFETCH_MAX bytes (the processor follows
   a longer row by itself). */
constexpr int GATHER_AHEAD = 4;
constexpr size_t PREFETCH_MAX = 4096;

inline void PrefetchRow(const char* row, size_t bytes)
{
    const size_t end = bytes < PREFETCH_MAX ? bytes : PREFETCH_MAX;
    for (size_t b = 0; b < end; b += 64)
        __builtin_prefetch(row + b);
}

} // namespace

void _Gather(const XTensor* s, XTensor* t, const XTensor* index)
{
    VEK_CHECK((s != NULL && t != NULL), "Invalid tensors!");
    VEK_CHECK((s->devID == t->devID), "the data must be kept on the same device!");
    VEK_CHECK((s->unitSize == t->unitSize), "Unmatched tensors!");
    VEK_CHECK((index != NULL), "Invalid index tensors!");
    VEK_CHECK_INDEX_TENSOR(index);
    if (s->isSparse || t->isSparse)
        VEK_FAIL("TODO!");

    const int rowLength = s->GetDim(-1);
    const int num = index->unitNum;
    VEK_CHECK(((long long)num * rowLength == t->unitNum), "Unmatched tensors!");
    const int* ip = static_cast<const int*>(index->data);
    VEK_CHECK(IndicesInRange(ip, num, 0, GetRowNum(s)), "Index is out of scope!");

    const size_t rowBytes = (size_t)rowLength * s->unitSize;
    const char* sp = static_cast<const char*>(s->data);
    char* tp = static_cast<char*>(t->data);
    for (int i = 0; i < num; i++) {
        if (i + GATHER_AHEAD < num)
            PrefetchRow(sp + ip[i + GATHER_AHEAD] * rowBytes, rowBytes);
        XMemCopy(tp + i * rowBytes, t->devID, sp + ip[i] * rowBytes, s->devID, rowBytes);
    }
}

void _Gather(const XTensor* s, XTensor* t, int dim, int* srcIndex, int indexSize)
{
    VEK_CHECK((s != NULL && t != NULL), "Invalid tensors!");
    VEK_CHECK((dim >= 0 && dim < s->order && dim < t->order), "A too larget dimension specified!");
    VEK_CHECK((t->dimSize[dim] == indexSize), "Unmatched dimensions");

    std::vector<int> tgtIndex(indexSize > 0 ? indexSize : 0);
    for (int i = 0; i < indexSize; i++)
        tgtIndex[i] = i;
    _CopyIndexed(s, t, dim, srcIndex, indexSize, tgtIndex.data(), 1);
}

XTensor Gather(const XTensor& s, const XTensor& index)
{
    VEK_CHECK((s.order == 2), "The order of the input tensor must be 2!");

    int dims[2] = {index.unitNum, s.dimSize[1]};
    XTensor g = GraphForm(ShapedLike(s, 2, dims), [&](XTensor* r) { _Gather(&s, r, &index); }, M_GATHER,
                          {&s, &index});
    if (index.order < 2)
        return g;

    /* one row per index, in the index's own shape */
    int sizes[MAX_TENSOR_DIM_NUM + 1];
    for (int i = 0; i < index.order; i++)
        sizes[i] = index.dimSize[i];
    sizes[index.order] = s.dimSize[1];
    XTensor result;
    result = Reshape(g, index.order + 1, sizes);
    return result;
}

} // namespace vek
