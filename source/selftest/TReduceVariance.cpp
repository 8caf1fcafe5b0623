#include "TReduceVariance.h"

#include "../tensor/core/reduce/ReduceVariance.h"
#include "TGroup.h"
#include "TReduceCase.h"

namespace vek {

/* the squared deviations of M's columns from their means, summed and divided by 2 */
bool TestReduceVariance1()
{
    const float mean[4] = {2, 3, 4, 5};
    const float answer[4] = {4, 4, 4, 4};
    return CheckReductions(
        {2, 4}, kInputM,
        {{{4},
          answer,
          mean,
          [](const XTensor* x, const XTensor* m, XTensor* y) { _ReduceVariance(x, y, 0, m); },
          [](const XTensor& x, const XTensor* m) { return ReduceVariance(x, 0, *m); }}});
}

bool TestReduceVariance()
{
    return RunTestGroup("[TEST ReduceVariance] variance of the items along a dimension of the tensor\n",
                        {{1, TestReduceVariance1}});
}

} // namespace vek
