#include "TTopK.h"

#include "../tensor/core/sort/TopK.h"
#include "TCase.h"
#include "TGroup.h"

namespace vek {

namespace {

const float kInput[8] = {5, 1, 2, 8, 4, 3, 7, 6};

/* _TopK of the heap input s and TopK of its local twin sUser along dim, into zeroed
   outputs and their local twins; the values and then the indices of both compared */
bool CheckTopK(XTensor* s, XTensor& sUser, int dim, int k, const float* values, const int* indices)
{
    Shape shape = {2, 4};
    shape[dim] = k;
    XTensor* t = NewCaseTensor(shape);
    XTensor* index = NewCaseTensor(shape, X_INT);
    XTensor tUser(2, shape.data(), X_FLOAT, 1.0F, -1, NULL);
    XTensor indexUser(index);
    t->SetZeroAll();
    index->SetZeroAll();
    tUser.SetZeroAll();
    indexUser.SetZeroAll();

    _TopK(s, t, index, dim, k);
    TopK(sUser, tUser, indexUser, dim, k);
    const bool ok = Matches(*t, values, EXACTLY) && Matches(tUser, values, EXACTLY) &&
                    Matches(*index, indices, EXACTLY) && Matches(indexUser, indices, EXACTLY);

    delete t;
    delete index;
    return ok;
}

/* the two forms on s and its twin sUser, both holding kInput */
template <typename Run>
bool WithInput(Run run)
{
    XTensor* s = NewCaseTensor({2, 4}, kInput);
    const int dims[2] = {2, 4};
    XTensor sUser(2, dims, X_FLOAT, 1.0F, -1, NULL);
    sUser.SetData(kInput, 8, 0);
    const bool ok = run(s, sUser);
    delete s;
    return ok;
}

} // namespace

/* k as large as the dimension, along dimension 0 and then dimension 1 */
bool TestTopK1()
{
    const float values1[8] = {5, 3, 7, 8, 4, 1, 2, 6};
    const int index1[8] = {0, 1, 1, 0, 1, 0, 0, 1};
    const float values2[8] = {8, 5, 2, 1, 7, 6, 4, 3};
    const int index2[8] = {3, 0, 2, 1, 2, 3, 0, 1};
    return WithInput([&](XTensor* s, XTensor& sUser) {
        const bool ok1 = CheckTopK(s, sUser, 0, 2, values1, index1);
        return ok1 && CheckTopK(s, sUser, 1, 4, values2, index2);
    });
}

/* the two largest of each row */
bool TestTopK2()
{
    const float values[4] = {8, 5, 7, 6};
    const int index[4] = {3, 0, 2, 3};
    return WithInput([&](XTensor* s, XTensor& sUser) { return CheckTopK(s, sUser, 1, 2, values, index); });
}

bool TestTopK()
{
    return RunTestGroup("[TEST TopK] get the top-k items along a given dimension\n",
                        {{1, TestTopK1}, {2, TestTopK2}});
}

} // namespace vek
