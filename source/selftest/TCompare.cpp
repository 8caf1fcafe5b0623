#include "TCompare.h"

#include "../tensor/core/math/Compare.h"
#include "TCase.h"
#include "TGroup.h"

namespace vek {

/* a 3 x 2 input in the three forms, the output not filled, within 1e-4 */
bool TestCompare1()
{
    const float input[6] = {1, -2, 0, 4, 5, 1};
    const float answer[6] = {1, 0, 0, 0, 0, 1};
    return CheckUnaryForms({3, 2}, input, answer, false, Within(1e-4F),
                           {[](const XTensor* a, XTensor* b) { _Equal(a, b, 1.0F); },
                            [](XTensor* a) { _EqualMe(a, 1.0F); },
                            [](const XTensor& a) { return Equal(a, 1.0F); }});
}

bool TestCompare()
{
    return RunTestGroup("[TEST Compare] compare every entry with specified value \n", {{1, TestCompare1}});
}

} // namespace vek
