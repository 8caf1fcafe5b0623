#include "TSumDim.h"

#include "../tensor/core/arithmetic/SumDim.h"
#include "../tensor/core/getandset/SetData.h"
#include "TCase.h"
#include "TGroup.h"

namespace vek {

namespace {

/* the three forms along dimension n with beta 1 */
BinaryForms SumDimForms(int n)
{
    return {[n](const XTensor* x, const XTensor* y, XTensor* z) { _SumDim(x, y, z, n, 1.0F); },
            [n](XTensor* x, const XTensor* y) { _SumDim(x, y, n, 1.0F); },
            [n](const XTensor& x, const XTensor& y) { return SumDim(x, y, n, 1.0F); }};
}

/* a = 0 .. 7 as 2 x 4, c zeroed */
bool CheckSumDim(const Shape& bShape, const float* b, int n, const float* answer)
{
    const float a[8] = {0, 1, 2, 3, 4, 5, 6, 7};
    return CheckBinaryForms({2, 4}, a, bShape, b, answer, true, EXACTLY, SumDimForms(n));
}

/* a of zeros and b of ones along dimension 1 give all ones; c is left unfilled, and every
   result is compared with a fourth tensor filled with ones */
bool CheckOnes(const Shape& aShape)
{
    XTensor* a = NewCaseTensor(aShape);
    XTensor* b = NewCaseTensor({aShape[1]});
    XTensor* c = NewCaseTensor(aShape);
    XTensor* me = NewCaseTensor(aShape);
    XTensor* answer = NewCaseTensor(aShape);
    XTensor result;

    a->SetZeroAll();
    me->SetZeroAll();
    _SetDataFixedFloat(b, 1.0F);
    _SetDataFixedFloat(answer, 1.0F);
    const BinaryForms forms = SumDimForms(1);
    forms.into(a, b, c);
    forms.inPlace(me, b);
    result = forms.graph(*a, *b);
    const bool ok = Matches(*c, answer->data, EXACTLY) && Matches(*me, answer->data, EXACTLY) &&
                    Matches(result, answer->data, EXACTLY);

    delete a;
    delete b;
    delete c;
    delete me;
    delete answer;
    return ok;
}

} // namespace

bool TestSumDim1()
{
    const float b[2] = {1, -1};
    const float answer[8] = {1, 2, 3, 4, 3, 4, 5, 6};
    return CheckSumDim({2}, b, 0, answer);
}

/* b's four elements, given as 2 x 2, run along a's dimension 1 */
bool TestSumDim2()
{
    const float b[4] = {1, -1, -1, 1};
    const float answer[8] = {1, 0, 1, 4, 5, 4, 5, 8};
    return CheckSumDim({2, 2}, b, 1, answer);
}

bool TestSumDim3()
{
    return CheckOnes({20, 40, 4000});
}

/* about 1 GB of tensors */
bool TestSumDim4()
{
    return CheckOnes({1000000, 50});
}

bool TestSumDim()
{
    return RunTestGroup("[TEST SUMDIM] tensor summation c = a + b * beta by broadcasting\n",
                        {{1, TestSumDim1}, {2, TestSumDim2}, {3, TestSumDim3}});
}

} // namespace vek
