#include "TAbsolute.h"

#include "../tensor/core/math/Unary.h"
#include "TCase.h"
#include "TGroup.h"

namespace vek {

/* a 3 x 2 input in the three forms, the output not filled, within 1e-4 */
bool TestAbsolute1()
{
    const float input[6] = {1, -2, 0.5F, -4, 0, 6};
    const float answer[6] = {1, 2, 0.5F, 4, 0, 6};
    return CheckUnaryForms({3, 2}, input, answer, false, Within(1e-4F),
                           {[](const XTensor* a, XTensor* b) { _Absolute(a, b); },
                            [](XTensor* a) { _AbsoluteMe(a); },
                            [](const XTensor& a) { return Absolute(a); }});
}

bool TestAbsolute()
{
    return RunTestGroup("[TEST Absolute] set every entry to its absolute value \n", {{1, TestAbsolute1}});
}

} // namespace vek
