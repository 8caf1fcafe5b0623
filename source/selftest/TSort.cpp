#include "TSort.h"

#include "../tensor/core/sort/Sort.h"
#include "TCase.h"
#include "TGroup.h"

namespace vek {

namespace {

/* 0 .. 7 in a 2 x 4 tensor sorted along dim in the three forms, which share one index
   tensor; the values of each compared, the index not */
bool CheckSort(int dim, const float* answer)
{
    const float m[8] = {0, 1, 2, 3, 4, 5, 6, 7};
    const Shape shape = {2, 4};
    XTensor* a = NewCaseTensor(shape, m);
    XTensor* b = NewCaseTensor(shape);
    XTensor* c = NewCaseTensor(shape, m);
    XTensor* index = NewCaseTensor(shape, X_INT);
    XTensor bUser(2, shape.data(), X_FLOAT, 1.0F, -1, NULL);

    index->SetZeroAll();
    _Sort(a, b, index, dim);
    _SortMe(c, index, dim);
    Sort(*a, bUser, *index, dim);
    const bool ok =
        Matches(*b, answer, EXACTLY) && Matches(*c, answer, EXACTLY) && Matches(bUser, answer, EXACTLY);

    delete a;
    delete b;
    delete c;
    delete index;
    return ok;
}

} // namespace

bool TestSort1()
{
    const float answer[8] = {4, 5, 6, 7, 0, 1, 2, 3};
    return CheckSort(0, answer);
}

bool TestSort2()
{
    const float answer[8] = {3, 2, 1, 0, 7, 6, 5, 4};
    return CheckSort(1, answer);
}

bool TestSort()
{
    return RunTestGroup("[TEST SORT] sort the tensor along a given dimension \n",
                        {{1, TestSort1}, {2, TestSort2}});
}

} // namespace vek
