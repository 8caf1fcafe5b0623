#include "TSin.h"

#include "../tensor/core/math/Unary.h"
#include "TCase.h"
#include "TGroup.h"

namespace vek {

/* a 3 x 2 input in the three forms, the output not filled, within 1e-4 */
bool TestSin1()
{
    const float input[6] = {1, 2, -1, -2, 0, 0.5F};
    const float answer[6] = {0.8415F, 0.9093F, -0.8415F, -0.9093F, 0, 0.4794F};
    return CheckUnaryForms({3, 2}, input, answer, false, Within(1e-4F),
                           {[](const XTensor* a, XTensor* b) { _Sin(a, b); }, [](XTensor* a) { _SinMe(a); },
                            [](const XTensor& a) { return Sin(a); }});
}

bool TestSin()
{
    return RunTestGroup("[TEST Sin] set every entry to its sine value \n", {{1, TestSin1}});
}

} // namespace vek
