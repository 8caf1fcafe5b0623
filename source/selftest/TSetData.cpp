#include "TSetData.h"

#include "../tensor/core/getandset/SetData.h"
#include "TCase.h"
#include "TGroup.h"

namespace vek {

namespace {

/* a tensor filled with 1.0 gets b written into position index of dimension dim */
bool CheckSetDataIndexed(const Shape& aShape, const Shape& bShape, const float* b, int dim, int index,
                         const float* answer)
{
    XTensor* s = NewCaseTensor(aShape);
    XTensor* modify = NewCaseTensor(bShape, b);
    _SetDataFixedFloat(s, 1.0F);
    _SetDataIndexed(s, modify, dim, index);
    const bool ok = Matches(*s, answer, Within(1e-5F));
    delete s;
    delete modify;
    return ok;
}

/* positions beg .. beg + len - 1 of dimension dim of a tensor holding the values become value */
bool CheckSetDataDim(const Shape& shape, const float* values, int beg, int len, int dim, float value,
                     const float* answer)
{
    XTensor* s = NewCaseTensor(shape, values);
    _SetDataDim(s, beg, len, dim, value);
    const bool ok = Matches(*s, answer, Within(1e-4F));
    delete s;
    return ok;
}

} // namespace

/* uniform values in [0, 1) all lie within 1.0 of zero */
bool TestSetData1()
{
    const float answer[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    XTensor* s = NewCaseTensor({2, 4});
    s->SetDataRand(0.0F, 1.0F);
    const bool ok = Matches(*s, answer, Within(1.0F));
    delete s;
    return ok;
}

bool TestSetData2()
{
    const float b[4] = {0, 1, 2, 3};
    const float answer[8] = {1, 1, 1, 1, 0, 1, 2, 3};
    return CheckSetDataIndexed({2, 4}, {4}, b, 0, 1, answer);
}

/* row k of b replaces position 1 of dimension 1 in block k */
bool TestSetData3()
{
    const float b[6] = {0, 1, 2, 3, 4, 5};
    const float answer[24] = {1, 1, 1, 0, 1, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 3, 4, 5, 1, 1, 1, 1, 1, 1};
    return CheckSetDataIndexed({2, 4, 3}, {2, 3}, b, 1, 1, answer);
}

bool TestSetData4()
{
    const float values[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    const float answer[9] = {1, 2, 3, 0, 0, 0, 7, 8, 9};
    return CheckSetDataDim({3, 3}, values, 1, 1, 0, 0.0F, answer);
}

bool TestSetData5()
{
    const float values[24] = {1, 1, 1, 0, 1, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 3, 4, 5, 1, 1, 1, 1, 1, 1};
    const float answer[24] = {1, 1, 1, 0, 1, 2, 5, 5, 5, 1, 1, 1, 1, 1, 1, 3, 4, 5, 5, 5, 5, 1, 1, 1};
    return CheckSetDataDim({2, 4, 3}, values, 2, 1, 1, 5.0F, answer);
}

bool TestSetData()
{
    return RunTestGroup(
        "[TEST SetData] set the data of tensor \n",
        {{1, TestSetData1}, {2, TestSetData2}, {3, TestSetData3}, {4, TestSetData4}, {5, TestSetData5}});
}

} // namespace vek
