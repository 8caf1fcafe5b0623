#include "TGather.h"

#include "../tensor/core/movement/Gather.h"
#include "TCase.h"
#include "TGroup.h"

namespace vek {

namespace {

/* the common 3 x 2 x 3 source */
const float kSource[18] = {0, -1, 2, 2, 1, 3, 1, 2, 4, 3, 1, 2, -1, 3, 2, 1, -1, 0};

/* the array form along dim of the common source into a zeroed target of the shape */
bool CheckArrayGather(int dim, int* srcIndex, int indexSize, const Shape& shape, const float* answer)
{
    XTensor* s = NewCaseTensor({3, 2, 3}, kSource);
    XTensor* t = NewCaseTensor(shape);
    t->SetZeroAll();
    _Gather(s, t, dim, srcIndex, indexSize);
    const bool ok = Matches(*t, answer, EXACTLY);
    delete s;
    delete t;
    return ok;
}

} // namespace

/* slices 0 and 2 of the last dimension */
bool TestGather1()
{
    int srcIndex[2] = {0, 2};
    const float answer[12] = {0, 2, 2, 3, 1, 4, 3, 2, -1, 2, 1, 0};
    return CheckArrayGather(2, srcIndex, 2, {3, 2, 2}, answer);
}

/* slice 0 of the middle dimension, in every block of the first */
bool TestGather2()
{
    int srcIndex[1] = {0};
    const float answer[9] = {0, -1, 2, 1, 2, 4, -1, 3, 2};
    return CheckArrayGather(1, srcIndex, 1, {3, 1, 3}, answer);
}

/* rows 0 and 2 of a matrix, by an array and by an index tensor */
bool TestGather3()
{
    const float sData[9] = {0, -1, 2, 2, 1, 3, 1, 2, 4};
    const int indexData[2] = {0, 2};
    const float answer[6] = {0, -1, 2, 1, 2, 4};
    int srcIndex[2] = {0, 2};
    XTensor* s = NewCaseTensor({3, 3}, sData);
    XTensor* t = NewCaseTensor({2, 3});
    XTensor* index = NewCaseTensor({2}, indexData, X_INT);
    XTensor tUser;

    t->SetZeroAll();
    _Gather(s, t, 0, srcIndex, 2);
    tUser = Gather(*s, *index);
    const bool ok = Matches(*t, answer, EXACTLY) && Matches(tUser, answer, EXACTLY);

    delete s;
    delete t;
    delete index;
    return ok;
}

bool TestGather()
{
    return RunTestGroup("[TEST Gather] gather indexed sub-tensors \n",
                        {{1, TestGather1}, {2, TestGather2}, {3, TestGather3}});
}

} // namespace vek
