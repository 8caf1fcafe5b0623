/*
 * Checks raising to a power for the exponents 2, 1 and 0, each case passing its exponent and
 * arrays to one helper that runs three forms.
 */
#include "TPower.h"

#include "../tensor/core/math/Power.h"
#include "TCase.h"
#include "TGroup.h"

namespace vek {

namespace {

/* a 3 x 2 input raised to p in the three forms, the output not filled, within 1e-4 */
bool CheckPower(float p, const float* input, const float* answer)
{
    return CheckUnaryForms({3, 2}, input, answer, false, Within(1e-4F),
                           {[p](const XTensor* a, XTensor* b) { _Power(a, b, p); },
                            [p](XTensor* a) { _PowerMe(a, p); },
                            [p](const XTensor& a) { return Power(a, p); }});
}

} // namespace

bool TestPower1()
{
    const float input[6] = {1, 2, 3, 4, 5, 6};
    // Squares, such as 6 * 6 = 36.
    const float answer[6] = {1, 4, 9, 16, 25, 36};
    return CheckPower(2.0F, input, answer);
}

bool TestPower2()
{
    const float input[6] = {0, 1, 2, 3, 4, 5};
    // Exponent 1 must return the input as it is, zero included.
    const float answer[6] = {0, 1, 2, 3, 4, 5};
    return CheckPower(1.0F, input, answer);
}

bool TestPower3()
{
    // The input starts with 1 and holds no zero, so zero to the power zero does not arise; each
    // entry must become 1.
    const float input[6] = {1, 1, 2, 3, 4, 5};
    const float answer[6] = {1, 1, 1, 1, 1, 1};
    return CheckPower(0.0F, input, answer);
}

bool TestPower()
{
    return RunTestGroup("[TEST POWER] get the power(a, p) \n",
                        {{1, TestPower1}, {2, TestPower2}, {3, TestPower3}});
}

} // namespace vek
