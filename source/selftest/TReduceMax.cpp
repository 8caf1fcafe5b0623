#include "TReduceMax.h"

#include "../tensor/core/reduce/ReduceMax.h"
#include "TGroup.h"
#include "TReduceCase.h"

namespace vek {

/* the column maxima lie in both rows, so a reduction that returns one row fails */
bool TestReduceMax1()
{
    const float input[8] = {0, 5, 2, 3, 4, 1, 6, 7};
    const float answer1[4] = {4, 5, 6, 7};
    const float answer2[2] = {5, 7};
    return CheckReductions({2, 4}, input,
                           {PlainReduction(0, {4}, answer1, _ReduceMax, ReduceMax),
                            PlainReduction(1, {2}, answer2, _ReduceMax, ReduceMax)});
}

bool TestReduceMax()
{
    return RunTestGroup("[TEST ReduceMax] get the max value of the items along a dimension of the tensor\n",
                        {{1, TestReduceMax1}});
}

} // namespace vek
