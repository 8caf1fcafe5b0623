#include "TTan.h"

#include "../tensor/core/math/Unary.h"
#include "TCase.h"
#include "TGroup.h"

namespace vek {

/* a 3 x 2 input in the three forms, the output not filled, within 1e-4 */
bool TestTan1()
{
    const float input[6] = {1, 2, -1, -2, 0, 0.5F};
    const float answer[6] = {1.5574F, -2.185F, -1.5574F, 2.185F, 0, 0.5463F};
    return CheckUnaryForms({3, 2}, input, answer, false, Within(1e-4F),
                           {[](const XTensor* a, XTensor* b) { _Tan(a, b); }, [](XTensor* a) { _TanMe(a); },
                            [](const XTensor& a) { return Tan(a); }});
}

bool TestTan()
{
    return RunTestGroup("[TEST Tan] set every entry to its tangent value \n", {{1, TestTan1}});
}

} // namespace vek
