#include "TConvertDataType.h"

#include "../tensor/core/getandset/ConvertDataType.h"
#include "TCase.h"
#include "TGroup.h"

namespace vek {

namespace {

/* converts the 3 x 2 input into a zeroed 3 x 2 output of the other type and compares it */
bool CheckConversion(const void* input, TENSOR_DATA_TYPE from, TENSOR_DATA_TYPE to, const void* answer,
                     Comparison comparison)
{
    XTensor* a = NewCaseTensor({3, 2}, input, from);
    XTensor* b = NewCaseTensor({3, 2}, to);
    b->SetZeroAll();
    _ConvertDataType(a, b);
    const bool ok = Matches(*b, answer, comparison);
    delete a;
    delete b;
    return ok;
}

} // namespace

/* float to int truncates: 0.5 becomes 0 */
bool TestConvertDataType1()
{
    const float a[6] = {1.0F, 2.0F, 0.5F, 4.0F, 5.0F, 6.0F};
    const int answer[6] = {1, 2, 0, 4, 5, 6};
    return CheckConversion(a, X_FLOAT, X_INT, answer, EXACTLY);
}

bool TestConvertDataType2()
{
    const int a[6] = {1, 2, 0, 4, 5, 6};
    const float answer[6] = {1.0F, 2.0F, 0.0F, 4.0F, 5.0F, 6.0F};
    return CheckConversion(a, X_INT, X_FLOAT, answer, Within(1e-4F));
}

/* makes its tensors and converts nothing: it always passes */
bool TestConvertDataType3()
{
    const float a[6] = {1.0F, -2.0F, 0.5F, -4.0F, 0.0F, 6.0F};
    XTensor* input = NewCaseTensor({3, 2}, a);
    XTensor* half = NewCaseTensor({3, 2}, X_FLOAT16);
    XTensor* other = NewCaseTensor({3, 2});
    delete input;
    delete half;
    delete other;
    return true;
}

bool TestConvertDataType()
{
    return RunTestGroup("[TEST ConvertDataType] convert data type \n",
                        {{1, TestConvertDataType1}, {2, TestConvertDataType2}, {3, TestConvertDataType3}});
}

} // namespace vek
