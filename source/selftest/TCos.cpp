#include "TCos.h"

#include "../tensor/core/math/Unary.h"
#include "TCase.h"
#include "TGroup.h"

namespace vek {

/* a 3 x 2 input in the three forms, the output not filled, within 1e-4 */
bool TestCos1()
{
    const float input[6] = {1, 2, -1, -2, 0, 0.5F};
    const float answer[6] = {0.5403F, -0.4161F, 0.5403F, -0.4161F, 1, 0.8776F};
    return CheckUnaryForms({3, 2}, input, answer, false, Within(1e-4F),
                           {[](const XTensor* a, XTensor* b) { _Cos(a, b); }, [](XTensor* a) { _CosMe(a); },
                            [](const XTensor& a) { return Cos(a); }});
}

bool TestCos()
{
    return RunTestGroup("[TEST Cos] set every entry to its cosine value \n", {{1, TestCos1}});
}

} // namespace vek
