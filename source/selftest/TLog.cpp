#include "TLog.h"

#include "../tensor/core/math/Unary.h"
#include "TCase.h"
#include "TGroup.h"

namespace vek {

/* a 3 x 2 input in the three forms, the output not filled, within 1e-4 */
bool TestLog1()
{
    const float input[6] = {1, 2, 0.5F, 4, 5, 6};
    const float answer[6] = {0, 0.6931F, -0.6931F, 1.3863F, 1.6094F, 1.7918F};
    return CheckUnaryForms({3, 2}, input, answer, false, Within(1e-4F),
                           {[](const XTensor* a, XTensor* b) { _Log(a, b); }, [](XTensor* a) { _LogMe(a); },
                            [](const XTensor& a) { return Log(a); }});
}

bool TestLog()
{
    return RunTestGroup("[TEST Log] set every entry to its log value \n", {{1, TestLog1}});
}

} // namespace vek
