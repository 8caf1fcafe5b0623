#include "TExp.h"

#include "../tensor/core/math/Unary.h"
#include "TCase.h"
#include "TGroup.h"

namespace vek {

/* a 3 x 2 input in the three forms, the output not filled, within 1e-4 */
bool TestExp1()
{
    const float input[6] = {1, 2, -1, -2, 0, 0.5F};
    const float answer[6] = {2.7183F, 7.3891F, 0.3679F, 0.1353F, 1, 1.6487F};
    return CheckUnaryForms({3, 2}, input, answer, false, Within(1e-4F),
                           {[](const XTensor* a, XTensor* b) { _Exp(a, b); }, [](XTensor* a) { _ExpMe(a); },
                            [](const XTensor& a) { return Exp(a); }});
}

bool TestExp()
{
    return RunTestGroup("[TEST Exp] set every entry to its exponent value \n", {{1, TestExp1}});
}

} // namespace vek
