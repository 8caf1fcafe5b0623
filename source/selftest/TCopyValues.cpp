#include "TCopyValues.h"

#include "../tensor/core/movement/CopyValues.h"
#include "TCase.h"
#include "TGroup.h"

namespace vek {

/* s (2 x 4, 0 .. 7) into a zeroed t, and the graph form; both equal s exactly
 */
bool TestCopyValues1()
{
    const float values[8] = {0, 1, 2, 3, 4, 5, 6, 7};
    XTensor* s = NewCaseTensor({2, 4}, values);
    XTensor* t = NewCaseTensor({2, 4});
    XTensor result;

    t->SetZeroAll();
    _CopyValues(s, t, NULL);
    result = CopyValues(*s, NULL);
    const bool ok = Matches(*t, values, EXACTLY) && Matches(result, values, EXACTLY);

    delete s;
    delete t;
    return ok;
}

bool TestCopyValues()
{
    return RunTestGroup("[TEST CopyValues] copy tensor s to tensor t \n", {{1, TestCopyValues1}});
}

} // namespace vek
