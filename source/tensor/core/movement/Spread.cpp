#include "Spread.h"

#include "../utilities/DimBlocks.h"
#include "../utilities/IndexRange.h"

namespace vek {

void _Spread(XTensor* source, XTensor* collection, int dim, int* srcIndex, int indexSize, int* collIndex)
{
    VEK_CHECK((source != NULL && collection != NULL), "Invalid tensors!");
    if (source->dataType != X_FLOAT)
        VEK_FAIL("TODO!");
    VEK_CHECK((dim >= 0 && dim < source->order), "Illegal dimension!");
    VEK_CHECK((collection->order == source->order), "Illegal dimension!");
    for (int i = 0; i < source->order; i++) {
        if (i == dim)
            VEK_CHECK((collection->GetDim(i) == indexSize), "Illegal dimension!");
        else
            VEK_CHECK((collection->GetDim(i) == source->GetDim(i)), "Illegal dimension!");
    }
    if (collection->dataType != X_FLOAT || source->isSparse || collection->isSparse)
        VEK_FAIL("TODO!");
    VEK_CHECK((indexSize == 0 || (srcIndex != NULL && collIndex != NULL)), "NULL index!");
    VEK_CHECK(IndicesInRange(srcIndex, indexSize, 0, source->dimSize[dim]), "Index is out of scope!");
    VEK_CHECK(IndicesInRange(collIndex, indexSize, 0, indexSize), "Index is out of scope!");

    const DimBlocks s = GetDimBlocks(source, dim);
    const DimBlocks c = GetDimBlocks(collection, dim);
    float* sp = static_cast<float*>(source->data);
    float* cp = static_cast<float*>(collection->data);
    for (int i = 0; i < indexSize; i++) {
        _Assignment(sp + (size_t)srcIndex[i] * s.stride, cp + (size_t)collIndex[i] * c.stride, s.blockNum,
                    s.blockSize, c.blockSize, s.stride);
    }
}

void _SpreadForGather(XTensor* source, XTensor* collection, XTensor* index)
{
    VEK_CHECK((source != NULL && collection != NULL), "Invalid tensors!");
    VEK_CHECK((index != NULL), "Invalid index tensors!");
    if (source->dataType != X_FLOAT)
        VEK_FAIL("TODO!");
    VEK_CHECK((source->order >= 1 && collection->order == source->order), "Illegal dimension!");
    for (int i = 0; i < source->order; i++) {
        if (i == 0)
            VEK_CHECK((collection->GetDim(0) == index->unitNum), "Illegal dimension!");
        else
            VEK_CHECK((collection->GetDim(i) == source->GetDim(i)), "Illegal dimension!");
    }
    if (collection->dataType != X_FLOAT || source->isSparse || collection->isSparse)
        VEK_FAIL("TODO!");
    VEK_CHECK_INDEX_TENSOR(index);

    /* rows are runs of source's last size; collection row i feeds source row index[i] */
    const int rowLength = source->GetDim(-1);
    const int num = index->unitNum;
    VEK_CHECK(((long long)num * rowLength <= collection->unitNum), "Illegal dimension!");
    const int* ip = static_cast<const int*>(index->data);
    VEK_CHECK(IndicesInRange(ip, num, 0, GetRowNum(source)), "Index is out of scope!");

    float* sp = static_cast<float*>(source->data);
    float* cp = static_cast<float*>(collection->data);
    for (int i = 0; i < num; i++)
        _AssignmentForGather(sp + (size_t)ip[i] * rowLength, cp + (size_t)i * rowLength, 1, 0, 0, rowLength);
}

void _SpreadForCopyIndexed(XTensor* s, XTensor* c, int dim, XTensor* srcIndex, XTensor* collIndex,
                           int copyNum)
{
    VEK_CHECK((srcIndex != NULL && srcIndex->unitNum != 0), "NULL index!");
    VEK_CHECK((s != NULL && c != NULL), "Invalid tensors!");
    VEK_CHECK((srcIndex != NULL && collIndex != NULL), "Invalid index tensors!");
    VEK_CHECK((s->devID == c->devID || (s->devID < 0 && c->devID < 0)),
              "the data must be kept on the same device!");
    VEK_CHECK((s->devID == srcIndex->devID || s->devID < 0),
              "the data and index must be kept on the same device!");
    VEK_CHECK((dim >= 0 && dim < s->order), "A too larget dimension specified!");
    VEK_CHECK((s->unitSize == c->unitSize), "Unmatched tensors!");
    VEK_CHECK((srcIndex->unitNum == collIndex->unitNum), "Unmatched index tensors!");
    if (s->dataType != X_FLOAT)
        VEK_FAIL("TODO!");
    const int indexSize = srcIndex->unitNum;
    VEK_CHECK((c->order == s->order), "Unmatched dimensions");
    for (int i = 0; i < s->order; i++) {
        if (i == dim)
            VEK_CHECK(((long long)c->GetDim(i) == (long long)indexSize * copyNum), "Unmatched dimensions");
        else
            VEK_CHECK((s->GetDim(i) == c->GetDim(i)), "Unmatched dimensions");
    }
    if (c->dataType != X_FLOAT || s->isSparse || c->isSparse)
        VEK_FAIL("TODO!");
    VEK_CHECK_INDEX_TENSOR(srcIndex);
    VEK_CHECK_INDEX_TENSOR(collIndex);
    const int* si = static_cast<const int*>(srcIndex->data);
    const int* ci = static_cast<const int*>(collIndex->data);
    VEK_CHECK(IndexRunsInRange(si, indexSize, copyNum, s->dimSize[dim]), "Index is out of scope!");
    VEK_CHECK(IndexRunsInRange(ci, indexSize, copyNum, c->dimSize[dim]), "Index is out of scope!");

    const DimBlocks sb = GetDimBlocks(s, dim);
    const DimBlocks cb = GetDimBlocks(c, dim);
    float* sp = static_cast<float*>(s->data);
    float* cp = static_cast<float*>(c->data);
    for (int i = 0; i < indexSize; i++) {
        for (int k = 0; k < copyNum; k++) {
            _AssignmentForGather(sp + (size_t)(si[i] + k) * sb.stride, cp + (size_t)(ci[i] + k) * cb.stride,
                                 sb.blockNum, sb.blockSize, cb.blockSize, sb.stride);
        }
    }
}

void _Assignment(float* target, float* source, int blockNum, int targetBlockSize, int sourceBlockSize,
                 int stride)
{
    for (int k = 0; k < blockNum; k++) {
        float* t = target + (size_t)k * targetBlockSize;
        const float* s = source + (size_t)k * sourceBlockSize;
        for (int e = 0; e < stride; e++)
            t[e] = s[e];
    }
}

void _AssignmentForGather(float* target, float* source, int blockNum, int targetBlockSize,
                          int sourceBlockSize, int stride)
{
    for (int k = 0; k < blockNum; k++) {
        float* t = target + (size_t)k * targetBlockSize;
        const float* s = source + (size_t)k * sourceBlockSize;
        for (int e = 0; e < stride; e++)
            t[e] += s[e];
    }
}

} // namespace vek
