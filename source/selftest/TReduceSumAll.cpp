/*
 * Checks the reduction of a whole tensor to a single float, held to a tolerance instead of an
 * exact match.
 */
#include "TReduceSumAll.h"

#include <cmath>

#include "../tensor/core/reduce/ReduceSumAll.h"
#include "TGroup.h"
#include "TReduceCase.h"

namespace vek {

/* the number, not a tensor: within 1e-4 of 0 + 1 + ... + 7 */
bool TestReduceSumAll1()
{
    XTensor* a = NewCaseTensor({2, 4}, kInputM);
    const float sum = _ReduceSumAll(a);
    // sum is a plain number, so it outlives the tensor
    delete a;
    return std::fabs(28.0 - sum) < 1e-4;
}

bool TestReduceSumAll()
{
    return RunTestGroup("[TEST ReduceSumAll] sum the items along a dimension of the tensor.\n",
                        {{1, TestReduceSumAll1}});
}

} // namespace vek
