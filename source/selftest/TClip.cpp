#include "TClip.h"

#include "../tensor/core/math/Clip.h"
#include "TCase.h"
#include "TGroup.h"

namespace vek {

/* a 3 x 2 input in the three forms, the output not filled, within 1e-4 */
bool TestClip1()
{
    const float input[6] = {1, -2, 0, 4, 5, -6};
    const float answer[6] = {1, -1, 0, 1, 1, -1};
    return CheckUnaryForms({3, 2}, input, answer, false, Within(1e-4F),
                           {[](const XTensor* a, XTensor* b) { _Clip(a, b, -1.0F, 1.0F); },
                            [](XTensor* a) { _ClipMe(a, -1.0F, 1.0F); },
                            [](const XTensor& a) { return Clip(a, -1.0F, 1.0F); }});
}

bool TestClip()
{
    return RunTestGroup("[TEST Clip] set every entry to its clip value \n", {{1, TestClip1}});
}

} // namespace vek
