#include "Gather.h"

#include "../../XUtility.h"
#include "../utilities/DimBlocks.h"
#include "../utilities/IndexRange.h"

namespace vek {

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
    for (int i = 0; i < num; i++)
        XMemCopy(tp + i * rowBytes, t->devID, sp + ip[i] * rowBytes, s->devID, rowBytes);
}

} // namespace vek
