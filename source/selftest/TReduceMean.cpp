/*
 * Checks the mean along each dimension of a 2 x 4 input, running the plain and the graph form
 * through the shared reduction check.
 */
#include "TReduceMean.h"

#include "../tensor/core/reduce/ReduceMean.h"
#include "TGroup.h"
#include "TReduceCase.h"

namespace vek {

bool TestReduceMean1()
{
    // column 0 holds 0 and 4, so its mean is 2
    const float answer1[4] = {2, 3, 4, 5};
    const float answer2[2] = {1.5F, 5.5F};
    return CheckReductions({2, 4}, kInputM,
                           {PlainReduction(0, {4}, answer1, _ReduceMean, ReduceMean),
                            PlainReduction(1, {2}, answer2, _ReduceMean, ReduceMean)});
}

bool TestReduceMean()
{
    return RunTestGroup("[TEST ReduceMean] get the mean value along a dimension of the tensor \n",
                        {{1, TestReduceMean1}});
}

} // namespace vek
