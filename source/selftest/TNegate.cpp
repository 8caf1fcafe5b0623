#include "TNegate.h"

#include "../tensor/core/math/Negate.h"
#include "TCase.h"
#include "TGroup.h"

namespace vek {

namespace {

/* a 3 x 2 input in the three forms, the output not zeroed, within 1e-4 */
bool CheckNegate(const float* input, const float* answer)
{
    return CheckUnaryForms({3, 2}, input, answer, false, Within(1e-4F),
                           {[](const XTensor* a, XTensor* b) { _Negate(a, b); },
                            [](XTensor* a) { _NegateMe(a); }, [](const XTensor& a) { return Negate(a); }});
}

} // namespace

bool TestNegate1()
{
    const float input[6] = {1, -2, -3, 4, 5, -6};
    const float answer[6] = {-1, 2, 3, -4, -5, 6};
    return CheckNegate(input, answer);
}

/* zeros become negative zeros */
bool TestNegate2()
{
    const float input[6] = {0, 0, 0, 0, 0, 0};
    const float answer[6] = {-0.0F, -0.0F, -0.0F, -0.0F, -0.0F, -0.0F};
    return CheckNegate(input, answer);
}

bool TestNegate()
{
    return RunTestGroup("[TEST NEGATE] set every entry to its minus value \n",
                        {{1, TestNegate1}, {2, TestNegate2}});
}

} // namespace vek
