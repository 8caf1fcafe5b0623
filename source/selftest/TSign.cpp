#include "TSign.h"

#include "../tensor/core/math/Sign.h"
#include "TCase.h"
#include "TGroup.h"

namespace vek {

/* a 3 x 2 input in the three forms, the output not filled, within 1e-4 */
bool TestSign1()
{
    const float input[6] = {1, -2, 0, 4, 5, -6};
    const float answer[6] = {1, -1, 0, 1, 1, -1};
    return CheckUnaryForms({3, 2}, input, answer, false, Within(1e-4F),
                           {[](const XTensor* a, XTensor* b) { _Sign(a, b); }, [](XTensor* a) { _SignMe(a); },
                            [](const XTensor& a) { return Sign(a); }});
}

bool TestSign()
{
    return RunTestGroup("[TEST Sign] set every entry to its sign value \n", {{1, TestSign1}});
}

} // namespace vek
